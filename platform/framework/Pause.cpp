/*
 * Sleeps the calling thread for the given time, unless an atomic switch shared by the whole
 * process is off.
 */
#include "platform/framework/Pause.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace CommonLib {
namespace {

std::atomic<bool> pausing{true};

} // namespace

void pauseFor(int milliseconds)
{
    if (pausing)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void setPausesEnabled(bool enabled)
{
    pausing = enabled;
}

} // namespace CommonLib
