#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace VelmPostProcess {

/// Held by whatever reads or writes a data object's mesh slots, from the first use to the last, rendering included:
///
///     const MeshSlotLock lock;
///
/// Edits, loads, saves and generation jobs thus wait for each other, in the order in which they began to wait. A
/// request takes its place in line when it is delivered, whether it runs there or on a thread of its own. The thread
/// that holds it may take it again, except from inside a render. It is one lock for all data objects, because a
/// request may move from one to another. Take the busy flag before it, and any other lock after it.
///
/// The holder may be waiting for the host to acknowledge a chunk, and any thread of the host may be the one to give it.
/// So a host's thread never waits here while a render waits for the host: the controller base and `runInTurn` then
/// leave the request in line, to run on a thread of its own. On a host's thread, the plain constructor belongs only
/// inside a request, which holds the lock already.
class [[nodiscard]] MeshSlotLock {
public:
    /// Waits without a time limit, behind those already in line.
    MeshSlotLock();
    /// Does not wait: fails while another thread holds it or is in line for it.
    explicit MeshSlotLock(std::try_to_lock_t);
    ~MeshSlotLock();

    MeshSlotLock(const MeshSlotLock&) = delete;
    MeshSlotLock& operator=(const MeshSlotLock&) = delete;

    /// For a handler that can answer without what the lock guards: waits unless this thread acknowledges (see
    /// mayWait()) or a render awaits an acknowledgement, and then fails.
    static MeshSlotLock ifPossible();

    bool held() const { return held_; }

    enum class Outcome { Ran, Queued, NoThread };

    /// Runs `job` under the lock after everything that is in line already: on this thread, before returning, when it
    /// holds the lock outside a render, or when it may wait and no render awaits an acknowledgement meanwhile (this
    /// thread might be the one to give it); otherwise on a thread of its own. NoThread when there was none; the job
    /// then does not run.
    static Outcome runInTurn(std::function<void()> job);
    /// The same, but on the acknowledging thread the job also runs here and now when nobody holds the lock or is in
    /// line: for jobs that never wait for the host.
    static Outcome runWhenFree(std::function<void()> job);
    /// Puts `job` in line behind everything there already, to run under the lock on a thread of its own. Queued, or
    /// NoThread when there was none; the job then does not run.
    static Outcome runInLine(std::function<void()> job);
    /// Whether jobs that this thread put in line have yet to end. What it does next must wait for them too.
    static bool hasQueuedWork();

    /// Records that the calling thread delivers acknowledgements.
    static void noteAcknowledgingThread();
    /// False on a thread that has delivered an acknowledgement.
    static bool mayWait();

    /// Held by a render while it waits for the host to acknowledge a chunk.
    class [[nodiscard]] AwaitingAcknowledgement {
    public:
        AwaitingAcknowledgement();
        ~AwaitingAcknowledgement();
        AwaitingAcknowledgement(const AwaitingAcknowledgement&) = delete;
        AwaitingAcknowledgement& operator=(const AwaitingAcknowledgement&) = delete;
    };

    /// Held by a render, on its thread, from its first chunk to the acknowledgement of its last. The host's listeners
    /// run on that thread; what they deliver meanwhile waits in line behind the render instead of running inside it.
    class [[nodiscard]] Rendering {
    public:
        Rendering();
        ~Rendering();
        Rendering(const Rendering&) = delete;
        Rendering& operator=(const Rendering&) = delete;
    };

    /// Calls `note` each time the lock is let go for good, on the thread that held it and before anyone else has it:
    /// for summaries of what the lock guards, which others read without it. The note must not take this lock. Ends
    /// when the returned object goes.
    static std::shared_ptr<void> onRelease(std::function<void()> note);

    struct Turn;

private:
    /// Waits for a turn that was taken earlier, maybe on another thread.
    explicit MeshSlotLock(const std::shared_ptr<Turn>& turn);
    static Outcome runLater(std::shared_ptr<Turn> turn, std::function<void()> job);

    /// For a turn that this thread has just been given, or has failed to get.
    explicit MeshSlotLock(bool taken) : held_(taken) {}

    bool held_ = false;
};

} // namespace VelmPostProcess
