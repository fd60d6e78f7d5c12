#pragma once

#include <functional>
#include <mutex>

namespace ProgressCtrl {

enum class ProgressType { Bar = 0, Busy = 1 };

/// Which caption the display shows.
enum class ProgressInfo { None = 0, Undoing = 12 };

struct ProgressState {
    bool active = false; ///< between the start, or the first value, and `finish`
    ProgressType type = ProgressType::Bar;
    ProgressInfo info = ProgressInfo::None;
    int percent = 0;
    int lingerMs = 0; ///< after `finish`: how long the display should stay up
};

/// The host's one progress display, for work that does not report through messages. Safe from any thread.
class ProgressManager {
public:
    using Observer = std::function<void(const ProgressState&)>;

    static ProgressManager* getInstance();

    void startProgress(const ProgressType& type, const ProgressInfo& info);
    /// `relative` adds to the current value. The result is kept within 0 to 100, and may go back.
    void setProgressValue(const int& percent, bool relative);
    /// Does not wait.
    void finish(int lingerMs);

    ProgressState state() const;
    /// The observer sees every change, in order, on the thread that made it. Once this returns, the earlier observer
    /// is no longer running. An empty one removes it.
    void setObserver(Observer observer);

private:
    ProgressManager() = default;
    void change(const ProgressState& state);

    mutable std::recursive_mutex mutex_;
    ProgressState state_;
    Observer observer_;
};

} // namespace ProgressCtrl
