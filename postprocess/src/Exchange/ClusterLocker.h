#pragma once

#include <QSemaphore>

#include <chrono>
#include <mutex>

namespace VelmPostProcess {

/// Paces the hand-over of chunks to the host. Each permit allows one more write of the shared segment: the rendering
/// thread takes them, and the host's acknowledgements give them, one for each notice that awaits one. One instance a
/// process.
class ClusterLocker {
public:
    /// How long the host may take over a chunk before the wait is logged.
    static constexpr std::chrono::milliseconds kPatience{3000};

    static ClusterLocker* getInstance();

    /// Takes a permit, waiting without a time limit while there is none; logged at level 1 once it takes long.
    void lock();
    /// Gives a permit: the first chunk of a render needs no acknowledgement.
    void unlock();

    /// Before a notice goes out: its acknowledgement will give a permit.
    void expectAcknowledgement();
    /// The host has read a chunk. Gives a permit if a notice awaits this; an acknowledgement beyond those is ignored,
    /// or a chunk could be written over one that is still unread.
    void acknowledge();

    int permits() const { return permits_.available(); }
    /// Drops the permits that are stored, and forgets notices that were not acknowledged. Only for the one render
    /// whose turn it is.
    void discardPermits();

private:
    ClusterLocker() = default;

    QSemaphore permits_{0};
    std::mutex noticesMutex_;
    int unacknowledgedNotices_ = 0;
};

/// Paces a writer and a reader that both live in this process, in place of notices and acknowledgements. The data
/// object chooses it while it has the property "useReadWriteLocker"; the writer is then a ClusterEx.
class ClusterReadWriteLocker {
public:
    static ClusterReadWriteLocker* getInstance();

    void lockWrite();
    void unlockWrite();
    void lockRead();
    void unlockRead();

    /// The writer's side: before and after a chunk.
    void lock() { lockWrite(); }
    void unlock() { unlockRead(); }
    /// The reader's side: gives the buffer back and waits for the next chunk.
    void wait();

private:
    ClusterReadWriteLocker() = default;

    QSemaphore read_{1};
    QSemaphore write_{1};
};

} // namespace VelmPostProcess
