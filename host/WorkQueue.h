#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace VelmHost {

/// A thread that runs jobs in the order in which any thread adds them. A job must not throw.
class WorkQueue {
public:
    WorkQueue() : thread_([this] { work(); }) {}
    /// Runs the jobs that are left.
    ~WorkQueue();

    void add(std::function<void()> job);
    /// Returns when every job has ended.
    void waitUntilIdle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_; ///< The running job stays at the front until it ends.
    bool closing_ = false;
    std::thread thread_;
};

} // namespace VelmHost
