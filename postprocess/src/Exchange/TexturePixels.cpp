#include "Exchange/TexturePixels.h"

#include "platform/data/Parallel.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace VelmPostProcess {
namespace {

constexpr int kTileSide = 64;
constexpr int kTileLineBytes = kTileSide * TexturePixels::kPixelBytes;

/// Copies `lines` runs of `pixels` pixels, which lie `step` bytes apart.
void fillTile(unsigned char* tile, const unsigned char* from, std::ptrdiff_t step, int lines, int pixels)
{
    for (int line = 0; line < lines; ++line, from += step, tile += kTileLineBytes) {
        if (pixels == kTileSide) // a known length is copied without a call
            std::memcpy(tile, from, kTileLineBytes);
        else
            std::memcpy(tile, from, std::size_t(pixels) * TexturePixels::kPixelBytes);
    }
}

/// Lines up one or more pixels that lie `step` bytes apart, each with its bytes reversed. They move as words, so a byte
/// must follow each at the source.
void copyReversed(const unsigned char* from, std::ptrdiff_t step, int pixels, unsigned char* to)
{
    for (int i = 1; i < pixels; ++i, from += step, to += TexturePixels::kPixelBytes)
        qToLittleEndian<quint32>(qFromBigEndian<quint32>(from) >> 8, to);
    std::reverse_copy(from, from + TexturePixels::kPixelBytes, to);
}

/// The rows of copyForDisplay() in a range of columns, tile by tile: along a whole row of a picture stored by column,
/// every pixel would miss the cache.
void copyColumns(const TexturePixels& picture, int firstRow, int count, int firstColumn, int endColumn,
                 unsigned char* target)
{
    std::array<unsigned char, kTileSide * kTileLineBytes + 1> tile{};
    const bool byColumn = picture.rowStep == TexturePixels::kPixelBytes;
    const std::ptrdiff_t down = byColumn ? TexturePixels::kPixelBytes : kTileLineBytes;
    const std::ptrdiff_t across = byColumn ? kTileLineBytes : TexturePixels::kPixelBytes;
    for (int row = 0; row < count; row += kTileSide) {
        const int rows = std::min(kTileSide, count - row);
        const unsigned char* top = picture.data + (picture.height - firstRow - row - rows) * picture.rowStep;
        for (int column = firstColumn; column < endColumn; column += kTileSide) {
            const int columns = std::min(kTileSide, endColumn - column);
            const unsigned char* corner = top + column * picture.columnStep;
            if (byColumn)
                fillTile(tile.data(), corner, picture.columnStep, columns, rows);
            else
                fillTile(tile.data(), corner, picture.rowStep, rows, columns);

            unsigned char* to = target + row * picture.rowBytes() + std::ptrdiff_t{column} * TexturePixels::kPixelBytes;
            for (int i = rows - 1; i >= 0; --i, to += picture.rowBytes())
                copyReversed(tile.data() + i * down, across, columns, to);
        }
    }
}

} // namespace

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
    constexpr int kColumnsOfATask = 1024;
    // Not OpenCV's loop: that keeps a record for every thread that has ever run it, and each request has a new one.
    VelmAlgorithm::for_each_task((width + kColumnsOfATask - 1) / kColumnsOfATask, [&](int task) {
        const int first = task * kColumnsOfATask;
        copyColumns(*this, firstRow, count, first, std::min(first + kColumnsOfATask, width), target);
    });
}

} // namespace VelmPostProcess
