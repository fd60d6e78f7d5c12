/*
 * Lays out charts as rectangles in one image with stb_rect_pack. Bounds become sizes in texels at
 * a given scale, with gutters on all sides, and the packer then sets their corners. One function
 * tries a single scale and the other shrinks the scale until an attempt succeeds. Sizes are worked
 * out anew for each scale, since rounding and gutters do not scale along.
 */
#include "platform/texture/inner/Packing.h"

#include <algorithm>
#include <cmath>

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_rect_pack.h>
#pragma GCC diagnostic pop

namespace VelmAlgorithm::Texturing {
namespace {

constexpr unsigned char kBlankGrey = 128;
constexpr int kSideStep = 4;     // Rows of three-byte texels then need no padding on a graphics card.
constexpr double kSlack = 1.1;   // What packing typically adds to the charts' area.
constexpr float kShrink = 0.93F; // From one attempt to the next.
constexpr float kMinScale = 0.01F;

int rounded_up(int side)
{
    return (side + kSideStep - 1) / kSideStep * kSideStep;
}

std::vector<Placement> sized(const std::vector<Eigen::AlignedBox2f>& bounds, float scale, int gutter)
{
    std::vector<Placement> placements;
    placements.reserve(bounds.size());
    for (const Eigen::AlignedBox2f& box : bounds) {
        const Eigen::Array2f first = box.min().array().floor();
        // Bounds from 2.3 to 10.6 at scale 1 with a gutter of 4 start at 2 and take ceil(8.6) + 1
        // + 8 = 18 texels. The 1 is there because texel centres lie at whole numbers, so spanning
        // 9 steps takes 10 texels. The origin moves back by the gutter, to -2.
        const Eigen::Array2i size = ((box.max().array() - first) * scale).ceil().cast<int>() + 1 + 2 * gutter;
        placements.push_back({Eigen::Vector2i::Zero(), size, first - static_cast<float>(gutter) / scale, scale});
    }
    return placements;
}

/// Sets the corners and returns the height used, or nothing when `maxHeight` is too little.
std::optional<int> place(std::vector<Placement>& placements, int width, int maxHeight)
{
    std::vector<stbrp_rect> rectangles(placements.size());
    for (size_t i = 0; i < placements.size(); ++i) {
        rectangles[i].w = placements[i].size.x();
        rectangles[i].h = placements[i].size.y();
    }
    // With one node for each column the packer need not round widths up.
    std::vector<stbrp_node> nodes(width);
    stbrp_context context;
    stbrp_init_target(&context, width, maxHeight, nodes.data(), width);
    // Fails before any corner is written, so the caller can try the same placements with another
    // width.
    if (!stbrp_pack_rects(&context, rectangles.data(), static_cast<int>(rectangles.size())))
        return std::nullopt;

    int height = 0;
    for (size_t i = 0; i < placements.size(); ++i) {
        placements[i].corner = {rectangles[i].x, rectangles[i].y};
        height = std::max(height, rectangles[i].y + rectangles[i].h);
    }
    return height;
}

} // namespace

ColorImage Layout::blank() const
{
    ColorImage image(size.y(), size.x());
    std::fill_n(image.data(), image.byte_count(), kBlankGrey);
    return image;
}

std::optional<Layout> pack_charts(const std::vector<Eigen::AlignedBox2f>& bounds, int maxSide, float scale, int gutter)
{
    // Rounding down first ensures that a height rounded up later still stays within the limit.
    maxSide -= maxSide % kSideStep;
    std::vector<Placement> placements = sized(bounds, scale, gutter);
    double area = 0;
    int widest = 0;
    for (const Placement& placement : placements) {
        area += placement.size.cast<double>().prod();
        widest = std::max(widest, placement.size.x());
    }
    // Cheap rejection of what cannot fit. A chart that is too tall is left for the packer to
    // refuse.
    if (std::sqrt(area) > maxSide || widest > maxSide)
        return std::nullopt;

    // An area of 10000 gives a side of 104, but a chart 130 wide raises it to 132.
    const int square = std::min(rounded_up(std::max(static_cast<int>(std::sqrt(kSlack * area)), widest)), maxSide);
    // Only the width is held to the square; the height may grow up to the limit before the full
    // width is tried.
    if (const auto height = place(placements, square, maxSide))
        return Layout{{square, rounded_up(*height)}, std::move(placements)};
    if (const auto height = square < maxSide ? place(placements, maxSide, maxSide) : std::nullopt)
        return Layout{{maxSide, rounded_up(*height)}, std::move(placements)};
    return std::nullopt;
}

std::optional<Layout> pack_charts_to_fit(const std::vector<Eigen::AlignedBox2f>& bounds, int maxSide)
{
    // Gutters do not shrink with the scale: where they alone would take half the image, they are made narrow.
    const double gutterArea = static_cast<double>(bounds.size()) * std::pow(2 * kGutter + 2, 2);
    // Each chart counts as 10 by 10 texels here, so at a side of 8192 the gutter drops to 1 from
    // 335545 charts on.
    const int gutter = 2 * gutterArea < std::pow(maxSide, 2) ? kGutter : 1;
    float scale = 1;
    std::optional<Layout> layout = pack_charts(bounds, maxSide, scale, gutter);
    // Gives up after 64 reductions at most, the last attempt being at a scale of about 0.0096.
    while (!layout && scale > kMinScale) {
        scale *= kShrink;
        layout = pack_charts(bounds, maxSide, scale, gutter);
    }
    return layout;
}

} // namespace VelmAlgorithm::Texturing
