#pragma once

// Overlaps the reading of frames with their use: a reader thread fills a queue, and an appender thread empties it.

#include "Generate/Infrared/ProjectFrames.h"

#include <QElapsedTimer>

namespace VelmPostProcess {

/// Sizes below 1 count as 1.
struct FramePace {
    int readSize = 10; ///< Frames a read.
    int batchSize = 5; ///< Frames from one `endBatch` to the next.
    /// Whether the reader waits while two reads' worth of frames are queued. A sink that keeps its frames gains nothing
    /// by that.
    bool backPressure = false;
};

/// Both are called on the appender thread. Frames come in their order, and the batches do not depend on timing.
struct FrameSink {
    std::function<void(IrFrame&)> take;
    std::function<void()> endBatch; ///< May be empty.
};

/// Adds up the time that calls take.
class Stopwatch {
public:
    template <class Work>
    void time(const Work& work)
    {
        QElapsedTimer clock;
        clock.start();
        work();
        nanoseconds_ += clock.nsecsElapsed();
    }

    qint64 milliseconds() const { return nanoseconds_ / 1000000; }

private:
    qint64 nanoseconds_ = 0;
};

struct QueueReport {
    /// 0, or an algorithm's code when a project could not be read to its end or something was thrown.
    int result = 0;
    bool backPressure = false;
    int framesRead = 0;
    int framesTaken = 0;
    Stopwatch prepare, read, readThread, deal, append, appendThread, total;

    /// The line for the log. It has one wording with back-pressure and one without, as the reader's own lines do.
    QString summary(std::size_t textureRecords) const;
};

/// Passes every frame of the source to the sink, and returns when both threads have ended. A failed read ends its
/// project; an exception ends both threads, and goes no further.
QueueReport runFrameQueue(const FrameSource& source, const FramePace& pace, const FrameSink& sink);

} // namespace VelmPostProcess
