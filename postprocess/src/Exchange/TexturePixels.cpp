#include "Exchange/TexturePixels.h"

#include <algorithm>

namespace VelmPostProcess {

TexturePixels TexturePixels::byColumn(const void* data, int width, int height)
{
    return {static_cast<const unsigned char*>(data), width, height, kPixelBytes, std::ptrdiff_t{height} * kPixelBytes};
}

TexturePixels TexturePixels::byRow(const void* data, int width, int height)
{
    return {static_cast<const unsigned char*>(data), width, height, std::ptrdiff_t{width} * kPixelBytes, kPixelBytes};
}

void TexturePixels::copyForDisplay(int firstRow, int count, unsigned char* target) const
{
    // In narrow strips: along a whole row of a picture stored by column, every pixel would miss the cache.
    constexpr int kStripColumns = 8;
    const std::ptrdiff_t step = columnStep;
    for (int column = 0; column < width; column += kStripColumns) {
        const int columns = std::min(kStripColumns, width - column);
        for (int row = 0; row < count; ++row) {
            const unsigned char* from = data + (height - 1 - firstRow - row) * rowStep + column * step;
            unsigned char* to = target + row * rowBytes() + std::ptrdiff_t{column} * kPixelBytes;
            for (int i = 0; i < columns; ++i, to += kPixelBytes) {
                const unsigned char* pixel = from + i * step;
                to[0] = pixel[2];
                to[1] = pixel[1];
                to[2] = pixel[0];
            }
        }
    }
}

} // namespace VelmPostProcess
