#include "platform/formats/InputFile.h"

#include <filesystem>
#include <fstream>

namespace VelmAlgorithm {

std::ifstream open_regular_file(const std::string& path, std::size_t& size)
{
    std::error_code error;
    const std::filesystem::path name = std::filesystem::u8path(path);
    std::ifstream file;
    if (path.find('\0') == std::string::npos && std::filesystem::is_regular_file(name, error))
        file.open(name, std::ios::binary);
    size = file.is_open() ? static_cast<std::size_t>(std::filesystem::file_size(name, error)) : 0;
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
    complete_ = opened_ && file.read(bytes_.get(), static_cast<std::streamsize>(size)).good();
    size_ = complete_ ? size : 0;
}

} // namespace VelmAlgorithm
