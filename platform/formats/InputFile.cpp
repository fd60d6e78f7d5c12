#include "platform/formats/InputFile.h"

#include <filesystem>
#include <fstream>

namespace VelmAlgorithm {

InputFile::InputFile(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path name = std::filesystem::u8path(path);
    if (path.find('\0') != std::string::npos || !std::filesystem::is_regular_file(name, error))
        return;
    std::ifstream file(name, std::ios::binary | std::ios::ate);
    const std::streamoff size = file.tellg();
    opened_ = file.is_open();
    if (size < 0 || !file.seekg(0))
        return;
    bytes_.reset(new char[static_cast<std::size_t>(size)]); // not cleared: it is about to be filled
    complete_ = file.read(bytes_.get(), size).good();
    size_ = complete_ ? static_cast<std::size_t>(size) : 0;
}

} // namespace VelmAlgorithm
