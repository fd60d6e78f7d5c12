#include "platform/reconstruction/inner/Reference.h"

#include "platform/data/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace VelmAlgorithm {

namespace {

/// In resolutions: what is always near, and what never is, however coarse the reference.
constexpr float kNear = 2.5F;
constexpr float kFar = 25.0F;
/// In resolutions, the reach of the field itself: how far the surface goes on beyond points that no mesh holds, and
/// how far from the reference a gap may be closed over, where nothing was measured.
constexpr float kFieldReach = 2.0F;

/// A point of a mesh and the ring around it.
constexpr int kRing = 7;

/// Appends the placed faces that are too large for their corners to stand for them, and that the reference spans.
void add_spanned_faces(const Source& source, const PointIndex& reference, float resolution, BaseTriMesh& spanned)
{
    const auto isInReference = [&](const Eigen::Vector3f& corner) {
        return corner.allFinite() && reference.nearest(corner, 1, resolution).count > 0;
    };
    for (const BaseTriFace& face : source.mesh->faces) {
        std::array<Eigen::Vector3f, 3> corners;
        for (int k = 0; k < 3; ++k)
            corners[k] = source.placement.apply(source.mesh->vCoords[face[k]]);
        const auto& [a, b, c] = corners;
        const float longest = std::max({(a - b).norm(), (b - c).norm(), (c - a).norm()});
        if (longest <= kNear * resolution || !std::all_of(corners.begin(), corners.end(), isInReference))
            continue;
        const auto first = static_cast<int>(spanned.vCoords.size());
        spanned.vCoords.insert(spanned.vCoords.end(), corners.begin(), corners.end());
        spanned.faces.emplace_back(first, first + 1, first + 2);
    }
}

} // namespace

std::optional<PointIndex> index_of_reference(const Cloud* reference)
{
    std::vector<Eigen::Vector3f> points;
    if (reference) {
        std::copy_if(reference->vCoords.begin(), reference->vCoords.end(), std::back_inserter(points),
                     [](const Eigen::Vector3f& point) { return std::isfinite(point.squaredNorm()); });
    }
    if (points.empty())
        return std::nullopt;
    return PointIndex(std::move(points));
}

std::optional<PointIndex> index_of_reference(const Cloud* reference, const Sources& meshes, float resolution)
{
    std::optional<PointIndex> index = index_of_reference(reference);
    if (!index)
        return index;
    BaseTriMesh spanned;
    for (const Source& source : meshes)
        add_spanned_faces(source, *index, resolution, spanned);
    if (spanned.faces.empty())
        return index;

    SurfelGrid grid(resolution);
    Source faces(&spanned, {}, &spanned);
    faces.endsAtPoints = false; // loose faces, each with a rim of its own
    add_sources(grid, {faces});
    std::vector<Eigen::Vector3f> points = positions_of(grid.surfels());
    points.insert(points.end(), index->points().begin(), index->points().end());
    return PointIndex(std::move(points));
}

bool is_near(const PointIndex& reference, const Eigen::Vector3f& place, float resolution, Spread spread)
{
    if (spread == Spread::kIgnored)
        return reference.nearest(place, 1, kFieldReach * resolution).count > 0;
    const PointIndex::Neighbours nearest = reference.nearest(place, 1, kFar * resolution);
    if (nearest.count == 0)
        return false;
    if (std::sqrt(nearest.squaredDistances[0]) <= kNear * resolution)
        return true;
    const PointIndex::Neighbours ring = reference.nearest(reference.points()[nearest.indices[0]], kRing);
    return nearest.squaredDistances[0] <= ring.squaredDistances[ring.count - 1];
}

std::vector<std::uint8_t> faces_away_from(const PointIndex& reference, const PointIndex* details,
                                          const PointIndex* unheld, const BaseTriMesh& mesh, float resolution)
{
    std::vector<std::uint8_t> vertexAway(mesh.vCoords.size());
    for_each_index(vertexAway.size(), [&](int v) {
        const Eigen::Vector3f& place = mesh.vCoords[v];
        const Spread spread = is_unmeasured(mesh.vFlags[v]) ? Spread::kIgnored : Spread::kHeeded;
        vertexAway[v] = !is_near(reference, place, resolution, spread) &&
                        !(details && is_near(*details, place, resolution, spread)) &&
                        !(unheld && unheld->nearest(place, 1, kFieldReach * resolution).count > 0);
    });
    std::vector<std::uint8_t> away(mesh.faces.size());
    for_each_index(away.size(), [&](int f) {
        away[f] = vertexAway[mesh.faces[f][0]] | vertexAway[mesh.faces[f][1]] | vertexAway[mesh.faces[f][2]];
    });
    return away;
}

} // namespace VelmAlgorithm
