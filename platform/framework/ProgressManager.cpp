/*
 * Holds the single progress state of the process and passes each change to one observer. Starting,
 * setting and finishing each build a whole new state under the lock, which is stored before the
 * observer is called.
 */
#include "platform/framework/ProgressManager.h"

#include "platform/framework/Contain.h"

#include <algorithm>

namespace ProgressCtrl {

ProgressManager* ProgressManager::getInstance()
{
    static auto* const manager = new ProgressManager;
    return manager;
}

void ProgressManager::startProgress(const ProgressType& type, const ProgressInfo& info)
{
    const std::lock_guard lock(mutex_);
    change({true, type, info, 0, 0});
}

void ProgressManager::setProgressValue(const int& percent, bool relative)
{
    const std::lock_guard lock(mutex_);
    // Without a running progress this starts a fresh one from default values.
    ProgressState next = state_.active ? state_ : ProgressState{true};
    // Added in long long so that the sum cannot overflow before clamping: 90 plus 20 gives 110,
    // stored as 100.
    const long long value = relative ? static_cast<long long>(next.percent) + percent : percent;
    next.percent = static_cast<int>(std::clamp(value, 0LL, 100LL));
    change(next);
}

void ProgressManager::finish(int lingerMs)
{
    const std::lock_guard lock(mutex_);
    ProgressState next = state_;
    // The last percentage, type and info stay in the state.
    next.active = false;
    next.lingerMs = lingerMs;
    change(next);
}

ProgressState ProgressManager::state() const
{
    const std::lock_guard lock(mutex_);
    return state_;
}

void ProgressManager::setObserver(Observer observer)
{
    const std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void ProgressManager::change(const ProgressState& state)
{
    state_ = state;
    // A copy, because the observer may replace itself.
    if (const Observer observer = observer_)
        CommonLib::contain("The progress display", [&] { observer(state); });
}

} // namespace ProgressCtrl
