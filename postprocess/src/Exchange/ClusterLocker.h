#pragma once

#include <QSemaphore>

namespace VelmPostProcess {

/// Paces the hand-over of chunks to the host. Each permit allows one more write of the shared segment: the rendering
/// thread takes them, the thread that delivers the host's acknowledgements gives them. One instance a process.
class ClusterLocker {
public:
    static ClusterLocker* getInstance();

    /// Takes a permit, waiting without a time limit while there is none.
    void lock() { permits_.acquire(); }
    void unlock() { permits_.release(); }

    int permits() const { return permits_.available(); }
    /// Drops the permits that are stored. Only for the one render whose turn it is.
    void discardPermits();

private:
    ClusterLocker() = default;

    QSemaphore permits_{0};
};

/// Paces a writer and a reader that both live in this process, in place of notices and acknowledgements. The data
/// object chooses it while it has the property "useReadWriteLocker"; the writer is then a ClusterEx.
class ClusterReadWriteLocker {
public:
    static ClusterReadWriteLocker* getInstance();

    void lockWrite() { write_.acquire(); }
    void unlockWrite() { write_.release(); }
    void lockRead() { read_.acquire(); }
    void unlockRead() { read_.release(); }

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
