/*
 * Reads regular files, either whole into one array or front to back through a sliding buffer.
 * BlockInput keeps the bytes not yet consumed between at_ and end_, and its stream stands just
 * behind them, so the buffer must be drained before the stream is read directly. Refilling moves
 * the buffer and may reallocate it, which invalidates views given out earlier.
 */
#include "platform/formats/InputFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace VelmAlgorithm {

std::ifstream open_regular_file(const std::string& path, std::size_t& size)
{
    std::error_code error;
    const std::filesystem::path name = std::filesystem::u8path(path);
    std::ifstream file;
    // The system would cut a path at a NUL and so open a different file.
    if (path.find('\0') == std::string::npos && std::filesystem::is_regular_file(name, error))
        file.open(name, std::ios::binary);
    size = file.is_open() ? static_cast<std::size_t>(std::filesystem::file_size(name, error)) : 0;
    // file_size() reports failure as the largest possible value, which must not reach an
    // allocation.
    if (error) {
        file.close();
        size = 0;
    }
    return file;
}

InputFile::InputFile(const std::string& path)
{
    std::size_t size = 0;
    std::ifstream file = open_regular_file(path, size);
    opened_ = file.is_open();
    bytes_.reset(new char[size]); // not cleared: it is about to be filled
    // An empty file counts as complete; one that has shrunk since it was measured does not.
    complete_ = opened_ && file.read(bytes_.get(), static_cast<std::streamsize>(size)).good();
    size_ = complete_ ? size : 0;
}

// Members are initialised in order of declaration: opening file_ sets size_, which unread_ then
// copies.
BlockInput::BlockInput(const std::string& path)
    : file_(open_regular_file(path, size_)), unread_(size_), at_(buffer_.data()), end_(at_)
{
}

// Needs count > left(), or the unsigned difference below would wrap. With 100 bytes kept, a count
// of 300 and 5 MiB unread, it reads 1 MiB.
void BlockInput::fill(std::size_t count)
{
    constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    const std::size_t kept = left();
    const std::size_t wanted = std::min(unread_, std::max(count - kept, kBlockSize));
    if (wanted == 0 || failed_)
        return;
    if (at_ != buffer_.data())
        buffer_.erase(0, static_cast<std::size_t>(at_ - buffer_.data()));
    buffer_.resize(kept + wanted);
    const auto got =
        static_cast<std::size_t>(file_.read(&buffer_[kept], static_cast<std::streamsize>(wanted)).gcount());
    // A short read ends all further reading, but the bytes that did arrive are kept.
    failed_ = got < wanted;
    unread_ = failed_ ? 0 : unread_ - got;
    buffer_.resize(kept + got);
    at_ = buffer_.data();
    end_ = at_ + buffer_.size();
}

bool BlockInput::readBytes(void* target, std::size_t count)
{
    const std::size_t buffered = std::min(count, left());
    if (buffered > 0)
        std::memcpy(target, at_, buffered);
    at_ += buffered;
    const std::size_t rest = count - buffered;
    if (rest == 0)
        return true;
    const auto got = static_cast<std::size_t>(
        file_.read(static_cast<char*>(target) + buffered, static_cast<std::streamsize>(rest)).gcount());
    failed_ = failed_ || got < rest;
    unread_ = failed_ ? 0 : unread_ - got;
    return !failed_;
}

std::string_view BlockInput::lines()
{
    // A line longer than this is no text, and is given out cut rather than held whole.
    constexpr std::size_t kLongestLine = std::size_t{1} << 24;
    // The position moves on only now, so that the view given out last stays valid until this call.
    skip(std::exchange(lines_, 0));
    for (std::size_t searched = 0;;) {
        const std::string_view added = std::string_view(at_, left()).substr(searched);
        if (const std::size_t last = added.rfind('\n'); last != std::string_view::npos) {
            // With 10 bytes searched before and the line feed at 4 in the added part, 15 bytes are
            // given out.
            lines_ = searched + last + 1;
            break;
        }
        if (unread_ == 0 || failed_ || left() >= kLongestLine) {
            lines_ = left();
            break;
        }
        // Counted from at_, so it still holds after fill() has moved the buffer, and no byte is
        // searched twice.
        searched = left();
        fill(left() + 1);
    }
    return {at_, lines_};
}

} // namespace VelmAlgorithm
