#pragma once

#include "platform/data/Parallel.h"
#include "platform/texture/inner/Labelling.h"
#include "platform/texture/inner/Packing.h"

namespace VelmAlgorithm::Texturing {

/// The texture in the making. Each patch of faces is one chart: its projection into its view or, where there is none,
/// along its axis. A node is a vertex within one chart, and becomes one texture coordinate.
struct Atlas {
    /// Lays the charts out in a blank image. Throws std::length_error when there are too many for `maxSide`.
    Atlas(const Surface& surface, const std::vector<View>& views, const std::vector<int>& faceLabels, int maxSide);

    Patches charts;
    std::vector<int> labels; ///< For each chart.
    Layout layout;
    std::vector<Eigen::Vector3i> faceNodes;
    std::vector<Eigen::Vector2f> nodes; ///< Column and row in `image`.
    ColorImage image;

    const Eigen::Vector2f& position(int face, int corner) const { return nodes[faceNodes[face][corner]]; }

    /// Calls `change(texel, its position from the chart's corner)` all over a chart's rectangle, on several threads.
    template <class Change>
    void for_each_texel(int chart, const Change& change)
    {
        const Placement& placement = layout.placements[chart];
        for_each_task(placement.size.x(), [&](int column) {
            for (int row = 0; row < placement.size.y(); ++row)
                change(image(placement.corner.y() + row, placement.corner.x() + column),
                       Eigen::Vector2f(static_cast<float>(column), static_cast<float>(row)));
        });
    }

    /// Replaces the mesh's texture; if that throws, the mesh is untouched.
    void move_into(BaseTriMesh& mesh) &&;
};

/// Copies the charts that have a view out of their photographs. False when one of those can no longer be decoded.
bool paint_seen_charts(Atlas& atlas, const std::vector<View>& views, const TextureFusionImageDataAcquire& photographs);

/// Makes the two sides of every seam meet in brightness and tint, and leaves the detail alone.
void level_seams(Atlas& atlas, const Surface& surface);

/// Continues the colours of the painted charts, of which there must be one, over the others.
void paint_unseen_charts(Atlas& atlas, const Surface& surface);

} // namespace VelmAlgorithm::Texturing
