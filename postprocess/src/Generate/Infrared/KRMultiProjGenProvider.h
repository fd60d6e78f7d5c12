#pragma once

#include "platform/reconstruction/ScanRecords.h"

#include <QStringList>

#include <deque>
#include <mutex>

class VelmProjectsManager;

namespace VelmPostProcess {

/// A project's "FRAMES"; 0 when it has none.
int frameCountOf(VelmProjectsManager& projects, const QString& name);

/// Serves the frames of several projects as one numbered sequence, with poses in the common frame. It reads a chunk at
/// a time; ranges that follow each other are served from what it has read, any other range is read afresh. Any
/// thread may call.
class KRMultiProjGenProvider {
public:
    using Frames = std::vector<VxScanFramework::FrameData*>;

    static constexpr int kChunkSize = 100;

    /// The manager is borrowed. With fewer matrices than names, nothing is served.
    KRMultiProjGenProvider(VelmProjectsManager* projects, const QStringList& names,
                           const std::vector<VelmAlgorithm::RigidMatrix>& matrices);
    virtual ~KRMultiProjGenProvider() = default;

    /// Appends the frames [begin, end), which the caller deletes. Appends none when the range is not within the
    /// projects' "FRAMES", or not all of it can be read.
    virtual void init_frames(int begin, int end, Frames& frames);

private:
    void readRecordsFromFiles(int begin, int end, Frames& out);
    bool readChunk();
    /// Makes `frame` the next one read, and forgets what was read ahead.
    void seek(int frame);

    std::mutex mutex_;
    VelmProjectsManager* projects_;
    QStringList names_;
    std::vector<VelmAlgorithm::RigidMatrix> matrices_;
    std::vector<qint64> frameCounts_;
    qint64 totalFrames_ = 0;

    std::deque<std::unique_ptr<VxScanFramework::FrameData>> pending_; ///< Read and placed, but not yet handed out.
    int project_ = 0;
    int offset_ = 0; ///< Of the next frame to read in that project.
    int next_ = 0;   ///< The number of the first pending frame.
};

} // namespace VelmPostProcess
