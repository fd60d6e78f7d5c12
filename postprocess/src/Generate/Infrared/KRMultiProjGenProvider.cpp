/*
 * Numbers the frames of several projects in one sequence, in the order of the names, and moves
 * each pose by its project's matrix. A request that does not continue the last one first resets
 * the read cursor; chunks are then read into a queue until it covers the range. The cursor
 * (project_, offset_) runs ahead of next_ by what is queued.
 */
#include "Generate/Infrared/KRMultiProjGenProvider.h"

#include "Core/Log.h"
#include "platform/projects/VelmProjectsManager.h"

#include <algorithm>

namespace VelmPostProcess {

using VxScanFramework::FrameData;

int frameCountOf(VelmProjectsManager& projects, const QString& name)
{
    const QVariantMap settings = projects.getProjConfig(name, {{"wantXmlData", true}}).value("xmlData").toMap();
    return std::max(settings["FRAMES"].toInt(), 0);
}

KRMultiProjGenProvider::KRMultiProjGenProvider(VelmProjectsManager* projects, const QStringList& names,
                                               const std::vector<VelmAlgorithm::RigidMatrix>& matrices)
    : projects_(projects), names_(names), matrices_(matrices)
{
    // Leaves the total at 0, which makes the range check in readRecordsFromFiles() turn down every
    // request.
    if (!projects || matrices.size() < static_cast<std::size_t>(names.size()))
        return;
    for (const QString& name : names)
        totalFrames_ += frameCounts_.emplace_back(frameCountOf(*projects, name));
}

void KRMultiProjGenProvider::init_frames(int begin, int end, Frames& frames)
{
    const std::lock_guard lock(mutex_);
    if (begin == 0 || begin != next_)
        seek(begin);
    readRecordsFromFiles(begin, end, frames);
}

void KRMultiProjGenProvider::seek(int frame)
{
    pending_.clear();
    next_ = std::max(frame, 0);
    project_ = 0;
    qint64 offset = next_;
    // With 120 and 80 frames, frame 150 becomes offset 30 of the second project. The >= also steps
    // over projects without frames.
    while (static_cast<std::size_t>(project_) < frameCounts_.size() &&
           offset >= frameCounts_[static_cast<std::size_t>(project_)])
        offset -= frameCounts_[static_cast<std::size_t>(project_++)];
    offset_ = static_cast<int>(offset);
}

void KRMultiProjGenProvider::readRecordsFromFiles(int begin, int end, Frames& out)
{
    if (begin < 0 || begin >= end || end > totalFrames_)
        return;
    const auto count = static_cast<std::size_t>(end - begin);
    while (pending_.size() < count) {
        if (!readChunk()) {
            VELM_LOG(0) << "readRecordsFromFiles readFrames ERROR, can not continue";
            return;
        }
    }
    // Nothing is handed out before the whole range is queued. With the room reserved, no push_back
    // has to allocate, which could throw and lose a released frame.
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(pending_.front().release());
        pending_.pop_front();
    }
    next_ = end;
}

bool KRMultiProjGenProvider::readChunk()
{
    // The projects can hold fewer frames than they say.
    if (project_ >= names_.size())
        return false;
    const qint64 left = frameCounts_[project_] - offset_;
    Frames handedOver;
    const bool succeeded = projects_->readFrames(names_[project_], handedOver, offset_,
                                                 static_cast<int>(std::min<qint64>(left, kChunkSize)));
    // Takes ownership before the result is checked, so frames from a failed read are deleted too.
    VxScanFramework::OwnedFrames chunk(handedOver.begin(), handedOver.end());
    if (!succeeded)
        return false;

    for (std::unique_ptr<FrameData>& frame : chunk) {
        if (frame && frame->pose)
            *frame->pose = matrices_[project_] * *frame->pose;
        pending_.push_back(std::move(frame));
    }
    // A project of 250 frames is read at offsets 0, 100 and 200; then 50 are left, the offset
    // returns to 0 and the next project follows.
    offset_ = left > kChunkSize ? offset_ + kChunkSize : 0;
    project_ += offset_ == 0 ? 1 : 0;
    return true;
}

} // namespace VelmPostProcess
