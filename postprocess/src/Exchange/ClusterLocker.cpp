#include "Exchange/ClusterLocker.h"

#include "Core/Log.h"
#include "Core/MeshSlotLock.h"

namespace VelmPostProcess {

// Neither locker is ever destroyed: a render that the host never answered may still wait on one when the process ends.

ClusterLocker* ClusterLocker::getInstance()
{
    static auto* const instance = new ClusterLocker;
    return instance;
}

void ClusterLocker::lock()
{
    if (permits_.tryAcquire())
        return;
    const MeshSlotLock::AwaitingAcknowledgement awaiting;
    if (permits_.tryAcquire(1, int(kPatience.count())))
        return;
    VELM_LOG(1) << "The host has not acknowledged a chunk for " << kPatience.count() / 1000
                << " s: edits, loads, saves and jobs wait until it does";
    permits_.acquire();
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
    permits_.release();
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

void ClusterReadWriteLocker::wait()
{
    unlockWrite();
    lockRead();
}

} // namespace VelmPostProcess
