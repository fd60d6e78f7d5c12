#include "platform/formats/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace VelmAlgorithm {
namespace {

namespace fs = std::filesystem;

/// Not made from the target's name, which may already be as long as a name can be.
std::string temporaryName()
{
    static std::atomic<unsigned> count{0};
    return ".velm-" + std::to_string(::getpid()) + '-' + std::to_string(count++) + ".tmp";
}

} // namespace

OutputFile::OutputFile(const std::string& path) : buffer_(new char[kBufferSize]), at_(buffer_.get())
{
    good_ = open(path);
}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
    if (!temporary_.empty())
        std::remove(temporary_.c_str());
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

    std::string temporary;
    do {
        temporary = (target.parent_path() / temporaryName()).string();
        file_ = std::fopen(temporary.c_str(), "wbx");
    } while (!file_ && errno == EEXIST);
    if (!file_)
        return false;
    temporary_ = std::move(temporary);
    std::setvbuf(file_, nullptr, _IONBF, 0);
    if (replaces_)
        ::fchmod(::fileno(file_), static_cast<mode_t>(status.permissions() & fs::perms::all));
    return true;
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
    good_ = good_ && file_ && std::fwrite(bytes, 1, count, file_) == count;
}

bool OutputFile::finish()
{
    if (!file_)
        return good_;
    flush();
    // A power cut after the rename must not leave an empty file where a good one was. A new file puts nothing at risk
    // and does not wait for the disk. Some network file systems cannot synchronise, which is no failure.
    if (good_ && replaces_ && ::fsync(::fileno(file_)) != 0)
        good_ = errno == EINVAL || errno == ENOTSUP;
    good_ = std::fclose(file_) == 0 && good_;
    file_ = nullptr;
    return good_;
}

bool OutputFile::commit()
{
    good_ = finish() && std::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (good_)
        temporary_.clear();
    return good_;
}

} // namespace VelmAlgorithm
