#include "host/EndingSignals.h"

#include "platform/formats/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmHost {
namespace {

namespace fs = std::filesystem;

/// In a marked folder: the decimal id of the process that removes the folder as it ends.
constexpr char kOwnerFile[] = ".velm-owner";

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
    // A save that has begun leaves its earlier files as they were, and none begins now.
    VelmAlgorithm::OutputFile::abandonAll();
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

/// The process that marked the folder; 0 when there is no mark, or another user made the folder.
pid_t ownerOf(const fs::path& folder)
{
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return 0;
    std::ifstream mark(folder / kOwnerFile);
    const std::string text((std::istreambuf_iterator<char>(mark)), std::istreambuf_iterator<char>());
    pid_t owner = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), owner);
    return error == std::errc() && end == text.data() + text.size() && owner > 0 ? owner : 0;
}

bool hasEnded(pid_t process)
{
    return ::kill(process, 0) != 0 && errno == ESRCH;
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
    {
        const std::lock_guard lock(foldersMutex());
        folders().insert(folder_);
    }
    // Written whole or not at all, since another process may read it at any time.
    const fs::path mark = fs::path(folder_) / kOwnerFile;
    const fs::path unfinished = mark.string() + ".new";
    std::ofstream(unfinished) << ::getpid();
    std::error_code error;
    fs::rename(unfinished, mark, error);
}

RemovedOnSignal::~RemovedOnSignal()
{
    const std::lock_guard lock(foldersMutex());
    folders().erase(folders().find(folder_));
}

void removeAbandonedFolders(const QString& parent, const QString& prefix)
{
    const std::string start = prefix.toStdString();
    std::error_code error;
    for (fs::directory_iterator entry(parent.toStdString(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().rfind(start, 0) != 0)
            continue;
        const pid_t owner = ownerOf(entry->path());
        if (owner != 0 && owner != ::getpid() && hasEnded(owner)) {
            std::error_code removal;
            fs::remove_all(entry->path(), removal);
        }
    }
}

} // namespace VelmHost
