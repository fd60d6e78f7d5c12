/*
 * Keeps a picture as encoded file bytes and leaves the coding to the ImageFile functions; size and
 * pixels are worked out from the bytes afresh at each call.
 */
#include "platform/formats/CompressedImage.h"

#include "platform/data/Result.h"
#include "platform/formats/ImageFile.h"

#include <cmath>

namespace VelmAlgorithm {

int CompressedImage::compress(const unsigned char* pixels, bool byRow, int width, int height, double quality, int type,
                              int /*flags*/, int channels)
{
    // Cleared before the checks, so a refused call drops the earlier picture too.
    bytes_.clear();
    // The range test is negated so that a NaN quality, which fails both comparisons, is refused.
    if (!pixels || width <= 0 || height <= 0 || channels != 3 || !(quality >= 0 && quality <= 100))
        return kIllegalInput;
    return guarded([&] {
        using Pixels = decltype(ColorImage::pixels);
        const auto* first = reinterpret_cast<const ColorImage::Pixel*>(pixels);
        ColorImage image;
        // With width 3 and height 2, the pixel at index 4 is row 1, column 1 if byRow, otherwise
        // row 0, column 2.
        if (byRow)
            image.pixels = Eigen::Map<const Pixels>(first, width, height).transpose();
        else
            image.pixels = Eigen::Map<const Pixels>(first, height, width);
        if (type != kJpeg)
            return encode_rgb_image(image, ImageFormat::Png, bytes_);
        return encode_jpeg(image, static_cast<int>(std::lround(quality)), bytes_);
    });
}

int CompressedImage::width() const
{
    int rows = 0;
    int columns = 0;
    return decode_image_size(bytes_.data(), bytes_.size(), rows, columns) == kSuccess ? columns : 0;
}

int CompressedImage::height() const
{
    int rows = 0;
    int columns = 0;
    return decode_image_size(bytes_.data(), bytes_.size(), rows, columns) == kSuccess ? rows : 0;
}

int CompressedImage::uncompress(ColorImage& image) const
{
    // Without this test, empty bytes would come back as kIllegalInput.
    return empty() ? kEmptyData : decode_rgb_image(bytes_.data(), bytes_.size(), image);
}

} // namespace VelmAlgorithm
