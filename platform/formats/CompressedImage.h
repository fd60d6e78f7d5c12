#pragma once

#include "platform/data/Image.h"
#include "platform/data/VectorRef.h"

#include <cstdint>
#include <vector>

namespace VelmAlgorithm {

/// A photograph as the bytes of a PNG, JPEG or BMP file, to be decoded when it is needed.
class CompressedImage {
public:
    /// The type code of compress() for JPEG. Any other gives a lossless PNG.
    static constexpr int kJpeg = 1;

    /// Copies the encoded bytes.
    void set_data(const VectorRef<unsigned char>& bytes) { bytes_.assign(bytes.begin(), bytes.end()); }
    void set_data(std::vector<std::uint8_t> bytes) { bytes_ = std::move(bytes); }

    /// Encodes `width` x `height` pixels of blue, green and red, top first. They lie column by column, as in an Image,
    /// unless `byRow`. `quality` is 0 to 100, `flags` is carried, and `channels` must be 3.
    /// Returns 0; or 2, 3 or 7, with the image left empty.
    int compress(const unsigned char* pixels, bool byRow, int width, int height, double quality, int type, int flags,
                 int channels);

    /// Returns 0; or 13 when empty, 2 when damaged, or 7, with `image` unchanged.
    int uncompress(ColorImage& image) const;

    /// The size that the header states, without decoding; 0 when there is none.
    int width() const;
    int height() const;

    bool empty() const { return bytes_.empty(); }
    const std::vector<std::uint8_t>& data() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace VelmAlgorithm
