#include "host/EndingSignals.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace VelmHost {
namespace {

namespace fs = std::filesystem;

std::mutex& foldersMutex()
{
    static std::mutex mutex;
    return mutex;
}

/// Guarded by foldersMutex().
std::multiset<std::string>& folders()
{
    static std::multiset<std::string> folders;
    return folders;
}

/// Those that the process was not started to ignore, as nohup does with a hang-up.
sigset_t endingSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&signals, signal);
    }
    return signals;
}

bool anyFolderLeft()
{
    std::error_code error;
    return std::any_of(folders().begin(), folders().end(),
                       [&](const std::string& folder) { return fs::exists(folder, error); });
}

[[noreturn]] void removeFoldersAndEnd(int signal)
{
    constexpr int kMaxRounds = 20;
    constexpr auto kQuietTime = std::chrono::milliseconds(50);
    // Never released: no folder may be registered or given back to its owner while the process ends.
    foldersMutex().lock();
    // The plug-in's threads may still be at work and make a folder again; it is gone once it stays away for a while.
    for (int round = 0; round < kMaxRounds && anyFolderLeft(); ++round) {
        for (const std::string& folder : folders()) {
            std::error_code error;
            fs::remove_all(folder, error);
        }
        std::this_thread::sleep_for(kQuietTime);
    }
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    _exit(128 + signal);
}

} // namespace

void handleEndingSignals()
{
    const sigset_t signals = endingSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        removeFoldersAndEnd(signal);
    }).detach();
}

RemovedOnSignal::RemovedOnSignal(const QString& folder) : folder_(folder.toStdString())
{
    const std::lock_guard lock(foldersMutex());
    folders().insert(folder_);
}

RemovedOnSignal::~RemovedOnSignal()
{
    const std::lock_guard lock(foldersMutex());
    folders().erase(folders().find(folder_));
}

} // namespace VelmHost
