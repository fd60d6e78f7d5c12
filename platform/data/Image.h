#pragma once

#include "platform/data/Property.h"

#include <Eigen/Core>

namespace VelmAlgorithm {

/// `pixels`(row, column), stored column by column with the top row first. A colour pixel is blue, green, red.
/// Texture coordinate v = 0 is the last row.
template <int Channels, class T>
class Image {
public:
    using Pixel = Eigen::Matrix<T, Channels, 1>;

    Eigen::Matrix<Pixel, Eigen::Dynamic, Eigen::Dynamic> pixels;
    Property property;

    Image() = default;

    /// The pixels are left unset. A negative size counts as 0; one that memory cannot hold throws std::bad_alloc.
    Image(int rows, int cols) { pixels.resize(rows < 0 ? 0 : rows, cols < 0 ? 0 : cols); }

    int rows() const { return static_cast<int>(pixels.rows()); }
    int cols() const { return static_cast<int>(pixels.cols()); }
    int height() const { return rows(); }
    int width() const { return cols(); }
    bool empty() const { return pixels.size() == 0; }

    Pixel& operator()(int row, int col) { return pixels(row, col); }
    const Pixel& operator()(int row, int col) const { return pixels(row, col); }

    /// All channels of all pixels, without padding: pixel (r, c) starts at Channels * (c * rows() + r).
    T* data() { return reinterpret_cast<T*>(pixels.data()); }
    const T* data() const { return reinterpret_cast<const T*>(pixels.data()); }
    std::size_t byte_count() const { return static_cast<std::size_t>(pixels.size()) * sizeof(Pixel); }
};

using ColorImage = Image<3, unsigned char>;

/// Fills `target`, at the size it has, with `source`: by area when shrinking, bilinear when growing.
/// Returns 0, 13 when either is empty, or 7.
int resize(ColorImage& target, const ColorImage& source);

} // namespace VelmAlgorithm
