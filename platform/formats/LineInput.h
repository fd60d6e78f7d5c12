#pragma once

#include "platform/formats/NumberText.h"

#include <fstream>
#include <string>

namespace VelmAlgorithm {

/// A text file, read in blocks of whole lines through one small buffer. For a large file that is quicker than an
/// InputFile, most of whose time goes into touching new memory.
class LineInput {
public:
    explicit LineInput(const std::string& path);

    bool opened() const { return file_.is_open(); }

    /// True when the medium failed, which looks like the end of the file to text().
    bool failed() const { return file_.bad(); }

    /// Of the whole file, in bytes.
    std::size_t size() const { return size_; }

    /// The reading position. It holds at least the rest of its line, and is at its end only at the end of the file.
    /// What it gave out earlier is valid until the next call.
    TextCursor& text()
    {
        if (text_.atEnd())
            readBlock();
        return text_;
    }

    /// TextCursor::read() that goes on across blocks.
    template <typename Number>
    bool read(Number& value)
    {
        while (!text_.skipBlanks() && !text().atEnd()) {
        }
        return text_.read(value);
    }

private:
    void readBlock();

    std::size_t size_ = 0;
    std::ifstream file_;
    std::string buffer_;
    std::size_t blockSize_ = 0; ///< The whole lines at the start of the buffer.
    TextCursor text_{std::string_view()};
};

} // namespace VelmAlgorithm
