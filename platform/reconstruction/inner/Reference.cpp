#include "platform/reconstruction/inner/Reference.h"

#include "platform/mesh/inner/Parallel.h"

#include <cmath>

namespace VelmAlgorithm {

namespace {

/// In resolutions: what is always near, and what never is, however coarse the reference.
constexpr float kNear = 2.5F;
constexpr float kFar = 25.0F;

/// A point of a mesh and the ring around it.
constexpr int kRing = 7;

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

bool is_near(const PointIndex& reference, const Eigen::Vector3f& place, float resolution)
{
    const PointIndex::Neighbours nearest = reference.nearest(place, 1, kFar * resolution);
    if (nearest.count == 0)
        return false;
    if (std::sqrt(nearest.squaredDistances[0]) <= kNear * resolution)
        return true;
    const PointIndex::Neighbours ring = reference.nearest(reference.points()[nearest.indices[0]], kRing);
    return nearest.squaredDistances[0] <= ring.squaredDistances[ring.count - 1];
}

std::vector<std::uint8_t> faces_away_from(const PointIndex& reference, const BaseTriMesh& mesh, float resolution)
{
    std::vector<std::uint8_t> vertexAway(mesh.vCoords.size());
    for_each_index(vertexAway.size(), [&](int v) { vertexAway[v] = !is_near(reference, mesh.vCoords[v], resolution); });
    std::vector<std::uint8_t> away(mesh.faces.size());
    for_each_index(away.size(), [&](int f) {
        away[f] = vertexAway[mesh.faces[f][0]] | vertexAway[mesh.faces[f][1]] | vertexAway[mesh.faces[f][2]];
    });
    return away;
}

} // namespace VelmAlgorithm
