/*
 * Runs a reader thread and an appender thread with a queue between them. The reader goes through
 * the projects in order and pushes what it reads, and the appender pops single frames into the
 * sink and ends the batches. A side that ends for any reason closes the queue, so the other cannot
 * wait forever. Both write to the same report without a lock, which holds because each touches its
 * own fields and the caller reads them after both have been joined.
 */
#include "Generate/Infrared/FrameQueue.h"

#include "Core/Log.h"
#include "platform/data/Result.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

/// The frames between the two threads. Either side closes it when it ends, which releases the other.
class Channel {
public:
    /// Waits until fewer than `limit` frames are queued. False when no more are wanted.
    bool waitForRoom(std::size_t limit)
    {
        std::unique_lock lock(mutex_);
        // The limit is tested before a read, not after it: with a limit of 20 and 19 frames
        // queued, a read of 10 brings the queue to 29.
        changed_.wait(lock, [&] { return closed_ || frames_.size() < limit; });
        return !closed_;
    }

    void push(std::vector<IrFrame>& frames)
    {
        const std::lock_guard lock(mutex_);
        // Does not look at `closed_`. If the appender ends between the reader's wait and this
        // push, the frames stay queued and go with the channel.
        std::move(frames.begin(), frames.end(), std::back_inserter(frames_));
        changed_.notify_all();
    }

    /// Waits for the next frame. None when the channel is closed and empty.
    std::optional<IrFrame> pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !frames_.empty(); });
        // Emptiness decides here, not `closed_`, so frames queued before the reader closed the
        // channel are still handed out.
        if (frames_.empty())
            return std::nullopt;
        IrFrame frame = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        return frame;
    }

    void close()
    {
        // Changing the flag under the lock keeps a waiter from missing it between its test and its
        // sleep. Both sides get here, and a second close changes nothing.
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<IrFrame> frames_;
    bool closed_ = false;
};

int readProjects(const FrameSource& source, const FramePace& pace, Channel& channel, QueueReport& report)
{
    const int readSize = std::max(pace.readSize, 1);
    // The cast comes before the doubling so that a large read size cannot overflow an int. A read
    // size of 10 gives a limit of 20; without back-pressure the limit is out of reach.
    const std::size_t limit =
        pace.backPressure ? 2 * static_cast<std::size_t>(readSize) : std::numeric_limits<std::size_t>::max();
    bool complete = true;

    VELM_LOG(0) << "readPrj start.";
    for (int project = 0; project < source.projectCount(); ++project) {
        std::optional<ProjectReader> reader;
        report.prepare.time([&] { reader.emplace(source, project); });
        while (!reader->atEnd()) {
            // The channel can be closed at this point only because the appender is gone, so
            // reading on would be wasted.
            if (!channel.waitForRoom(limit))
                return kRunningError;
            std::vector<IrFrame> frames;
            // read() stands to the left of && so that it still runs after an earlier failure; the
            // other way round it would be skipped. Frames from a failed read are pushed too.
            report.read.time([&] { complete = reader->read(readSize, frames) && complete; });
            report.framesRead += static_cast<int>(frames.size());
            channel.push(frames);
        }
        if (pace.backPressure)
            VELM_LOG(0) << "readPrj end." << source.placements.size() << ", " << report.framesRead;
    }
    VELM_LOG(0) << (pace.backPressure ? "read all Prj end." : "readPrj end.");
    return complete ? kSuccess : kRunningError;
}

int appendFrames(const FrameSink& sink, const FramePace& pace, Channel& channel, QueueReport& report)
{
    // With a batch size of 5, twelve frames end batches after 5, 10 and 12, ten frames after 5 and
    // 10, and no frames end none.
    const int batchSize = std::max(pace.batchSize, 1);
    const auto endBatch = [&] {
        if (sink.endBatch)
            report.append.time(sink.endBatch);
    };

    VELM_LOG(0) << "appendFrm start.";
    while (std::optional<IrFrame> frame = channel.pop()) {
        report.deal.time([&] { sink.take(*frame); });
        if (++report.framesTaken % batchSize == 0)
            endBatch();
    }
    if (report.framesTaken % batchSize != 0)
        endBatch();
    VELM_LOG(0) << "appendFrm end.";
    return kSuccess;
}

/// Runs one side on a thread of its own, which the future joins. When there is no thread to be had, the channel is
/// closed as if the side had ended.
std::future<int> startSide(Channel& channel, Stopwatch& stopwatch, std::function<int()> side)
{
    try {
        return std::async(std::launch::async, [&channel, &stopwatch, side = std::move(side)] {
            int result = kSuccess;
            // guarded() turns an exception into a result code, so close() below is reached in that
            // case too.
            stopwatch.time([&] { result = guarded(side); });
            channel.close();
            return result;
        });
    } catch (...) {
        // If the appender cannot start, unwinding destroys the reader's future, which waits for
        // its thread. Without this close the reader could be waiting for room that nobody makes.
        channel.close();
        throw;
    }
}

} // namespace

QString QueueReport::summary(std::size_t textureRecords) const
{
    QString line = backPressure ? "prepare: %1, read: %2, readThd: %3, deal: %4, append:%5, appendThd:%6, "
                                  "totalElapsed: %7; frames: %8, texture(P): %9, frameIndex, %10, appendIndex: %11"
                                : "prepare: %1, readFrame: %2, readThread: %3, dealFrame: %4, appendFrame:%5, "
                                  "appendThread:%6, totalElapsed: %7; frames: %8, texture(P): %9, frameIndex: %10, "
                                  "appendIndex: %11";
    // arg() fills the lowest numbered placeholder left, so the order of this list must match %1 to
    // %7. The last line then fills %8 to %11, with -1 for %10 when no frame was taken.
    for (const Stopwatch& stopwatch : {prepare, read, readThread, deal, append, appendThread, total})
        line = line.arg(stopwatch.milliseconds());
    return line.arg(framesRead).arg(textureRecords).arg(framesTaken > 0 ? framesTaken : -1).arg(framesTaken);
}

QueueReport runFrameQueue(const FrameSource& source, const FramePace& pace, const FrameSink& sink)
{
    QueueReport report;
    report.backPressure = pace.backPressure;
    Channel channel;
    const auto runBothSides = [&] {
        auto reader =
            startSide(channel, report.readThread, [&] { return readProjects(source, pace, channel, report); });
        auto appender =
            startSide(channel, report.appendThread, [&] { return appendFrames(sink, pace, channel, report); });
        const int reading = reader.get();
        const int appending = appender.get();
        // The appender's code goes first, since its failure closes the channel and so makes the
        // reader fail as a consequence.
        return appending != kSuccess ? appending : reading;
    };
    report.total.time([&] { report.result = guarded(runBothSides); });
    return report;
}

} // namespace VelmPostProcess
