#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VelmAlgorithm {

/// Opens the file at the UTF-8 `path` and gives its size. Only regular files open: a pipe or a device might never end.
std::ifstream open_regular_file(const std::string& path, std::size_t& size);

/// The whole content of a file, in memory. It is read and not mapped, because a mapped file that shrinks or leaves with
/// its drive would end the process.
class InputFile {
public:
    /// Throws std::bad_alloc when the file does not fit into memory.
    explicit InputFile(const std::string& path);

    bool opened() const { return opened_; }

    /// True when the file was opened and read to its end.
    bool complete() const { return complete_; }

    /// Empty unless complete().
    std::string_view bytes() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    bool opened_ = false;
    bool complete_ = false;
};

/// A file read front to back through a buffer of a few blocks, so that a reader needs little more memory than what it
/// makes of the file. Like InputFile it reads and does not map.
class BlockInput {
public:
    explicit BlockInput(const std::string& path);

    bool opened() const { return file_.is_open(); }

    /// Of the whole file, in bytes, as it was when opened.
    std::size_t size() const { return size_; }

    /// True once the medium failed or the file turned out shorter than size(). The bytes read before stay valid.
    bool failed() const { return failed_; }

    /// The bytes from the reading position on, at least `count` of them unless the file ends sooner. What earlier calls
    /// gave out is invalid afterwards.
    std::string_view ahead(std::size_t count)
    {
        if (left() < count)
            fill(count);
        return {at_, left()};
    }

    /// Passes over `count` bytes that ahead() gave out.
    void skip(std::size_t count) { at_ += count; }

    /// Copies the bytes of each value as they lie in the file. False, taking nothing, at the end of the file.
    template <typename... Values>
    bool read(Values&... values)
    {
        constexpr std::size_t count = (sizeof(Values) + ...);
        if (ahead(count).size() < count)
            return false;
        ((std::memcpy(static_cast<void*>(&values), at_, sizeof values), at_ += sizeof values), ...);
        return true;
    }

    /// Replaces `values` with `count` of them as they lie in the file, reading past the buffer. False, with `values`
    /// untouched, unless the file holds that many from the reading position on.
    template <typename Value>
    bool readList(std::vector<Value>& values, std::size_t count)
    {
        if (count > (left() + unread_) / sizeof(Value))
            return false;
        values.resize(count);
        return readBytes(values.data(), count * sizeof(Value));
    }

    /// Passes over what lines() gave out last, and gives the whole lines that follow: at least one, unless the file
    /// has ended. The last line of the file may have no line feed, and a line of more than 16 MiB comes cut.
    std::string_view lines();

private:
    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
    void fill(std::size_t count);
    bool readBytes(void* target, std::size_t count);

    std::size_t size_ = 0; ///< Before file_, which sets it.
    std::ifstream file_;
    std::size_t unread_ = 0; ///< Of size(), not yet in the buffer.
    std::string buffer_;
    const char* at_;
    const char* end_;
    std::size_t lines_ = 0; ///< The length of what lines() gave out last.
    bool failed_ = false;
};

} // namespace VelmAlgorithm
