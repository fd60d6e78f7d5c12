#include "platform/mesh/PointDistance.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/MeshLists.h"

#include <array>
#include <cmath>
#include <cstdint>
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

/// Centres whose nearest points one pass over all the points finds together, in a loop that takes several at once.
constexpr size_t kCentresAtOnce = 8;

/// The mean distance from each of at most kCentresAtOnce centres to the nearest points that lie elsewhere, or 0 without
/// any, into `distances`. For so few centres, looking at every point is quicker than building a search tree.
void neighbour_distances(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector3f* centres, size_t count,
                         float* distances)
{
    std::array<float, kCentresAtOnce> xs{};
    std::array<float, kCentresAtOnce> ys{};
    std::array<float, kCentresAtOnce> zs{};
    std::array<std::array<float, kNeighbours>, kCentresAtOnce> nearest{};
    // The furthest of the nearest kept for each centre; a place left empty takes nothing.
    std::array<float, kCentresAtOnce> furthest{};
    furthest.fill(-1);
    for (size_t c = 0; c < count; ++c) {
        xs[c] = centres[c].x();
        ys[c] = centres[c].y();
        zs[c] = centres[c].z();
        nearest[c].fill(std::numeric_limits<float>::infinity());
        furthest[c] = nearest[c].back();
    }
    for (const Eigen::Vector3f& point : points) {
        std::array<float, kCentresAtOnce> squared{};
        std::int32_t isNearer = 0;
        for (size_t c = 0; c < kCentresAtOnce; ++c) {
            const float x = point.x() - xs[c];
            const float y = point.y() - ys[c];
            const float z = point.z() - zs[c];
            squared[c] = x * x + (y * y + z * z); // as Eigen sums a squared norm
            isNearer |= static_cast<std::int32_t>(squared[c] < furthest[c]) & static_cast<std::int32_t>(squared[c] > 0);
        }
        if (isNearer == 0)
            continue;
        for (size_t c = 0; c < count; ++c) {
            if (squared[c] < nearest[c].back() && squared[c] > 0) {
                nearest[c].back() = squared[c];
                std::sort(nearest[c].begin(), nearest[c].end());
                furthest[c] = nearest[c].back();
            }
        }
    }
    for (size_t c = 0; c < count; ++c) {
        float sum = 0;
        size_t found = 0;
        for (; found < kNeighbours && std::isfinite(nearest[c][found]); ++found)
            sum += std::sqrt(nearest[c][found]);
        distances[c] = found > 0 ? sum / static_cast<float>(found) : 0;
    }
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
        std::vector<Eigen::Vector3f> centres(spacings.size());
        for (size_t i = 0; i < centres.size(); ++i)
            centres[i] = points[sample_index(i, spacings.size(), points.size())];
        for_each_task((spacings.size() + kCentresAtOnce - 1) / kCentresAtOnce, [&](size_t group) {
            const size_t first = group * kCentresAtOnce;
            neighbour_distances(points, centres.data() + first, std::min(kCentresAtOnce, centres.size() - first),
                                spacings.data() + first);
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
