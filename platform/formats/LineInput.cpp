/*
 * Refills the buffer behind text(): each step drops the lines already given out, moves the cut-off
 * line to the front and reads on until a line feed turns up or the file ends.
 */
#include "platform/formats/LineInput.h"

#include "platform/formats/InputFile.h"

namespace VelmAlgorithm {

LineInput::LineInput(const std::string& path) : file_(open_regular_file(path, size_)) {}

void LineInput::readBlock()
{
    constexpr std::size_t kReadSize = std::size_t{1} << 16;
    buffer_.erase(0, blockSize_);
    for (blockSize_ = 0; blockSize_ == 0 && file_.good();) {
        const std::size_t kept = buffer_.size();
        buffer_.resize(kept + kReadSize);
        buffer_.resize(kept + static_cast<std::size_t>(file_.read(&buffer_[kept], kReadSize).gcount()));
        if (const std::size_t last = std::string_view(buffer_).substr(kept).rfind('\n'); last != std::string::npos)
            blockSize_ = kept + last + 1;
    }
    // The last line may lack a line feed.
    if (!file_.good())
        blockSize_ = buffer_.size();
    text_ = TextCursor({buffer_.data(), blockSize_});
}

} // namespace VelmAlgorithm
