#pragma once

#include "host/Session.h"

#include <mutex>

namespace VelmHost {

/// Shows on standard error, if that is a terminal, how far the running step is. It follows the messages that it is
/// shown and the progress manager, from any thread, and wipes itself at the end. One at a time.
class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar();

    /// Starts over at 0.
    void begin(const QString& label);
    void see(const Message& message);

    /// Leaves the line empty for other output.
    void wipe();

private:
    /// The plug-in's figures sometimes go back; the bar does not.
    void advanceTo(int percent);

    const bool visible_;
    std::mutex mutex_;
    QString label_;
    int percent_ = 0;
};

} // namespace VelmHost
