/*
 * One worker thread takes jobs off a deque and runs each with the mutex released; a single
 * condition variable wakes it for new jobs and wakes waiters once the deque is empty.
 */
#include "host/WorkQueue.h"

namespace VelmHost {

WorkQueue::~WorkQueue()
{
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WorkQueue::add(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void WorkQueue::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty(); });
}

void WorkQueue::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        // Empty here means closing, so jobs left at destruction run before the thread ends.
        if (jobs_.empty())
            return;
        const std::function<void()> job = std::move(jobs_.front());
        lock.unlock();
        job();
        lock.lock();
        jobs_.pop_front();
        changed_.notify_all();
    }
}

} // namespace VelmHost
