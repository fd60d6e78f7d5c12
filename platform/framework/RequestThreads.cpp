#include "platform/framework/RequestThreads.h"

#include "platform/framework/Contain.h"

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace CommonLib::RequestThreads {
namespace {

struct State {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool accepting = true;
    /// Threads whose job has ended. A thread cannot free itself, so the next start or wait does.
    std::vector<std::unique_ptr<QThread>> spent;
};

State& state()
{
    static auto* const instance = new State;
    return *instance;
}

/// Owns itself while its job runs.
class JobThread : public QThread {
public:
    explicit JobThread(std::function<void()> job) : job_(std::move(job))
    {
        setObjectName("velm-request");
        // As much as a main thread has; some systems give other threads half a megabyte.
        setStackSize(8 << 20);
        // Without a home thread, any thread may delete it.
        moveToThread(nullptr);
    }

private:
    void run() override
    {
        contain("A request", job_);
        job_ = nullptr;
        const std::lock_guard lock(state().mutex);
        state().spent.emplace_back(this);
        --state().running;
        state().idle.notify_all();
    }

    std::function<void()> job_;
};

void freeSpentThreads()
{
    std::unique_lock lock(state().mutex);
    const auto spent = std::exchange(state().spent, {});
    lock.unlock();
    for (const auto& thread : spent)
        thread->wait();
}

bool isIdle()
{
    return state().running == 0;
}

} // namespace

bool start(std::function<void()> job)
{
    freeSpentThreads();
    auto thread = std::make_unique<JobThread>(std::move(job));
    const std::lock_guard lock(state().mutex);
    if (!state().accepting)
        return false;
    thread->start(QThread::InheritPriority);
    // The thread cannot end while the mutex is held, so one that is not running was never made.
    if (!thread->isRunning())
        return false;
    static_cast<void>(thread.release());
    ++state().running;
    return true;
}

int running()
{
    const std::lock_guard lock(state().mutex);
    return state().running;
}

void waitForAll()
{
    std::unique_lock lock(state().mutex);
    state().idle.wait(lock, isIdle);
    lock.unlock();
    freeSpentThreads();
}

bool waitForAll(std::chrono::milliseconds limit)
{
    std::unique_lock lock(state().mutex);
    const bool idle = state().idle.wait_for(lock, limit, isIdle);
    lock.unlock();
    freeSpentThreads();
    return idle;
}

void setAccepting(bool accepting)
{
    const std::lock_guard lock(state().mutex);
    state().accepting = accepting;
}

} // namespace CommonLib::RequestThreads
