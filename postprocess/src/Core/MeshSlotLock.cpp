#include "Core/MeshSlotLock.h"

#include "Core/Guard.h"
#include "platform/framework/RequestThreads.h"

#include <atomic>
#include <utility>
#include <vector>

namespace VelmPostProcess {
namespace {

std::recursive_mutex slotMutex;
/// How often the holder has taken `slotMutex`, which guards it.
int depth = 0;

std::mutex postponedMutex;
std::vector<std::function<void()>> postponed;

std::atomic<bool> anyThreadAcknowledges{false};
thread_local bool thisThreadAcknowledges = false;

void runPostponedJobs()
{
    std::unique_lock lock(postponedMutex);
    const auto jobs = std::exchange(postponed, {});
    lock.unlock();
    for (const auto& job : jobs) {
        resultOrFailure("A postponed message", [&] {
            job();
            return 0;
        });
    }
}

} // namespace

MeshSlotLock::MeshSlotLock() : lock_(slotMutex)
{
    enter();
}

MeshSlotLock::MeshSlotLock(std::try_to_lock_t) : lock_(slotMutex, std::try_to_lock)
{
    if (held())
        enter();
}

MeshSlotLock::~MeshSlotLock()
{
    if (held())
        --depth;
}

void MeshSlotLock::enter()
{
    if (++depth == 1)
        runPostponedJobs();
}

bool MeshSlotLock::runWhenFree(std::function<void()> job)
{
    if (const MeshSlotLock reservation(std::try_to_lock); reservation.held() || mayWait()) {
        const MeshSlotLock lock;
        job();
        return true;
    }
    {
        const std::lock_guard lock(postponedMutex);
        postponed.push_back(std::move(job));
    }
    return CommonLib::RequestThreads::start([] { const MeshSlotLock nextHolder; });
}

void MeshSlotLock::noteAcknowledgingThread()
{
    thisThreadAcknowledges = true;
    anyThreadAcknowledges = true;
}

bool MeshSlotLock::mayWait()
{
    return anyThreadAcknowledges && !thisThreadAcknowledges;
}

} // namespace VelmPostProcess
