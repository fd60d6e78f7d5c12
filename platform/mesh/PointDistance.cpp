#include "platform/mesh/PointDistance.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/MeshLists.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

namespace VelmAlgorithm {

namespace {

constexpr size_t kEdgeSamples = 30000;
constexpr size_t kNeighbours = 2;
/// Fewer points than this sample a surface too thinly to be a scanner's grid: their nearest others lie as far off as
/// the parts of the object do, and a mesh as coarse as their spacing could not hold its shape. A scan has thousands.
constexpr size_t kPitchPoints = 100;

/// The i-th of `samples` indices spread over `count`. The golden ratio keeps them out of step with any scan pattern.
size_t sample_index(size_t i, size_t samples, size_t count)
{
    constexpr double kGoldenFraction = 0.6180339887498949;
    const double fraction = std::fmod(static_cast<double>(i) * kGoldenFraction, 1.0);
    return samples == count ? i : static_cast<size_t>(fraction * static_cast<double>(count));
}

/// Whether `count` of the points lie apart; it stops as soon as they are found.
bool has_distinct(const std::vector<Eigen::Vector3f>& points, size_t count)
{
    std::vector<Eigen::Vector3f> found;
    for (const Eigen::Vector3f& point : points) {
        if (std::find(found.begin(), found.end(), point) == found.end())
            found.push_back(point);
        if (found.size() == count)
            return true;
    }
    return false;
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

/// The points in cubes of a grid, a few points to a cube, so that a search around a centre looks at the few cubes near
/// it, nearest first, instead of at every point.
class PointGrid {
public:
    explicit PointGrid(std::vector<Eigen::Vector3f> points) : sorted_(std::move(points))
    {
        Eigen::AlignedBox3f box;
        for (const Eigen::Vector3f& point : sorted_)
            box.extend(point);
        low_ = box.min();
        const float longest = box.sizes().maxCoeff();
        cells_.setOnes();
        if (std::isfinite(longest) && longest > 0) {
            side_ = longest / std::cbrt(static_cast<float>(sorted_.size()) / kPointsPerCube);
            for (int axis = 0; axis < 3; ++axis)
                cells_[axis] = std::clamp(static_cast<int>(box.sizes()[axis] / side_) + 1, 1, kMostCells);
        }
        fill();
    }

    /// The mean distance from `centre` to the nearest points that lie elsewhere, or 0 without any. The squared
    /// distances are summed as Eigen sums a squared norm, so that they are those of a pass over all the points.
    float neighbourDistance(const Eigen::Vector3f& centre) const
    {
        std::array<float, kNeighbours> nearest{};
        nearest.fill(std::numeric_limits<float>::infinity());
        const Eigen::Array3i middle = cellOf(centre);
        const int widest = cells_.maxCoeff();
        for (int ring = 0; ring <= widest; ++ring) {
            forEachCellOfRing(middle, ring, [&](std::size_t cell) {
                for (std::uint32_t k = starts_[cell]; k < starts_[cell + 1]; ++k) {
                    const float x = sorted_[k].x() - centre.x();
                    const float y = sorted_[k].y() - centre.y();
                    const float z = sorted_[k].z() - centre.z();
                    const float squared = x * x + (y * y + z * z);
                    if (squared < nearest.back() && squared > 0) {
                        nearest.back() = squared;
                        std::sort(nearest.begin(), nearest.end());
                    }
                }
            });
            // Points beyond the cubes searched lie further than the ring, less the rounding of the cubes they fell in.
            const float reach = kSafeReach * static_cast<float>(ring) * side_;
            if (nearest.back() < reach * reach)
                break;
        }
        float sum = 0;
        std::size_t found = 0;
        for (; found < kNeighbours && std::isfinite(nearest[found]); ++found)
            sum += std::sqrt(nearest[found]);
        return found > 0 ? sum / static_cast<float>(found) : 0;
    }

private:
    /// Along each axis; more would not help points that lie in so few.
    static constexpr int kMostCells = 1 << 10;
    /// Of a cloud that fills its box; one on a surface has more in the cubes that it crosses.
    static constexpr float kPointsPerCube = 8;
    static constexpr float kSafeReach = 0.99F;

    Eigen::Array3i cellOf(const Eigen::Vector3f& point) const
    {
        Eigen::Array3i cell;
        for (int axis = 0; axis < 3; ++axis) {
            const float at = (point[axis] - low_[axis]) / side_;
            const int last = cells_[axis] - 1;
            cell[axis] = !(at > 0) ? 0 : at < static_cast<float>(last) ? static_cast<int>(at) : last;
        }
        return cell;
    }

    std::size_t indexOf(const Eigen::Array3i& cell) const
    {
        return (static_cast<std::size_t>(cell.z()) * cells_.y() + cell.y()) * cells_.x() + cell.x();
    }

    /// Puts the points in the order of their cubes where they are, which takes one more number a point.
    void fill()
    {
        std::vector<std::uint32_t> cellOfPoint(sorted_.size());
        starts_.assign(static_cast<std::size_t>(cells_.prod()) + 1, 0);
        for (std::size_t i = 0; i < sorted_.size(); ++i) {
            cellOfPoint[i] = static_cast<std::uint32_t>(indexOf(cellOf(sorted_[i])));
            ++starts_[cellOfPoint[i] + 1];
        }
        std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
        std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
        for (std::uint32_t cell = 0; cell < next.size(); ++cell) {
            while (next[cell] < starts_[cell + 1]) {
                const std::uint32_t k = next[cell];
                if (cellOfPoint[k] == cell) {
                    ++next[cell];
                    continue;
                }
                const std::uint32_t home = next[cellOfPoint[k]]++;
                std::swap(sorted_[k], sorted_[home]);
                std::swap(cellOfPoint[k], cellOfPoint[home]);
            }
        }
    }

    /// The cubes of the grid whose furthest step along an axis from `middle` is `ring`.
    template <typename Visit>
    void forEachCellOfRing(const Eigen::Array3i& middle, int ring, const Visit& visit) const
    {
        const Eigen::Array3i low = (middle - ring).max(0);
        const Eigen::Array3i high = (middle + ring).min(cells_ - 1);
        for (int z = low.z(); z <= high.z(); ++z) {
            for (int y = low.y(); y <= high.y(); ++y) {
                if (std::abs(z - middle.z()) == ring || std::abs(y - middle.y()) == ring) {
                    for (int x = low.x(); x <= high.x(); ++x)
                        visit(indexOf({x, y, z}));
                    continue;
                }
                for (const int x : {middle.x() - ring, middle.x() + ring}) {
                    if (x >= 0 && x < cells_.x())
                        visit(indexOf({x, y, z}));
                }
            }
        }
    }

    std::vector<Eigen::Vector3f> sorted_; ///< Cube by cube.
    std::vector<std::uint32_t> starts_;   ///< Of each cube's points in `sorted_`, and the end.
    Eigen::Vector3f low_;
    float side_ = std::numeric_limits<float>::infinity(); ///< Of a cube, in millimetres: all in one when infinite.
    Eigen::Array3i cells_;
};

} // namespace

int estimate_point_dis_cloud(const Cloud& cloud, float& distance, size_t samples)
{
    return guarded([&]() -> int {
        // A range scan marks its empty cells with points at the origin, or with ones that are not finite.
        std::vector<Eigen::Vector3f> points;
        std::unique_copy(cloud.vCoords.begin(), cloud.vCoords.end(), std::back_inserter(points));
        points.erase(std::remove_if(points.begin(), points.end(), [](const auto& point) { return !point.allFinite(); }),
                     points.end());
        if (!has_distinct(points, kPitchPoints))
            return kEmptyData;
        std::vector<float> spacings(std::min(points.size(), samples));
        std::vector<Eigen::Vector3f> centres(spacings.size());
        for (size_t i = 0; i < centres.size(); ++i)
            centres[i] = points[sample_index(i, spacings.size(), points.size())];
        if (!centres.empty()) {
            const PointGrid grid(std::move(points));
            for_each_index(centres.size(), [&](int i) { spacings[i] = grid.neighbourDistance(centres[i]); });
        }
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
