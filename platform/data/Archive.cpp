/*
 * Turns lists of int into bytes in the machine's own order and back, and reads bytes from borrowed
 * memory. The count goes first, so Read_ex() must start with the reader positioned on it.
 */
#include "platform/data/Archive.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace VelmAlgorithm {

static_assert(sizeof(int) == sizeof(std::int32_t));

bool ReadInternal::BufferCapture::read(void* destination, unsigned long long count)
{
    if (count == 0)
        return true;
    if (!destination)
        return false;
    // seekg() accepts any position; past the end the plain unsigned difference would wrap round to
    // a huge count.
    const unsigned long long remaining = position_ <= length_ ? length_ - position_ : 0;
    if (remaining > 0)
        std::memcpy(destination, data_ + position_, std::min(remaining, count));
    // With 10 bytes, position 8 and a request for 4, two bytes are copied, the position becomes 12
    // and the result is false.
    position_ += count;
    return remaining >= count;
}

void ArchiveItem<std::vector<int>>::Write(WriteAble writer, const std::vector<int>& list)
{
    const auto count = static_cast<std::int32_t>(list.size());
    writer.write(&count, sizeof count);
    if (!list.empty())
        writer.write(list.data(), list.size() * sizeof(int));
}

void ArchiveItem<std::vector<int>>::Read(ReadAble reader, std::vector<int>& list)
{
    Read_ex(std::move(reader), list, {});
}

void ArchiveItem<std::vector<int>>::Read_ex(ReadAble reader, std::vector<int>& list, const ArchiveOptions& options)
{
    list.clear();
    std::int32_t count = 0;
    reader.read(&count, sizeof count);
    if (count < 0) {
        std::puts("wrong item num");
        return;
    }
    // Fills the cleared list with zeros, which stay wherever the reader delivers nothing.
    list.resize(count);

    const auto mode = options.find("get_old_std_vector_mode");
    if (mode != options.end() && mode->second == "true") {
        for (int& element : list)
            reader.read(&element, sizeof element);
    } else if (count > 0) {
        reader.read(list.data(), list.size() * sizeof(int));
    }
}

} // namespace VelmAlgorithm
