#include "platform/formats/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmAlgorithm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryPrefix = ".velm-";
constexpr std::string_view kTemporaryEnding = ".tmp";

/// Not made from the target's name, which may already be as long as a name can be.
std::string temporaryName()
{
    static std::atomic<unsigned> count{0};
    return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + '-' + std::to_string(count++) +
           std::string(kTemporaryEnding);
}

/// The process that made a temporary file, from its name; 0 for a name that is not one of ours.
pid_t makerOf(std::string_view name)
{
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix || name.size() < kTemporaryEnding.size() ||
        name.substr(name.size() - kTemporaryEnding.size()) != kTemporaryEnding)
        return 0;
    name.remove_prefix(kTemporaryPrefix.size());
    pid_t pid = 0;
    const auto [next, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return error == std::errc() && next != name.data() + name.size() && *next == '-' && pid > 0 ? pid : 0;
}

/// Removes the temporary files that saves of processes which no longer run have left in the folder.
void removeAbandoned(const fs::path& folder)
{
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const pid_t maker = makerOf(entry->path().filename().native());
        if (maker != 0 && ::kill(maker, 0) != 0 && errno == ESRCH)
            fs::remove(entry->path(), error);
    }
}

/// The temporary files of the process that are not committed, for abandonAll().
struct Unfinished {
    std::mutex mutex;
    std::set<std::string> paths;
    bool abandoned = false;
};

/// Never destroyed: a signal may end the process while its static objects go.
Unfinished& unfinished()
{
    static auto* const instance = new Unfinished;
    return *instance;
}

/// Makes a new temporary file in the folder, with those permissions; -1 when it cannot.
int createTemporary(const fs::path& folder, mode_t mode, std::string& path)
{
    Unfinished& all = unfinished();
    const std::lock_guard lock(all.mutex);
    if (all.abandoned) {
        errno = ECANCELED;
        return -1;
    }
    int descriptor = -1;
    do {
        path = (folder / temporaryName()).string();
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EEXIST);
    if (descriptor >= 0)
        all.paths.insert(path);
    return descriptor;
}

/// Forgets a temporary file that has been renamed or is to be removed.
void forget(const std::string& path)
{
    Unfinished& all = unfinished();
    const std::lock_guard lock(all.mutex);
    all.paths.erase(path);
}

thread_local int lastFailure = 0;
std::atomic<int> simulatedFailure{0};

} // namespace

OutputFile::OutputFile(const std::string& path) : buffer_(new char[kBufferSize]), at_(buffer_.get())
{
    good_ = open(path);
}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        forget(temporary_);
    }
}

bool OutputFile::open(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    replaces_ = fs::exists(status);
    const fs::path target = replaces_ ? fs::canonical(path, error) : fs::path(path);
    if (!target.has_filename() || path.find('\0') != std::string::npos)
        return false;
    if (replaces_ && (!fs::is_regular_file(status) || ::access(target.c_str(), W_OK) != 0))
        return false;
    target_ = target.string();

    // Made with its final permissions, so that a private file is never readable by others, not even for a moment.
    const auto mode = static_cast<mode_t>(replaces_ ? status.permissions() & fs::perms::all : fs::perms(0666));
    removeAbandoned(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    std::string temporary;
    const int descriptor = createTemporary(target.parent_path(), mode, temporary);
    if (descriptor < 0)
        return fail();
    temporary_ = std::move(temporary);
    // The mask may have taken permissions that the replaced file had; giving them back exposes nothing new.
    if (replaces_)
        ::fchmod(descriptor, mode);
    file_ = ::fdopen(descriptor, "wb");
    if (!file_) {
        ::close(descriptor);
        return fail();
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
}

bool OutputFile::fail()
{
    if (failure_ == 0)
        failure_ = errno;
    lastFailure = failure_;
    good_ = false;
    return false;
}

void OutputFile::abandonAll()
{
    Unfinished& all = unfinished();
    const std::lock_guard lock(all.mutex);
    all.abandoned = true;
    for (const std::string& path : std::exchange(all.paths, {}))
        std::remove(path.c_str());
}

int OutputFile::lastError()
{
    return lastFailure;
}

void OutputFile::resetLastError()
{
    lastFailure = 0;
}

void OutputFile::failWritesWith(int error)
{
    simulatedFailure = error;
}

void OutputFile::write(const void* bytes, std::size_t count)
{
    makeRoom(count);
    if (count > room()) {
        writeThrough(bytes, count);
    } else if (count > 0) {
        std::memcpy(at_, bytes, count);
        at_ += count;
    }
}

void OutputFile::flush()
{
    writeThrough(buffer_.get(), kBufferSize - room());
    at_ = buffer_.get();
}

void OutputFile::writeThrough(const void* bytes, std::size_t count)
{
    if (const int simulated = simulatedFailure; simulated != 0 && count > 0)
        errno = simulated;
    else if (!good_ || !file_ || std::fwrite(bytes, 1, count, file_) == count)
        return;
    fail();
}

bool OutputFile::finish()
{
    if (!file_)
        return good_;
    flush();
    // A power cut after the rename must not leave an empty file where a good one was. A new file puts nothing at risk
    // and does not wait for the disk. Some network file systems cannot synchronise, which is no failure.
    if (good_ && replaces_ && ::fsync(::fileno(file_)) != 0 && errno != EINVAL && errno != ENOTSUP)
        fail();
    if (std::fclose(std::exchange(file_, nullptr)) != 0 && good_)
        fail();
    return good_;
}

bool OutputFile::commit()
{
    if (finish() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail();
    if (good_) {
        forget(temporary_);
        temporary_.clear();
    }
    return good_;
}

} // namespace VelmAlgorithm
