/*
 * Draws a one-line bar on standard error from two sources, the progress manager's observer and the
 * messages given to see(). Both end in advanceTo(), which draws only a rise, under the mutex.
 */
#include "host/ProgressBar.h"

#include "platform/framework/ProgressManager.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace VelmHost {

using ProgressCtrl::ProgressManager;

ProgressBar::ProgressBar() : visible_(isatty(fileno(stderr)) != 0)
{
    ProgressManager::getInstance()->setObserver([this](const auto& state) { advanceTo(state.percent); });
}

ProgressBar::~ProgressBar()
{
    // The observer holds this object, so it must go before the object does.
    ProgressManager::getInstance()->setObserver({});
    wipe();
}

void ProgressBar::begin(const QString& label)
{
    {
        const std::lock_guard lock(mutex_);
        label_ = label;
        // Below 0, so that advanceTo(0) counts as a rise and draws the empty bar. The lock ends
        // first, as advanceTo() takes the same mutex.
        percent_ = -1;
    }
    advanceTo(0);
}

void ProgressBar::see(const Message& message)
{
    if (message.is("meshing") || message.is("saveMeshState"))
        advanceTo(message.data.value("progress").toInt());
    else if (message.is("setProgressValue"))
        advanceTo(qRound(100 * qBound(0.0, message.data.value("value").toDouble(), 1.0)));
}

void ProgressBar::wipe()
{
    if (visible_)
        std::fputs("\r\033[K", stderr);
}

void ProgressBar::advanceTo(int percent)
{
    constexpr int kWidth = 40;
    percent = qBound(0, percent, 100);
    const std::lock_guard lock(mutex_);
    if (!visible_ || percent <= percent_)
        return;
    percent_ = percent;
    // At 37 percent, 40 * 37 / 100 gives 14 marks and 26 dots.
    const QString bar = QString(kWidth * percent / 100, '#').leftJustified(kWidth, '.');
    std::fprintf(stderr, "\r%-8s [%s] %3d%%", qUtf8Printable(label_), qUtf8Printable(bar), percent);
}

} // namespace VelmHost
