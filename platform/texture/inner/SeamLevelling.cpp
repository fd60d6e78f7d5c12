/*
 * Evens out colour steps between neighbouring charts of an atlas. For each painted chart, the
 * colour differences along its seams are sampled into a coarse field, which is then added to its
 * texels. All corrections are computed before any is applied: each reads the neighbours' texels
 * too, so changing the image in between would make the result depend on the order of threads.
 */
#include "platform/texture/inner/Atlas.h"
#include "platform/texture/inner/ColourField.h"

#include <cmath>

namespace VelmAlgorithm::Texturing {
namespace {

using Eigen::Vector2f;

// In texels.
constexpr int kCellSize = 12;       // Differences finer than this are misalignment, which no tint can mend.
constexpr float kSampleSpacing = 3; // Along a seam.

/// A small chart gives way to a large one.
float firmness(const Atlas& atlas, int chart)
{
    // The geometric mean of the two sides, so 100 by 400 texels gives 200.
    return std::sqrt(atlas.layout.placements[chart].size.cast<float>().prod());
}

/// What to add to a chart for it to meet each painted neighbour between their two colours.
ColourField correction_of(const Atlas& atlas, const Surface& surface, int chart)
{
    const Placement& placement = atlas.layout.placements[chart];
    ColourField field(placement.size, kCellSize);
    for (const int face : atlas.charts.faces(chart))
        for (int k = 0; k < 3; ++k) {
            const int otherFace = surface.neighbour(face, k);
            // An edge without a neighbour is treated as lying inside the chart, so the next test
            // skips it.
            const int other = otherFace < 0 ? chart : atlas.charts.of_face(otherFace);
            if (other == chart || !is_seen(atlas.labels[other]))
                continue;
            const int otherK = surface.twin(face, k) % 3;
            const Vector2f from = atlas.position(face, k);
            const Vector2f along = atlas.position(face, (k + 1) % 3) - from;
            // The neighbour runs along the shared edge in the opposite direction. Starting from
            // its far end makes the same t mean the same point of the surface in both charts.
            const Vector2f otherFrom = atlas.position(otherFace, (otherK + 1) % 3);
            const Vector2f otherAlong = atlas.position(otherFace, otherK) - otherFrom;

            // Firmness 200 against 50 moves the small chart by 0.8 of the step and the large one
            // by 0.2. The two shares add up to 1, so together they close the gap.
            const float share = firmness(atlas, other) / (firmness(atlas, other) + firmness(atlas, chart));
            // An edge of 10 texels gets 4 samples, at the middles of equal parts. Even an edge of
            // no length gets one.
            const int steps = 1 + static_cast<int>(along.norm() / kSampleSpacing);
            for (int i = 0; i < steps; ++i) {
                const float t = (static_cast<float>(i) + 0.5F) / static_cast<float>(steps);
                const Vector2f at = from + t * along;
                const Colour step = colour_at(atlas.image, otherFrom + t * otherAlong) - colour_at(atlas.image, at);
                // The field counts positions from the corner of the chart, not of the atlas.
                field.add(at - placement.corner.cast<float>(), share * step);
            }
        }
    field.spread();
    return field;
}

} // namespace

void level_seams(Atlas& atlas, const Surface& surface)
{
    std::vector<std::optional<ColourField>> corrections(atlas.charts.count());
    for_each_task(corrections.size(), [&](int chart) {
        // Charts that no view sees keep an empty correction, and the second pass leaves their
        // texels alone.
        if (is_seen(atlas.labels[chart]))
            corrections[chart] = correction_of(atlas, surface, chart);
    });
    for_each_task(corrections.size(), [&](int chart) {
        if (const auto& correction = corrections[chart])
            atlas.for_each_texel(chart, [&](ColorImage::Pixel& texel, const Vector2f& at) {
                texel = to_pixel(to_colour(texel) + correction->at(at));
            });
    });
}

} // namespace VelmAlgorithm::Texturing
