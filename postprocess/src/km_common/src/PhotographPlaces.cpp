/*
 * Decides which photographs cannot be used because their frame is not in its scanner's
 * coordinates. The constructor reads the frames of all placed projects, tests them together
 * against the scanned surface with frames_not_from_origin(), and keeps a pose and a flag for each.
 * The leftOut() methods then match photographs to those frames by pose and return one flag a
 * photograph. The projects must be numbered in the same order in both steps.
 */
#include "km_common/src/PhotographPlaces.h"

#include "Core/Log.h"
#include "km_common/src/TextureChain.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/FrameOrigins.h"
#include "platform/reconstruction/ScanRecords.h"

#include <algorithm>
#include <string>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

// Lists the flagged positions, counted from 0: flags false, true, false, true give "1, 3". Nothing
// is logged when none is set.
void logLeftOut(const std::vector<bool>& leftOut, const std::string& ofProject)
{
    std::string frames;
    for (std::size_t f = 0; f < leftOut.size(); ++f) {
        if (leftOut[f])
            frames += (frames.empty() ? "" : ", ") + std::to_string(f);
    }
    if (frames.empty())
        return;
    if (std::count(leftOut.begin(), leftOut.end(), true) == 1) {
        VELM_LOG(1) << "the photograph of frame " << frames << ofProject
                    << " is left out: the frame is not in the coordinates of its scanner, so where its camera stood is "
                       "unknown";
        return;
    }
    VELM_LOG(1) << "the photographs of frames " << frames << ofProject
                << " are left out: the frames are not in the coordinates of their scanner, so where their camera stood "
                   "is unknown";
}

// Compares exactly, with no tolerance, so a photograph matches only if its pose equals the stored
// one; a pose that was recomputed or rounded may find no frame.
bool samePose(const RigidMatrix& a, const RigidMatrix& b)
{
    return a.rotation == b.rotation && a.translation == b.translation;
}

} // namespace

std::vector<bool> unplaceablePhotographs(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses,
                                         const ScannedSurface& surface)
{
    std::vector<bool> leftOut = frames_not_from_origin(frames, poses, surface.meshes, surface.placements);
    logLeftOut(leftOut, "");
    return leftOut;
}

PhotographPlaces::PhotographPlaces(VelmProjectsManager& manager, const QStringList& projects,
                                   const std::vector<RigidMatrix>& placements, const ScannedSurface& surface)
{
    VxScanFramework::OwnedFrames owned;
    std::vector<const Cloud*> clouds;
    std::vector<RigidMatrix> poses;
    for (int p = 0; p < projects.size(); ++p) {
        // Added even for a project without a placement, so that projects_[p] stays the entry of
        // project p. The reference is good for this round only, as the next emplace_back() may
        // move the entries.
        std::vector<Frame>& frames = projects_.emplace_back();
        std::vector<VxScanFramework::FrameData*> records;
        const bool placed = static_cast<std::size_t>(p) < placements.size();
        if (placed)
            manager.readFrameDataForMesh(records, projects[p]);
        for (VxScanFramework::FrameData* record : records) {
            // Holds the records until the constructor ends, because the clouds collected below are
            // pointers obtained from them and are read after the loop.
            owned.emplace_back(record);
            const bool posed = record->pose && record->pose->is_finite();
            frames.push_back({posed ? *record->pose : RigidMatrix(), false});
            // A frame without a finite pose still gets an entry, with a null cloud and a default
            // pose. Skipping it would shift the flags of all the frames after it.
            clouds.push_back(posed ? record->points() : nullptr);
            poses.push_back(posed ? placements[static_cast<std::size_t>(p)] * *record->pose : RigidMatrix());
        }
    }
    const std::vector<bool> elsewhere = frames_not_from_origin(clouds, poses, surface.meshes, surface.placements);
    // The flags come in one flat list over all projects. With projects of 2 and 3 frames, flags 0
    // and 1 go to the first and 2 to 4 to the second.
    std::size_t f = 0;
    for (std::vector<Frame>& frames : projects_) {
        for (Frame& frame : frames)
            frame.elsewhere = elsewhere[f++];
    }
}

std::vector<bool> PhotographPlaces::leftOut(std::size_t project, const std::vector<RigidMatrix>& photographPoses,
                                            const QString& label) const
{
    std::vector<bool> leftOut(photographPoses.size(), false);
    if (project >= projects_.size())
        return leftOut;
    const std::vector<Frame>& frames = projects_[project];
    std::vector<bool> logged(frames.size(), false);
    // Both lists are taken to be in the same order, so each search starts after the last match.
    // For frames A, B, C, D and photographs A, C, the matches are 0 and 2, and the next search
    // starts at 3. Frames with equal poses are thus used one after the other.
    std::size_t next = 0;
    for (std::size_t photograph = 0; photograph < photographPoses.size(); ++photograph) {
        std::size_t match = next;
        while (match < frames.size() && !samePose(frames[match].pose, photographPoses[photograph]))
            ++match;
        // A photograph without a match is kept, and `next` stays put, so that the ones after it
        // can still find their frames.
        if (match == frames.size())
            continue;
        next = match + 1;
        // The result goes by photograph and the log by frame, so the message gives the frame's
        // number within its project.
        leftOut[photograph] = logged[match] = frames[match].elsewhere;
    }
    logLeftOut(logged, " of " + label.toStdString());
    return leftOut;
}

std::vector<bool> PhotographPlaces::leftOut(const TextureFrames& frames, const QStringList& projects) const
{
    // The views of each project, by their position among all views, and the poses of their frames.
    std::vector<std::vector<std::size_t>> views(static_cast<std::size_t>(projects.size()));
    std::vector<std::vector<RigidMatrix>> poses(views.size());
    std::size_t view = 0;
    for (std::size_t r = 0; r < frames.texDatas.size(); ++r) {
        // Records without texture data are no views and take no number: with data, null, data, the
        // third record is view 1 and the result has two flags.
        if (!frames.texDatas[r])
            continue;
        const int project = r < frames.recordProjects.size() ? projects.indexOf(frames.recordProjects[r]) : -1;
        // A view whose project is not listed, or whose frame has no pose, is not tested and keeps
        // the flag false, but it is still counted below.
        if (project >= 0 && r < frames.framePoses.size() && frames.framePoses[r]) {
            views[static_cast<std::size_t>(project)].push_back(view);
            poses[static_cast<std::size_t>(project)].push_back(*frames.framePoses[r]);
        }
        ++view;
    }
    std::vector<bool> all(view, false);
    for (std::size_t p = 0; p < views.size(); ++p) {
        const std::vector<bool> ofProject = leftOut(p, poses[p], "project " + projects[static_cast<int>(p)]);
        // The inner result has one flag for each pose passed in, and views[p] was filled in step
        // with poses[p], so v leads back to the position among all views.
        for (std::size_t v = 0; v < views[p].size(); ++v)
            all[views[p][v]] = ofProject[v];
    }
    return all;
}

} // namespace VelmPostProcess
