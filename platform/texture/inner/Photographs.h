#pragma once

#include "platform/texture/inner/View.h"

#include <algorithm>

namespace VelmAlgorithm::Texturing {

/// Blue, green, red, 0..255.
using Colour = Eigen::Array3f;

inline ColorImage::Pixel to_pixel(const Colour& colour)
{
    return (colour.max(0.0F).min(255.0F) + 0.5F).cast<unsigned char>().matrix();
}

inline Colour to_colour(const ColorImage::Pixel& pixel)
{
    return pixel.cast<float>().array();
}

/// Interpolates `cell(row, column)` over a grid whose cells lie at whole numbers and whose edge goes on for ever.
template <class Cell>
Colour bilinear(const Eigen::Vector2f& at, int rows, int columns, const Cell& cell)
{
    const float x = std::clamp(at.x(), 0.0F, static_cast<float>(columns - 1));
    const float y = std::clamp(at.y(), 0.0F, static_cast<float>(rows - 1));
    const int left = static_cast<int>(x);
    const int top = static_cast<int>(y);
    const float across = x - static_cast<float>(left);
    const float down = y - static_cast<float>(top);
    const auto inColumn = [&](int column) -> Colour {
        return (1 - down) * cell(top, column) + down * cell(std::min(top + 1, rows - 1), column);
    };
    return (1 - across) * inColumn(left) + across * inColumn(std::min(left + 1, columns - 1));
}

inline Colour colour_at(const ColorImage& image, const Eigen::Vector2f& at)
{
    return bilinear(at, image.rows(), image.cols(), [&](int row, int column) { return to_colour(image(row, column)); });
}

/// Decodes the photographs of `views[wanted[i]]`, a few at a time, and calls `use(wanted[i], photograph)` on several
/// threads. Returns those of `wanted` that could not be decoded or do not have their view's size.
std::vector<int> with_photographs(const TextureFusionImageDataAcquire& source, const std::vector<View>& views,
                                  const std::vector<int>& wanted,
                                  const std::function<void(int, const ColorImage&)>& use);

} // namespace VelmAlgorithm::Texturing
