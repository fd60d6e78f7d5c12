#include "Exchange/ClusterLocker.h"

#include "Core/Log.h"
#include "Core/MeshSlotLock.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace VelmPostProcess {
namespace {

// Qt is not built with ThreadSanitizer, so it does not see what a semaphore orders: tell it that a permit carries over
// what the giver wrote before.

void give(QSemaphore& semaphore)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&semaphore);
#endif
    semaphore.release();
}

void took(QSemaphore& semaphore)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&semaphore);
#else
    (void)semaphore;
#endif
}

void take(QSemaphore& semaphore)
{
    semaphore.acquire();
    took(semaphore);
}

} // namespace

// Neither locker is ever destroyed: a render that the host never answered may still wait on one when the process ends.

ClusterLocker* ClusterLocker::getInstance()
{
    static auto* const instance = new ClusterLocker;
    return instance;
}

void ClusterLocker::lock()
{
    if (permits_.tryAcquire()) {
        took(permits_);
        return;
    }
    const MeshSlotLock::AwaitingAcknowledgement awaiting;
    if (permits_.tryAcquire(1, int(kPatience.count()))) {
        took(permits_);
        return;
    }
    VELM_LOG(1) << "The host has not acknowledged a chunk for " << kPatience.count() / 1000
                << " s: edits, loads, saves and jobs wait until it does";
    take(permits_);
}

void ClusterLocker::unlock()
{
    give(permits_);
}

void ClusterLocker::expectAcknowledgement()
{
    const std::lock_guard lock(noticesMutex_);
    ++unacknowledgedNotices_;
}

void ClusterLocker::acknowledge()
{
    const std::lock_guard lock(noticesMutex_);
    if (unacknowledgedNotices_ == 0) {
        VELM_LOG(1) << "An acknowledgement for which no chunk waits is ignored";
        return;
    }
    --unacknowledgedNotices_;
    give(permits_);
}

void ClusterLocker::discardPermits()
{
    const std::lock_guard lock(noticesMutex_);
    unacknowledgedNotices_ = 0;
    while (permits_.tryAcquire()) {
    }
}

ClusterReadWriteLocker* ClusterReadWriteLocker::getInstance()
{
    static auto* const instance = new ClusterReadWriteLocker;
    return instance;
}

void ClusterReadWriteLocker::lockWrite()
{
    take(write_);
}

void ClusterReadWriteLocker::unlockWrite()
{
    give(write_);
}

void ClusterReadWriteLocker::lockRead()
{
    take(read_);
}

void ClusterReadWriteLocker::unlockRead()
{
    give(read_);
}

void ClusterReadWriteLocker::wait()
{
    unlockWrite();
    lockRead();
}

} // namespace VelmPostProcess
