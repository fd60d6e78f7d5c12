#include "Exchange/ClusterLocker.h"

namespace VelmPostProcess {

// Neither locker is ever destroyed: a render that the host never answered may still wait on one when the process ends.

ClusterLocker* ClusterLocker::getInstance()
{
    static auto* const instance = new ClusterLocker;
    return instance;
}

void ClusterLocker::discardPermits()
{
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
