#pragma once

#include "platform/data/Image.h"

#include <Eigen/Geometry>

#include <optional>
#include <vector>

namespace VelmAlgorithm::Texturing {

inline constexpr int kMaxAtlasSide = 8192;

/// Texels around a chart that go on as its source does, so that filtering does not mix in another chart.
inline constexpr int kGutter = 4;

/// Where a chart lies in the atlas. Positions are (column, row), with the centres of pixels and texels at whole
/// numbers.
struct Placement {
    Eigen::Vector2i corner; ///< The first texel, gutter included.
    Eigen::Vector2i size;
    Eigen::Vector2f origin; ///< The source position that the first texel shows.
    float scale = 1;        ///< Texels a source pixel. At 1, texels are source pixels exactly.

    Eigen::Vector2f to_atlas(const Eigen::Vector2f& source) const
    {
        return corner.cast<float>() + (source - origin) * scale;
    }
};

struct Layout {
    Eigen::Vector2i size;
    std::vector<Placement> placements;

    /// An image of this size in a plain grey.
    ColorImage blank() const;
};

/// Packs charts, given by their bounds in source pixels, into a roughly square image of at most `maxSide` a side.
std::optional<Layout> pack_charts(const std::vector<Eigen::AlignedBox2f>& bounds, int maxSide, float scale = 1,
                                  int gutter = kGutter);

/// The same at the largest scale up to 1 that fits. Fails only when there are too many charts at any scale.
std::optional<Layout> pack_charts_to_fit(const std::vector<Eigen::AlignedBox2f>& bounds, int maxSide);

/// Between positions in an image of `size` columns and rows and texture coordinates.
inline Eigen::Vector2f to_uv(const Eigen::Vector2f& at, const Eigen::Vector2i& size)
{
    const Eigen::Array2f share = (at.array() + 0.5F) / size.array().cast<float>();
    return {share.x(), 1 - share.y()};
}
inline Eigen::Vector2f from_uv(const Eigen::Vector2f& uv, const Eigen::Vector2i& size)
{
    return Eigen::Array2f(uv.x(), 1 - uv.y()) * size.array().cast<float>() - 0.5F;
}

} // namespace VelmAlgorithm::Texturing
