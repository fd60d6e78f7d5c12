/*
 * Rebuilds a texture atlas from the charts its faces use. Faces that share texture coordinates are
 * joined into charts, whose bounds in pixels are packed into a new layout; then the texels are
 * copied and the coordinates rewritten to match. The mesh is written to only after the layout is
 * accepted and the new image is complete.
 */
#include "platform/texture/AtlasGeneration.h"

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/Progress.h"
#include "platform/data/Result.h"
#include "platform/texture/inner/Packing.h"

#include <algorithm>

namespace VelmAlgorithm {
namespace {

using namespace Texturing;

constexpr int kUnused = -1;
constexpr float kRoundingSlack = 1e-3F; // Beyond this a coordinate means a repeating texture, which has no charts.

bool stays_inside_image(const BaseTriMesh& mesh)
{
    const auto inside = [&](int id) {
        // Measured from the middle of the image: -0.0005 is 0.5005 away and passes, 1.002 is 0.502
        // away and fails.
        return ((mesh.uvCoords[id].array() - 0.5F).abs() <= 0.5F + kRoundingSlack).all();
    };
    return std::all_of(mesh.fTexIds.begin(), mesh.fTexIds.end(),
                       [&](const Eigen::Vector3i& ids) { return std::all_of(ids.begin(), ids.end(), inside); });
}

/// The texture coordinates that hang together by faces.
struct Charts {
    std::vector<int> ofCoordinate; ///< kUnused for one that no face has.
    std::vector<Eigen::AlignedBox2f> bounds;
};

Charts find_charts(const BaseTriMesh& mesh, const Eigen::Vector2i& imageSize)
{
    const std::vector<int> root = joined_by(mesh.fTexIds, mesh.uvCoords.size());
    Charts charts{std::vector<int>(root.size(), kUnused), {}};
    for (const Eigen::Vector3i& ids : mesh.fTexIds) {
        // The entry of the root holds the number for its whole chart. The first face to reach it
        // assigns the next free number, so charts are numbered in the order of the faces.
        int& chart = charts.ofCoordinate[root[ids[0]]];
        if (chart == kUnused) {
            chart = static_cast<int>(charts.bounds.size());
            charts.bounds.emplace_back();
        }
        for (const int id : ids) {
            charts.ofCoordinate[id] = chart;
            charts.bounds[chart].extend(from_uv(mesh.uvCoords[id], imageSize));
        }
    }
    return charts;
}

ColorImage moved_texels(const ColorImage& source, const Layout& layout)
{
    ColorImage image = layout.blank();
    // Charts are written at the same time without locks, which relies on their placements not
    // overlapping.
    for_each_task(layout.placements.size(), [&](int chart) {
        const Placement& placement = layout.placements[chart];
        const Eigen::Vector2i origin = placement.origin.cast<int>();
        for (int column = 0; column < placement.size.x(); ++column)
            for (int row = 0; row < placement.size.y(); ++row)
                image(placement.corner.y() + row, placement.corner.x() + column) =
                    source(std::clamp(origin.y() + row, 0, source.rows() - 1),
                           std::clamp(origin.x() + column, 0, source.cols() - 1));
    });
    return image;
}

void repack(BaseTriMesh& mesh)
{
    const Eigen::Vector2i oldSize(mesh.textureImage.cols(), mesh.textureImage.rows());
    const Charts charts = find_charts(mesh, oldSize);
    const std::optional<Layout> layout = pack_charts(charts.bounds, kMaxAtlasSide);
    // Areas are compared as doubles, because the product of two sides may not fit an int.
    if (!layout || layout->size.cast<double>().prod() >= oldSize.cast<double>().prod())
        return;

    ColorImage image = moved_texels(mesh.textureImage, *layout);
    for (size_t id = 0; id < mesh.uvCoords.size(); ++id)
        if (const int chart = charts.ofCoordinate[id]; chart != kUnused)
            mesh.uvCoords[id] =
                to_uv(layout->placements[chart].to_atlas(from_uv(mesh.uvCoords[id], oldSize)), layout->size);
    mesh.textureImage.pixels.swap(image.pixels);
}

} // namespace

int atlas_generation(BaseTriMesh& mesh, AtlasGenerationOpt /*option*/, const std::function<int(int)>& progress)
{
    if (mesh.faces.empty() || !mesh.textureEnabled || mesh.textureImage.empty())
        return kEmptyData;
    // The order matters: the second check looks up coordinates by the faces' indices, so it may
    // run only once has_uvs() holds.
    if (!mesh.has_uvs() || !stays_inside_image(mesh))
        return kIllegalInput;
    return guarded([&] {
        report(progress, 0);
        // An atlas left as it was counts as success too, and progress still reaches 100.
        repack(mesh);
        report(progress, 100);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
