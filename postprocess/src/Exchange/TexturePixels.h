#pragma once

#include <cstddef>
#include <cstdint>

namespace VelmPostProcess {

/// A borrowed picture of three bytes a pixel, top row first, stored by row or by column.
struct TexturePixels {
    static constexpr int kPixelBytes = 3;

    static TexturePixels byColumn(const void* data, int width, int height);
    static TexturePixels byRow(const void* data, int width, int height);

    std::int64_t rowBytes() const { return std::int64_t{width} * kPixelBytes; }
    std::int64_t bytes() const { return rowBytes() * height; }

    /// Copies `count` rows as viewers want them: the bottom row is row 0, a row's pixels follow each other, and each
    /// has its bytes reversed. `target` takes count * rowBytes().
    void copyForDisplay(int firstRow, int count, unsigned char* target) const;

    const unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t rowStep = 0; ///< Bytes from a pixel to the one below it.
    std::ptrdiff_t columnStep = 0;
};

} // namespace VelmPostProcess
