#include "platform/mesh/PointDistance.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/MeshLists.h"

#include <array>
#include <cmath>
#include <limits>

namespace VelmAlgorithm {

namespace {

constexpr size_t kEdgeSamples = 30000;
constexpr size_t kNeighbours = 2;

/// The i-th of `samples` indices spread over `count`. The golden ratio keeps them out of step with any scan pattern.
size_t sample_index(size_t i, size_t samples, size_t count)
{
    constexpr double kGoldenFraction = 0.6180339887498949;
    const double fraction = std::fmod(static_cast<double>(i) * kGoldenFraction, 1.0);
    return samples == count ? i : static_cast<size_t>(fraction * static_cast<double>(count));
}

/// Takes the median of the positive, finite lengths.
int take_median(std::vector<float> lengths, float& median)
{
    const auto useless = [](float length) { return !(length > 0 && std::isfinite(length)); };
    lengths.erase(std::remove_if(lengths.begin(), lengths.end(), useless), lengths.end());
    if (lengths.empty())
        return kEmptyData;
    const auto middle = lengths.begin() + static_cast<ptrdiff_t>(lengths.size() / 2);
    std::nth_element(lengths.begin(), middle, lengths.end());
    median = *middle;
    return kSuccess;
}

/// The mean distance from `centre` to the nearest points that lie elsewhere; 0 without any. For so few centres, looking
/// at every point is quicker than building a search tree.
float neighbour_distance(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector3f& centre)
{
    std::array<float, kNeighbours> nearest{};
    nearest.fill(std::numeric_limits<float>::infinity());
    for (const Eigen::Vector3f& point : points) {
        const float squared = (point - centre).squaredNorm();
        if (squared < nearest.back() && squared > 0) {
            nearest.back() = squared;
            std::sort(nearest.begin(), nearest.end());
        }
    }
    float sum = 0;
    size_t found = 0;
    for (; found < kNeighbours && std::isfinite(nearest[found]); ++found)
        sum += std::sqrt(nearest[found]);
    return found > 0 ? sum / static_cast<float>(found) : 0;
}

} // namespace

int estimate_point_dis_cloud(const Cloud& cloud, float& distance, size_t samples)
{
    return guarded([&] {
        // A range scan marks its empty cells with points at the origin, or with ones that are not finite.
        std::vector<Eigen::Vector3f> points;
        std::unique_copy(cloud.vCoords.begin(), cloud.vCoords.end(), std::back_inserter(points));
        points.erase(std::remove_if(points.begin(), points.end(), [](const auto& point) { return !point.allFinite(); }),
                     points.end());
        std::vector<float> spacings(std::min(points.size(), samples));
        for_each_task(spacings.size(), [&](size_t i) {
            spacings[i] = neighbour_distance(points, points[sample_index(i, spacings.size(), points.size())]);
        });
        return take_median(std::move(spacings), distance);
    });
}

int estimate_point_dis_mesh(const BaseTriMesh& mesh, float& distance)
{
    if (mesh.faces.empty())
        return estimate_point_dis_cloud(mesh, distance);
    if (!has_valid_indices(mesh))
        return kIllegalInput;
    return guarded([&] {
        const size_t halfedges = 3 * mesh.faces.size();
        std::vector<float> lengths(std::min(halfedges, kEdgeSamples));
        for (size_t i = 0; i < lengths.size(); ++i) {
            const int edge = static_cast<int>(sample_index(i, lengths.size(), halfedges));
            lengths[i] = (mesh.vCoords[target_of(mesh.faces, edge)] - mesh.vCoords[origin_of(mesh.faces, edge)]).norm();
        }
        return take_median(std::move(lengths), distance);
    });
}

} // namespace VelmAlgorithm
