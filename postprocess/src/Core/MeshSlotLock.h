#pragma once

#include <functional>
#include <mutex>

namespace VelmPostProcess {

/// Held by whatever reads or writes a data object's mesh slots, from the first use to the last, rendering included:
///
///     const MeshSlotLock lock;
///
/// Edits, loads, saves and generation jobs thus wait for each other. The thread that holds it may take it again. It is
/// one lock for all data objects, because a request may move from one to another. Take the busy flag before it, and
/// any other lock after it.
///
/// The holder may be waiting for the host to acknowledge a chunk, so the thread that delivers acknowledgements must
/// never wait here. Handlers need not care: the controller base moves such a request to a thread of its own. Other
/// code that runs on a delivering thread uses `runWhenFree`.
class [[nodiscard]] MeshSlotLock {
public:
    /// Waits without a time limit.
    MeshSlotLock();
    /// Does not wait.
    explicit MeshSlotLock(std::try_to_lock_t);
    ~MeshSlotLock();

    /// Waits if this thread may; see mayWait(). For a handler that can answer without what the lock guards.
    static MeshSlotLock ifPossible() { return mayWait() ? MeshSlotLock() : MeshSlotLock(std::try_to_lock); }

    bool held() const { return lock_.owns_lock(); }

    /// Runs `job` under the lock: here and now if this thread can have the lock or may wait for it, and otherwise as
    /// soon as the holder has left. Jobs that were put off keep their order, and run before the next holder begins.
    /// False when there was no thread for the job, which then waits for the next request.
    static bool runWhenFree(std::function<void()> job);

    /// Records that the calling thread delivers acknowledgements.
    static void noteAcknowledgingThread();
    /// False on a thread that has delivered an acknowledgement, and on every thread until one has.
    static bool mayWait();

private:
    void enter();

    std::unique_lock<std::recursive_mutex> lock_;
};

} // namespace VelmPostProcess
