#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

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

} // namespace VelmAlgorithm
