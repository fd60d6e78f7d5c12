#include "platform/reconstruction/inner/ScannerFrames.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/data/RangeData.h"
#include "platform/reconstruction/inner/PlaneFit.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <Eigen/LU>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>

namespace VelmAlgorithm {

namespace {

using Points = std::vector<Eigen::Vector3f>;

/// Neighbours whose normals are nearer than this, in cosine, to perpendicular say nothing of their sides.
constexpr float kParallel = 0.5F;

/// A frame with fewer points shows too little to be judged.
constexpr std::size_t kFewestPoints = 64;
/// The points of a frame that its test looks at.
constexpr std::size_t kTestedPoints = 300;
/// A normal faces a place, or away from it, when the cosine to the direction of the place is beyond this.
constexpr float kClearlyFacing = 0.2F;
/// Of the points that clearly face either way, more than this share face the other way than the rest of their part.
constexpr float kMixedShare = 0.05F;
/// On average over a frame's points, the cosine between its normal, turned to face the origin, and the direction from
/// the frame's centre below which its surface does not bulge toward the origin.
constexpr float kSlightBulge = 0.02F;

/// The points of a frame whose ranges its rays are compared with.
constexpr std::size_t kRangedPoints = 20000;
/// The points of the job that a test looks at.
constexpr std::size_t kJobPoints = 20000;
/// Of those, the points that show how far they surround an origin.
constexpr std::size_t kSurroundingPoints = 8000;
/// A point of the job lies in front of a frame's own when it is nearer along the ray by this many point distances, or
/// widths of the cell of directions at that range, whichever is more.
constexpr float kInFront = 5;
/// Of the points of the job that fall among a frame's rays, more than this share lie in front of its own; or of the
/// frame's own points, behind others of its own.
constexpr float kBlockedShare = 0.1F;
/// Fewer than this say nothing.
constexpr std::size_t kFewestCompared = 20;
/// A frame whose points lie further than this, in cosine, from their mean direction cannot be judged by its rays.
constexpr float kWidestView = 0.3F;
/// Cells along each side of the map of all directions around an origin.
constexpr int kDirectionCells = 32;
/// The job's points surround an origin when they cover more than this share of the directions around it.
constexpr float kSurrounded = 0.7F;
/// In radians: the widest that a point is taken to cover of the directions around an origin, and the steps across it.
constexpr float kWidestCover = 0.25F;
constexpr float kCoverStep = 0.05F;

/// The points of a frame that its orientation hands on from part to part of the job.
constexpr std::size_t kLinkedPoints = 8000;
/// Own normals of neighbours more opposite than this, in cosine, are one of them turned round; less, an edge.
constexpr float kTurnedRound = 0.9F;
/// A frame faces one way when its normals' mean is longer than this, a normal faces clearly away from that way when
/// its cosine to it is below the negative of this, and no more than this share of them may do so.
constexpr double kOneView = 0.5;
constexpr float kClearlyAway = 0.3F;
constexpr float kStrays = 0.1F;
/// Neighbours that compare their sides.
constexpr int kNeighbours = 8;
/// In point distances between the samples: how far they may lie apart to compare their sides.
constexpr float kReach = 3;

template <typename Visit>
void for_some(std::size_t count, std::size_t stride, const Visit& visit)
{
    for (std::size_t i = 0; i < count; i += stride)
        visit(i);
}

std::vector<std::size_t> all_usable_points(const Source& frame)
{
    // One frame at a time: the frames of a job are judged side by side.
    const UsablePoints isUsable(frame);
    const std::size_t count = frame.cloud->vCoords.size();
    std::vector<std::size_t> usable(count);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        usable[kept] = i;
        kept += isUsable(i) ? 1 : 0;
    }
    usable.resize(kept);
    return usable;
}

/// At most `most` of the usable points, evenly spread over them, and one in how many that is.
std::pair<std::vector<std::size_t>, std::size_t> spread(const std::vector<std::size_t>& usable, std::size_t most)
{
    if (usable.size() <= most)
        return {usable, 1};
    const std::size_t stride = (usable.size() + most - 1) / most;
    std::vector<std::size_t> some;
    for (std::size_t i = 0; i < usable.size(); i += stride)
        some.push_back(usable[i]);
    return {std::move(some), stride};
}

/// At most `most` of a frame's usable points, evenly spread over them, and one in how many that is.
std::pair<std::vector<std::size_t>, std::size_t> usable_points(const Source& frame, std::size_t most)
{
    return spread(all_usable_points(frame), most);
}

/// Some points of a frame, in its own coordinates, with its own normals when most have one, or fitted ones; each
/// connected part is turned to one side, that of most of its own normals.
struct SidedFrame {
    std::vector<std::size_t> indices;
    Points points;
    SidedNormals sided;
    Points own; ///< Zero where the frame brings none.
    bool hasOwnNormals = false;
    std::size_t stride = 1;
    float spacing = 0; ///< Typical of the frame's points, not of the samples.
};

/// Samples whose nearest neighbours measure the spacing.
constexpr std::size_t kSpacingSamples = 101;

/// Of the points `chosen`, with one in how many of the usable points they are. Where `opposite` is positive, own
/// normals that point apart without being nearly opposite, beyond it in cosine, are the faces of an edge; where
/// `byShape`, only where the points show one, as sided_normals() tells it.
SidedFrame sided_frame(const Source& frame, std::pair<std::vector<std::size_t>, std::size_t> chosen, float opposite = 0,
                       bool byShape = false)
{
    const Cloud& cloud = *frame.cloud;
    SidedFrame result;
    std::tie(result.indices, result.stride) = std::move(chosen);
    Points& own = result.own;
    own.assign(result.indices.size(), Eigen::Vector3f::Zero());
    std::size_t directions = 0;
    for (std::size_t k = 0; k < result.indices.size(); ++k) {
        result.points.push_back(cloud.vCoords[result.indices[k]]);
        if (cloud.has_normals() && std::isnormal(cloud.vNrvs[result.indices[k]].squaredNorm())) {
            own[k] = cloud.vNrvs[result.indices[k]].normalized();
            ++directions;
        }
    }
    result.hasOwnNormals = 2 * directions > result.indices.size();
    if (!result.hasOwnNormals)
        std::fill(own.begin(), own.end(), Eigen::Vector3f::Zero());
    const PointIndex index(result.points);
    std::vector<float> gaps;
    for_some(result.points.size(), result.points.size() / kSpacingSamples + 1, [&](std::size_t k) {
        const PointIndex::Neighbours near = index.nearest(result.points[k], 2);
        if (near.count == 2 && near.squaredDistances[1] > 0)
            gaps.push_back(std::sqrt(near.squaredDistances[1]));
    });
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
        result.spacing = gaps[gaps.size() / 2] / std::sqrt(static_cast<float>(result.stride));
    }
    result.sided = sided_normals(index, own, kParallel, opposite, byShape);
    if (!result.hasOwnNormals)
        own.clear();
    if (result.hasOwnNormals) {
        std::vector<double> agreement(result.sided.partCount, 0.0);
        for (std::size_t k = 0; k < own.size(); ++k)
            agreement[result.sided.parts[k]] += own[k].dot(result.sided.normals[k]);
        for (std::size_t k = 0; k < own.size(); ++k) {
            if (agreement[result.sided.parts[k]] < 0)
                result.sided.normals[k] = -result.sided.normals[k];
        }
    }
    return result;
}

SidedFrame sided_frame(const Source& frame, std::size_t most, float opposite = 0)
{
    return sided_frame(frame, usable_points(frame, most), opposite);
}

/// Whether parts of the frame's surface face its origin while others face away. Parts turned to agree with the frame's
/// own normals are sided alike and are weighed together; fitted ones, each to a side of its own, are weighed apart.
bool faces_both_ways(const SidedFrame& frame)
{
    std::vector<std::array<std::size_t, 2>> counts(frame.hasOwnNormals ? 1 : frame.sided.partCount, {0, 0});
    for (std::size_t k = 0; k < frame.points.size(); ++k) {
        const float facing = frame.sided.normals[k].dot(-frame.points[k].normalized());
        if (std::abs(facing) > kClearlyFacing)
            ++counts[frame.hasOwnNormals ? 0 : frame.sided.parts[k]][facing > 0 ? 0 : 1];
    }
    std::size_t clear = 0;
    std::size_t other = 0;
    for (const auto& count : counts) {
        clear += count[0] + count[1];
        other += std::min(count[0], count[1]);
    }
    return static_cast<float>(other) > kMixedShare * static_cast<float>(clear);
}

/// How far the frame's surface, with its normals turned to face the origin, faces away from its own centre: a cosine,
/// on average over its points, above 0 where the surface bulges toward the origin and below where it bows away.
float bulge_toward_origin(const SidedFrame& frame)
{
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3f& point : frame.points)
        centre += point.cast<double>();
    centre /= static_cast<double>(std::max<std::size_t>(1, frame.points.size()));
    double sum = 0;
    for (std::size_t k = 0; k < frame.points.size(); ++k) {
        const Eigen::Vector3d offset = frame.points[k].cast<double>() - centre;
        Eigen::Vector3d normal = frame.sided.normals[k].cast<double>();
        if (normal.dot(frame.points[k].cast<double>()) > 0)
            normal = -normal;
        if (offset.norm() > 0)
            sum += normal.dot(offset.normalized());
    }
    return static_cast<float>(sum / static_cast<double>(std::max<std::size_t>(1, frame.points.size())));
}

/// Of a frame's own normals, how many clearly face its origin or away from it, and how many of those face away.
struct ClearFacing {
    std::size_t clear = 0;
    std::size_t away = 0;
};

ClearFacing clear_facing(const SidedFrame& frame)
{
    ClearFacing counts;
    for (std::size_t k = 0; k < frame.points.size(); ++k) {
        const float facing = frame.own[k].dot(frame.points[k].normalized());
        if (std::abs(facing) > kClearlyFacing) {
            ++counts.clear;
            counts.away += facing > 0 ? 1 : 0;
        }
    }
    return counts;
}

/// Whether the frame's own normals, nearly all that clearly face its origin or away from it, face away, while its
/// surface does not bulge toward it: a scanner sees the front of what it meets, and the outside of a part bulges
/// toward it. Normals fitted to face the origin say nothing. A file may turn a frame's normals inward, and a surface
/// seen from its scanner may be flat or hollow, so this alone does not tell.
bool is_seen_from_behind(const SidedFrame& frame)
{
    if (!frame.hasOwnNormals)
        return false;
    const ClearFacing facing = clear_facing(frame);
    const std::size_t clear = facing.clear;
    const std::size_t toward = facing.clear - facing.away;
    return clear >= kFewestPoints && static_cast<float>(toward) <= kMixedShare * static_cast<float>(clear) &&
           bulge_toward_origin(frame) < kSlightBulge;
}

/// The pairs of cells in the grid of a frame whose angles from its origin are compared, along each of its two sides.
constexpr std::size_t kGridPairs = 4000;
/// Fewer pairs than this, along either side, say nothing.
constexpr std::size_t kFewestPairs = 100;
/// The cells compared lie this many apart: the angle between them stands so many times above the stray of their points
/// across the rays, which would spread that between neighbours as widely as a wrong origin does.
constexpr int kGridApart = 8;
/// A frame's grid is not the scanner's when, along both sides, the angle between cells kGridApart apart from the origin
/// spreads over more than this share of its median between the 10th and the 90th percentile. A scanner's cells are
/// fixed rays, a step apart however near or slanted the surface that they meet; from anywhere else that angle follows
/// the surface. Both: the steps of a scanner that turns all round shrink along one side away from its equator.
constexpr double kGridSpread = 0.4;
/// Cells kGridApart apart lie at least this share of that many times further apart than neighbours, where the cells
/// are the grid of the rays that met the surface; cells that are not say nothing of them.
constexpr double kRasterShare = 0.5;

/// The spread of the angles from the origin between cells kGridApart apart along one side of the grid, as above; none
/// when too few are so far apart, or when the cells are no raster of the points. `keys` are the grid's cells of the
/// usable points, in order, with their points.
std::optional<double> angle_spread(const Cloud& cloud, const std::vector<std::pair<std::int64_t, std::size_t>>& keys,
                                   std::int64_t step, int width)
{
    std::vector<double> angles;
    std::vector<double> stretches; ///< The distance of the cells kGridApart apart over that of neighbours.
    const std::size_t stride = keys.size() / kGridPairs + 1;
    const auto point_at = [&](std::size_t from, std::int64_t key) -> const Eigen::Vector3f* {
        const auto found = std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(from), keys.end(),
                                            std::pair{key, std::size_t{0}});
        return found == keys.end() || found->first != key ? nullptr : &cloud.vCoords[found->second];
    };
    for (std::size_t k = 0; k < keys.size(); k += stride) {
        const auto [key, point] = keys[k];
        if (step == 1 && key % width + kGridApart >= width)
            continue;
        const Eigen::Vector3f* far = point_at(k, key + kGridApart * step);
        if (!far)
            continue;
        const Eigen::Vector3d a = cloud.vCoords[point].cast<double>();
        const Eigen::Vector3d b = far->cast<double>();
        // By its sine, which keeps its digits at small angles.
        angles.push_back(std::atan2(a.cross(b).norm(), a.dot(b)));
        if (const Eigen::Vector3f* next = point_at(k, key + step)) {
            const double near = (next->cast<double>() - a).norm();
            if (near > 0)
                stretches.push_back((b - a).norm() / near);
        }
    }
    if (angles.size() < kFewestPairs || stretches.size() < kFewestPairs)
        return std::nullopt;
    const auto at = [](std::vector<double>& values, std::size_t percent) {
        const auto nth = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) * percent / 100);
        std::nth_element(values.begin(), nth, values.end());
        return *nth;
    };
    const double median = at(angles, 50);
    if (!(median > 0) || !(at(stretches, 50) >= kRasterShare * kGridApart))
        return std::nullopt;
    return (at(angles, 90) - at(angles, 10)) / median;
}

/// Whether the frame's grid of cells shows that its rays do not meet at its origin, by the angles between neighbours.
/// A frame without a grid says nothing.
bool is_off_its_grid(const Source& frame, const std::vector<std::size_t>& usable)
{
    const auto* scan = dynamic_cast<const RangeData*>(frame.cloud);
    if (!scan || !scan->has_grid() || scan->vUVs.size() != scan->vCoords.size())
        return false;
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    keys.reserve(usable.size());
    for (const std::size_t i : usable) {
        const RangeData::UVCoord cell = scan->vUVs[i];
        if (cell.u >= 0 && cell.u < scan->height && cell.v >= 0 && cell.v < scan->width)
            keys.emplace_back(std::int64_t{cell.u} * scan->width + cell.v, i);
    }
    if (!std::is_sorted(keys.begin(), keys.end()))
        std::sort(keys.begin(), keys.end());
    for (const std::int64_t step : {std::int64_t{1}, std::int64_t{scan->width}}) {
        const std::optional<double> spread = angle_spread(*scan, keys, step, scan->width);
        if (!spread || !(*spread > kGridSpread))
            return false;
    }
    return true;
}

/// The cells of a frame's grid that the fit of its scanner's place looks at.
constexpr std::size_t kPlacedCells = 4000;
/// A grid fits a scanner at one place when the cells that its projection from there gives lie, on average, within this
/// share of a cell of their own.
constexpr double kPlaceFit = 0.25;
/// The place is known only when the cells stray at least this many times further from their own under the best
/// projection from afar, whose rays are parallel, and by this share of a cell at least: its side of the points is the
/// perspective of the grid.
constexpr double kPerspective = 10;
constexpr double kLeastPerspective = 0.05;
/// Of the points, no more than this share may lie behind the scanner so placed.
constexpr double kBehindShare = 0.01;

/// Some cells of a frame's grid and their points, both centred and scaled, so that a fit weighs each coordinate alike.
struct ScaledGrid {
    std::vector<Eigen::Vector4d> points; ///< Homogeneous.
    std::vector<Eigen::Vector2d> cells;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    double size = 0;     ///< Millimetres of one unit of `points`.
    double cellSize = 0; ///< Cells of one unit of `cells`.
};

std::optional<ScaledGrid> scaled_grid(const RangeData& scan, const std::vector<std::size_t>& some)
{
    const auto cellOf = [&](std::size_t i) { return Eigen::Vector2d(scan.vUVs[i].v, scan.vUVs[i].u); };
    ScaledGrid grid;
    Eigen::Vector2d meanCell = Eigen::Vector2d::Zero();
    for (const std::size_t i : some) {
        grid.mean += scan.vCoords[i].cast<double>();
        meanCell += cellOf(i);
    }
    const auto count = static_cast<double>(some.size());
    grid.mean /= count;
    meanCell /= count;
    for (const std::size_t i : some) {
        grid.size += (scan.vCoords[i].cast<double>() - grid.mean).norm();
        grid.cellSize += (cellOf(i) - meanCell).norm();
    }
    grid.size /= count;
    grid.cellSize /= count;
    if (!(grid.size > 0) || !(grid.cellSize > 0) || !std::isfinite(grid.size))
        return std::nullopt;
    for (const std::size_t i : some) {
        const Eigen::Vector3d at = (scan.vCoords[i].cast<double>() - grid.mean) / grid.size;
        grid.points.emplace_back(at.x(), at.y(), at.z(), 1);
        grid.cells.push_back((cellOf(i) - meanCell) / grid.cellSize);
    }
    return grid;
}

/// The projection that takes the grid's points nearest to their cells, by the smallest singular vector of the linear
/// system that each point and cell pose.
std::optional<Eigen::Matrix<double, 3, 4>> fitted_projection(const ScaledGrid& grid)
{
    Eigen::Matrix<double, 12, 12> normal = Eigen::Matrix<double, 12, 12>::Zero();
    for (std::size_t k = 0; k < grid.points.size(); ++k) {
        for (int side = 0; side < 2; ++side) {
            Eigen::Matrix<double, 12, 1> row = Eigen::Matrix<double, 12, 1>::Zero();
            row.segment<4>(4 * side) = grid.points[k];
            row.segment<4>(8) = -grid.cells[k][side] * grid.points[k];
            normal += row * row.transpose();
        }
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 12, 12>> solved(normal);
    if (solved.info() != Eigen::Success)
        return std::nullopt;
    const Eigen::Matrix<double, 12, 1> fit = solved.eigenvectors().col(0);
    Eigen::Matrix<double, 3, 4> projection;
    for (int row = 0; row < 3; ++row)
        projection.row(row) = fit.segment<4>(4 * row).transpose();
    return projection;
}

/// From afar each cell is a fixed mix of the coordinates: the mix that fits the grid best.
std::optional<Eigen::Matrix<double, 4, 2>> fitted_parallel(const ScaledGrid& grid)
{
    Eigen::Matrix4d moments = Eigen::Matrix4d::Zero();
    Eigen::Matrix<double, 4, 2> aims = Eigen::Matrix<double, 4, 2>::Zero();
    for (std::size_t k = 0; k < grid.points.size(); ++k) {
        moments += grid.points[k] * grid.points[k].transpose();
        aims += grid.points[k] * grid.cells[k].transpose();
    }
    const Eigen::LDLT<Eigen::Matrix4d> parallel(moments);
    if (parallel.info() != Eigen::Success)
        return std::nullopt;
    return Eigen::Matrix<double, 4, 2>(parallel.solve(aims));
}

/// Whether the projection fits the grid well, and fits it clearly better than the parallel one, with nearly all of the
/// points in front of it.
bool is_perspective_of(const ScaledGrid& grid, const Eigen::Matrix<double, 3, 4>& projection,
                       const Eigen::Matrix<double, 4, 2>& parallel)
{
    double strays = 0;
    double parallelStrays = 0;
    std::size_t ahead = 0;
    for (std::size_t k = 0; k < grid.points.size(); ++k) {
        const Eigen::Vector3d projected = projection * grid.points[k];
        if (!(std::abs(projected.z()) > 0))
            return false;
        strays += (projected.head<2>() / projected.z() - grid.cells[k]).squaredNorm();
        parallelStrays += (parallel.transpose() * grid.points[k] - grid.cells[k]).squaredNorm();
        ahead += projected.z() > 0 ? 1 : 0;
    }
    const auto count = static_cast<double>(grid.points.size());
    const double stray = std::sqrt(strays / count) * grid.cellSize;
    const double parallelStray = std::sqrt(parallelStrays / count) * grid.cellSize;
    const double behind = static_cast<double>(std::min(ahead, grid.points.size() - ahead)) / count;
    return stray < kPlaceFit && parallelStray > std::max(kPerspective * stray, kLeastPerspective) &&
           behind <= kBehindShare;
}

/// Of a frame whose points carry their scan grid, some of its usable points spread over it with their cells; none
/// where it has no grid or too few points.
std::optional<ScaledGrid> sampled_grid(const Source& frame, const std::vector<std::size_t>& usable)
{
    const auto* scan = dynamic_cast<const RangeData*>(frame.cloud);
    if (!scan || !scan->has_grid() || scan->vUVs.size() != scan->vCoords.size())
        return std::nullopt;
    const std::vector<std::size_t> some = spread(usable, kPlacedCells).first;
    if (some.size() < kFewestPoints)
        return std::nullopt;
    return scaled_grid(*scan, some);
}

/// Where a frame's scanner stood, in the frame's coordinates, as its grid of cells shows: each cell is a ray from
/// there, and a projection fitted from the cells' points to the cells meets them all at that place. None where the
/// frame has no grid, where the cells do not fit one projection, or where they fit one from afar nearly as well, as a
/// flat, tiny or distant surface does. `usable` are the frame's usable points.
std::optional<Eigen::Vector3f> scanner_place(const Source& frame, const std::vector<std::size_t>& usable)
{
    const std::optional<ScaledGrid> grid = sampled_grid(frame, usable);
    if (!grid)
        return std::nullopt;
    const auto projection = fitted_projection(*grid);
    const auto parallel = fitted_parallel(*grid);
    if (!projection || !parallel || !is_perspective_of(*grid, *projection, *parallel))
        return std::nullopt;
    const Eigen::FullPivLU<Eigen::Matrix3d> lu(projection->leftCols<3>());
    if (!lu.isInvertible())
        return std::nullopt;
    const Eigen::Vector3d place = grid->mean - grid->size * lu.solve(projection->col(3));
    if (!place.allFinite())
        return std::nullopt;
    return place.cast<float>();
}

/// In radians, about six degrees: rays from afar fitted to a grid are known well enough to weigh its points by when the
/// strays of its cells from them would tilt them by less than this.
constexpr double kLookFit = 0.1;

/// The direction, either way and in the frame's coordinates, along which a frame's scanner looked, as its grid of cells
/// shows where it fits rays from afar: the cells change across them, and not along them. None where the frame has no
/// grid, or where its cells stray from such rays too far for how deep its points lie along them.
std::optional<Eigen::Vector3f> scanner_direction(const Source& frame, const std::vector<std::size_t>& usable)
{
    const std::optional<ScaledGrid> grid = sampled_grid(frame, usable);
    const auto parallel = grid ? fitted_parallel(*grid) : std::nullopt;
    if (!parallel)
        return std::nullopt;
    const Eigen::Vector3d across = parallel->block<3, 1>(0, 0);
    const Eigen::Vector3d down = parallel->block<3, 1>(0, 1);
    Eigen::Vector3d along = across.cross(down);
    // How far the cells move as a point moves across the rays, in units of each: the mean of the two ways across.
    const double cellsPerUnit = std::sqrt(along.norm());
    if (!(cellsPerUnit > 0) || !along.allFinite())
        return std::nullopt;
    along.normalize();
    double strays = 0;
    double depths = 0;
    for (std::size_t k = 0; k < grid->points.size(); ++k) {
        strays += (parallel->transpose() * grid->points[k] - grid->cells[k]).squaredNorm();
        depths += std::pow(grid->points[k].head<3>().dot(along), 2);
    }
    if (!(std::sqrt(strays) < kLookFit * cellsPerUnit * std::sqrt(depths)))
        return std::nullopt;
    return along.cast<float>();
}

/// A frame's scanner stood elsewhere than its origin when its grid puts it further from there than this share of the
/// frame's mean distance from it: a scanner's own cells fit a projection from its origin to a ten-thousandth of that.
constexpr float kPlacedAway = 0.1F;

/// Whether the frame's grid shows its scanner well away from its origin, as in scans registered into the coordinates
/// of another scan's scanner.
bool is_placed_away(const std::optional<Eigen::Vector3f>& place, const SidedFrame& tested)
{
    if (!place || tested.points.empty())
        return false;
    double range = 0;
    for (const Eigen::Vector3f& point : tested.points)
        range += point.norm();
    return place->norm() > kPlacedAway * range / static_cast<double>(tested.points.size());
}

/// A ball around some points; infinite when one of them is not finite.
struct Ball {
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    double radius = std::numeric_limits<double>::infinity();

    /// The widest angle, in radians, between the rays from `origin` to the centre and to a point within, as rays in
    /// floats round them; none when the origin may lie within.
    std::optional<double> angleFrom(const Eigen::Vector3d& origin) const
    {
        const double distance = (centre - origin).norm();
        const double wide = radius + kRounding * (centre.norm() + radius + distance);
        if (!(distance > wide))
            return std::nullopt;
        return std::asin(wide / distance);
    }

    static constexpr double kRounding = 1e-5;
};

Ball ball_of(const Points& points)
{
    Ball ball;
    Eigen::AlignedBox3d box;
    for (const Eigen::Vector3f& point : points) {
        if (!point.allFinite())
            return ball;
        box.extend(point.cast<double>());
    }
    if (box.isEmpty())
        return ball;
    ball.centre = box.center();
    ball.radius = 0;
    for (const Eigen::Vector3f& point : points)
        ball.radius = std::max(ball.radius, (point.cast<double>() - ball.centre).norm());
    return ball;
}

/// Points of the job in the common frame, each with the frame it came from, or -1.
struct JobPoints {
    Points points;
    /// The same points coordinate by coordinate, for loops that take several at once; empty where none runs.
    std::array<std::vector<float>, 3> coordinates;
    std::vector<int> frames;
    float gap = 0; ///< Typical of the surface that each point stands for, in millimetres; 0 when that is not known.
    Ball ball;     ///< Around all the points.
};

/// `spacing` is that of the points measured.
JobPoints job_points(const std::vector<SidedFrame>& tested, const Sources& frames, const Sources& others,
                     const Surfels& fused, float spacing)
{
    std::size_t total = fused.size();
    std::size_t measured = fused.size();
    for (const SidedFrame& frame : tested) {
        total += frame.points.size();
        measured += frame.points.size() * frame.stride;
    }
    for (const Source& other : others) {
        total += other.cloud->vCoords.size();
        measured += other.cloud->vCoords.size();
    }
    const std::size_t stride = total / kJobPoints + 1;
    JobPoints job;
    for (std::size_t f = 0; f < tested.size(); ++f) {
        for_some(tested[f].points.size(), stride, [&](std::size_t k) {
            job.points.push_back(frames[f].placement.apply(tested[f].points[k]));
            job.frames.push_back(static_cast<int>(f));
        });
    }
    std::vector<Points> placed(others.size());
    for_each_task(others.size(), [&](std::size_t o) {
        const Source& other = others[o];
        const UsablePoints isUsable(other);
        for_some(other.cloud->vCoords.size(), stride, [&](std::size_t i) {
            const Eigen::Vector3f point = other.placement.apply(other.cloud->vCoords[i]);
            if (isUsable(i) && point.allFinite())
                placed[o].push_back(point);
        });
    });
    for (const Points& points : placed) {
        job.points.insert(job.points.end(), points.begin(), points.end());
        job.frames.resize(job.points.size(), -1);
    }
    for_some(fused.size(), stride, [&](std::size_t i) {
        job.points.push_back(fused[i].position);
        job.frames.push_back(-1);
    });
    if (!job.points.empty())
        job.gap = spacing * std::sqrt(static_cast<float>(measured) / static_cast<float>(job.points.size()));
    job.ball = ball_of(job.points);
    for (int axis = 0; axis < 3; ++axis) {
        job.coordinates[axis].resize(job.points.size());
        std::transform(job.points.begin(), job.points.end(), job.coordinates[axis].begin(),
                       [&](const Eigen::Vector3f& point) { return point[axis]; });
    }
    return job;
}

/// A frame's rays, in cells of their directions, each with the range of the nearest of its points.
struct RayMap {
    Eigen::Vector3f origin;
    Eigen::Vector3f axis;
    Eigen::Vector3f across;
    Eigen::Vector3f up;
    float widest = 1;   ///< The least cosine of a ray to the axis.
    float furthest = 0; ///< The squared range of the furthest point.
    Eigen::Vector2f corner;
    float cell = 0;
    int columns = 0;
    int rows = 0;
    std::vector<float> ranges; ///< 0 where no ray falls; empty when the frame cannot be judged by its rays.
    /// Of the frame's points, the share that lie well behind the nearest of its own along their ray: a scanner meets
    /// one surface along each, so that only the rims of what stands in front of other surface show any.
    float hidden = 0;

    Eigen::Vector2f slope(const Eigen::Vector3f& ray) const
    {
        const float ahead = ray.dot(axis);
        return {ray.dot(across) / ahead, ray.dot(up) / ahead};
    }

    long cellOf(const Eigen::Vector2f& slope) const
    {
        const Eigen::Vector2f at = (slope - corner) / cell;
        if (!(at.x() >= 0 && at.y() >= 0 && at.x() < static_cast<float>(columns) && at.y() < static_cast<float>(rows)))
            return -1;
        return static_cast<long>(at.y()) * columns + static_cast<long>(at.x());
    }
};

/// Whether a point at `range` along a ray lies well in front of one of the frame's own at `own` along a ray of the
/// same cell, `cell` wide: by kInFront point distances, or widths of the cell at that range, whichever is more.
bool is_in_front(float range, float own, float cell, float spacing)
{
    return range < own - kInFront * std::max(spacing, cell * own);
}

/// Of the frame's usable points, at most kRangedPoints spread over them are compared; `spacing` is the typical distance
/// of its points.
RayMap ray_map(const Source& source, const std::vector<std::size_t>& usable, float spacing)
{
    if (usable.size() > kRangedPoints)
        return ray_map(source, spread(usable, kRangedPoints).first, spacing);
    RayMap map;
    map.origin = source.placement.translation.cast<float>();
    struct Ray {
        Ray() {} // left unset: every ray is set before it is read
        Eigen::Vector3f ray;
        Eigen::Vector3f direction;
        float range;
        Eigen::Vector2f slope;
    };
    std::vector<Ray> rays(usable.size());
    for_each_index(rays.size(), [&](int k) {
        Ray& ray = rays[k];
        ray.ray = source.placement.rotate(source.cloud->vCoords[usable[k]]);
        ray.range = ray.ray.norm();
        ray.direction = ray.range > 0 ? Eigen::Vector3f(ray.ray / ray.range) : ray.ray;
    });
    Eigen::Vector3f mean = Eigen::Vector3f::Zero();
    for (const Ray& ray : rays)
        mean += ray.direction;
    if (!std::isnormal(mean.squaredNorm()))
        return map;
    map.axis = mean.normalized();
    map.across = map.axis.unitOrthogonal();
    map.up = map.axis.cross(map.across);
    // Each run of rays finds its widest and furthest, in any order, and meanwhile their slopes, which are wasted only
    // on a view too wide to judge.
    std::vector<std::pair<float, float>> extremes((rays.size() + kParallelChunk - 1) / kParallelChunk, {1.0F, 0.0F});
    for_each_task(extremes.size(), [&](std::size_t run) {
        auto& [widest, furthest] = extremes[run];
        for (std::size_t k = run * kParallelChunk; k < std::min(rays.size(), (run + 1) * kParallelChunk); ++k) {
            Ray& ray = rays[k];
            widest = std::min(widest, ray.direction.dot(map.axis));
            furthest = std::max(furthest, ray.ray.squaredNorm());
            ray.slope = map.slope(ray.ray);
        }
    });
    for (const auto& [widest, furthest] : extremes) {
        map.widest = std::min(map.widest, widest);
        map.furthest = std::max(map.furthest, furthest);
    }
    if (!(map.widest > kWidestView))
        return map;
    Eigen::AlignedBox2f box;
    for (const Ray& ray : rays)
        box.extend(ray.slope);
    const Eigen::Vector2f extent = box.sizes();
    const auto count = static_cast<float>(rays.size());
    map.cell = 1.5F * std::max(std::sqrt(extent.prod() / count), extent.maxCoeff() / count);
    if (!(map.cell > 0))
        return map;
    map.corner = box.min();
    map.columns = static_cast<int>(extent.x() / map.cell) + 1;
    map.rows = static_cast<int>(extent.y() / map.cell) + 1;
    map.ranges.assign(static_cast<std::size_t>(map.columns) * map.rows, 0.0F);
    std::vector<long> cells(rays.size());
    for (std::size_t k = 0; k < rays.size(); ++k) {
        cells[k] = map.cellOf(rays[k].slope);
        float& range = map.ranges[cells[k]];
        range = range == 0 ? rays[k].range : std::min(range, rays[k].range);
    }
    std::size_t hidden = 0;
    for (std::size_t k = 0; k < rays.size(); ++k)
        hidden += is_in_front(map.ranges[cells[k]], rays[k].range, map.cell, spacing) ? 1 : 0;
    map.hidden = static_cast<float>(hidden) / static_cast<float>(rays.size());
    return map;
}

/// Eigen's sum of the three products, in its order, for the loops below.
float dot_of(float x, float y, float z, const Eigen::Vector3f& with)
{
    return x * with.x() + (y * with.y() + z * with.z());
}

/// Whether points of the job lie well in front of the frame's own along its rays, in more than a few of its
/// directions.
bool is_blocked(const RayMap& map, int self, const JobPoints& job, float spacing)
{
    if (map.ranges.empty())
        return false;
    // Counted in runs, in parallel for a frame judged alone.
    const std::size_t count = job.points.size();
    std::vector<std::array<std::size_t, 2>> counts((count + kParallelChunk - 1) / kParallelChunk, {0, 0});
    const float widest = map.widest * map.widest;
    const auto columns = static_cast<float>(map.columns);
    const auto rows = static_cast<float>(map.rows);
    for_each_task(counts.size(), [&](std::size_t run) {
        // A block of points goes through the tests that need no look-up first, in a loop without branches that runs
        // several points at once; most points pass, and the cells of those that do are looked up one by one.
        constexpr std::size_t kBlock = 256;
        std::array<float, kBlock> squares;
        std::array<float, kBlock> columnAt;
        std::array<float, kBlock> rowAt;
        std::array<std::int32_t, kBlock> isInView;
        std::size_t compared = 0;
        std::size_t inFront = 0;
        const std::size_t end = std::min(count, (run + 1) * kParallelChunk);
        for (std::size_t first = run * kParallelChunk; first < end; first += kBlock) {
            const std::size_t size = std::min(kBlock, end - first);
            const float* xs = job.coordinates[0].data() + first;
            const float* ys = job.coordinates[1].data() + first;
            const float* zs = job.coordinates[2].data() + first;
            for (std::size_t k = 0; k < size; ++k) {
                const float x = xs[k] - map.origin.x();
                const float y = ys[k] - map.origin.y();
                const float z = zs[k] - map.origin.z();
                const float ahead = dot_of(x, y, z, map.axis);
                const float squared = x * x + (y * y + z * z);
                const float column = (dot_of(x, y, z, map.across) / ahead - map.corner.x()) / map.cell;
                const float row = (dot_of(x, y, z, map.up) / ahead - map.corner.y()) / map.cell;
                squares[k] = squared;
                columnAt[k] = column;
                rowAt[k] = row;
                isInView[k] = static_cast<std::int32_t>(ahead > 0) &
                              static_cast<std::int32_t>(!(ahead * ahead < widest * squared)) &
                              static_cast<std::int32_t>(!(squared >= map.furthest)) &
                              static_cast<std::int32_t>(column >= 0) & static_cast<std::int32_t>(row >= 0) &
                              static_cast<std::int32_t>(column < columns) & static_cast<std::int32_t>(row < rows);
            }
            for (std::size_t k = 0; k < size; ++k) {
                if (isInView[k] == 0 || job.frames[first + k] == self)
                    continue;
                const float range =
                    map.ranges[static_cast<long>(rowAt[k]) * map.columns + static_cast<long>(columnAt[k])];
                if (range == 0)
                    continue;
                ++compared;
                inFront += is_in_front(std::sqrt(squares[k]), range, map.cell, spacing) ? 1 : 0;
            }
        }
        counts[run] = {compared, inFront};
    });
    std::size_t compared = 0;
    std::size_t inFront = 0;
    for (const auto& [inRun, inFrontInRun] : counts) {
        compared += inRun;
        inFront += inFrontInRun;
    }
    return compared >= kFewestCompared && static_cast<float>(inFront) > kBlockedShare * static_cast<float>(compared);
}

/// The cell of a direction in a map of all of them, unfolded from an octahedron.
int direction_cell(const Eigen::Vector3f& direction)
{
    Eigen::Vector3f folded = direction / direction.lpNorm<1>();
    if (folded.z() < 0) {
        const float x = folded.x();
        folded.x() = (1 - std::abs(folded.y())) * (x < 0 ? -1.0F : 1.0F);
        folded.y() = (1 - std::abs(x)) * (folded.y() < 0 ? -1.0F : 1.0F);
    }
    const auto cell = [](float value) {
        return std::clamp(static_cast<int>((value + 1) / 2 * kDirectionCells), 0, kDirectionCells - 1);
    };
    return cell(folded.y()) * kDirectionCells + cell(folded.x());
}

/// The direction at a place of that map, whose coordinates run from -1 to 1.
Eigen::Vector3d direction_at(double x, double y)
{
    const double z = 1 - std::abs(x) - std::abs(y);
    if (z >= 0)
        return Eigen::Vector3d(x, y, z).normalized();
    return Eigen::Vector3d((1 - std::abs(y)) * (x < 0 ? -1 : 1), (1 - std::abs(x)) * (y < 0 ? -1 : 1), z).normalized();
}

/// A cell of the map of directions as a cap around its middle direction, in radians.
struct CellCap {
    Eigen::Vector3d middle;
    double radius;
    double cosine = 1; ///< Of the radius.
    double sine = 0;
};

/// Each cell is a square of the map, on one or two faces of the octahedron, whose pieces' corners lie furthest from its
/// middle: the rim of the octahedron's upper half crosses its sides.
const std::vector<CellCap>& cell_caps()
{
    static const std::vector<CellCap> caps = [] {
        std::vector<CellCap> all;
        const double side = 2.0 / kDirectionCells;
        for (int row = 0; row < kDirectionCells; ++row) {
            for (int column = 0; column < kDirectionCells; ++column) {
                const Eigen::Vector2d low(-1 + column * side, -1 + row * side);
                const Eigen::Vector2d high = low + Eigen::Vector2d::Constant(side);
                const Eigen::Vector2d middle = (low + high) / 2;
                const Eigen::Vector2d sign(middle.x() < 0 ? -1 : 1, middle.y() < 0 ? -1 : 1);
                std::vector<Eigen::Vector2d> corners{low, {high.x(), low.y()}, high, {low.x(), high.y()}};
                for (const double x : {low.x(), high.x()}) {
                    const double y = sign.y() * (1 - sign.x() * x);
                    if (y >= low.y() && y <= high.y())
                        corners.emplace_back(x, y);
                }
                for (const double y : {low.y(), high.y()}) {
                    const double x = sign.x() * (1 - sign.y() * y);
                    if (x >= low.x() && x <= high.x())
                        corners.emplace_back(x, y);
                }
                CellCap cap{direction_at(middle.x(), middle.y()), 0};
                for (const Eigen::Vector2d& corner : corners) {
                    const double cosine = cap.middle.dot(direction_at(corner.x(), corner.y()));
                    cap.radius = std::max(cap.radius, std::acos(std::clamp(cosine, -1.0, 1.0)));
                }
                cap.cosine = std::cos(cap.radius);
                cap.sine = std::sin(cap.radius);
                all.push_back(cap);
            }
        }
        return all;
    }();
    return caps;
}

/// In radians: well beyond the rounding of the directions that the points mark.
constexpr double kCoverMargin = 1e-3;
/// Cosines this far apart are of angles that their rounding cannot put in the other order.
constexpr double kUnclearCosine = 1e-9;

/// False when the job's points lie in too narrow a cone from the origin to cover enough directions however near they
/// are: the cells that they may mark are too few.
bool may_be_surrounded(const Eigen::Vector3f& origin, const JobPoints& job)
{
    const Eigen::Vector3d from = origin.cast<double>();
    const std::optional<double> wide = job.ball.angleFrom(from);
    if (!wide)
        return true;
    const Eigen::Vector3d axis = (job.ball.centre - from).normalized();
    const double reach = *wide + kWidestCover + kCoverMargin;
    const double reachCosine = std::cos(reach);
    const double reachSine = std::sin(reach);
    const std::vector<CellCap>& caps = cell_caps();
    const auto isReached = [&](const CellCap& cap) {
        // The angle is measured only where its cosine lies too near that of the reach to tell.
        const double cosine = std::clamp(cap.middle.dot(axis), -1.0, 1.0);
        const double most = reach + cap.radius;
        const double cosineOfMost = reachCosine * cap.cosine - reachSine * cap.sine;
        if (most < EIGEN_PI && std::abs(cosine - cosineOfMost) > kUnclearCosine)
            return cosine > cosineOfMost;
        return std::acos(cosine) <= most;
    };
    const auto reached = static_cast<float>(std::count_if(caps.begin(), caps.end(), isReached));
    return reached > kSurrounded * static_cast<float>(caps.size());
}

/// Each point covers the directions of the surface that it stands for, which may be many when the origin is near: a
/// few points spread over the surface show as much of it as all of them.
bool is_surrounded(const Eigen::Vector3f& origin, const JobPoints& job)
{
    if (!may_be_surrounded(origin, job))
        return false;
    std::vector<std::uint8_t> seen(kDirectionCells * kDirectionCells, 0);
    const std::size_t stride = job.points.size() / kSurroundingPoints + 1;
    const float gap = job.gap * std::sqrt(static_cast<float>(stride));
    for_some(job.points.size(), stride, [&](std::size_t j) {
        const Eigen::Vector3f ray = job.points[j] - origin;
        if (!std::isnormal(ray.squaredNorm()))
            return;
        const float range = ray.norm();
        const Eigen::Vector3f ahead = ray / range;
        seen[direction_cell(ahead)] = 1;
        const float cover = std::min(kWidestCover, gap / (2 * range));
        const int rings = static_cast<int>(cover / kCoverStep);
        if (rings == 0)
            return;
        const Eigen::Vector3f across = ahead.unitOrthogonal();
        const Eigen::Vector3f up = ahead.cross(across);
        for (int ring = 1; ring <= rings; ++ring) {
            const float radius = cover * static_cast<float>(ring) / static_cast<float>(rings);
            const int steps = 6 * ring;
            for (int step = 0; step < steps; ++step) {
                const float turn =
                    2 * static_cast<float>(EIGEN_PI) * static_cast<float>(step) / static_cast<float>(steps);
                seen[direction_cell(ahead + radius * (std::cos(turn) * across + std::sin(turn) * up))] = 1;
            }
        }
    });
    return static_cast<float>(std::count(seen.begin(), seen.end(), 1)) > kSurrounded * static_cast<float>(seen.size());
}

Eigen::Vector3f centre_of(const Points& points)
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3f& point : points)
        sum += point.cast<double>();
    return (sum / std::max<std::size_t>(1, points.size())).cast<float>();
}

/// Signs of the parts of the surface, each bound to others by how their normals agree where they meet.
class Sides {
public:
    explicit Sides(std::size_t count) : parent_(count), turned_(count, false)
    {
        std::iota(parent_.begin(), parent_.end(), 0);
    }

    /// The root of the part, and whether the part is turned against it.
    std::pair<std::size_t, bool> find(std::size_t part)
    {
        bool turned = false;
        std::size_t root = part;
        while (parent_[root] != root) {
            turned = turned != turned_[root];
            root = parent_[root];
        }
        return {root, turned};
    }

    void bind(std::size_t a, std::size_t b, bool opposite)
    {
        const auto [rootA, turnedA] = find(a);
        const auto [rootB, turnedB] = find(b);
        if (rootA == rootB)
            return;
        parent_[rootB] = rootA;
        turned_[rootB] = (turnedA != turnedB) != opposite;
    }

private:
    std::vector<std::size_t> parent_;
    std::vector<bool> turned_;
};

/// Scanners that stand apart have origins apart: when most of the frames that share one origin were not seen from it,
/// the rest, whose surface may happen to face it or be too small to show anything, were not either. Only frames large
/// enough to judge vote. Origins a point distance apart are one.
std::array<long, 3> origin_key(const Source& frame, float spacing)
{
    const Eigen::Vector3d at = frame.placement.translation / spacing;
    return std::array{std::lround(at.x()), std::lround(at.y()), std::lround(at.z())};
}

/// Of each frame, how many of those large enough to judge share its origin, itself among them.
std::vector<std::size_t> frames_sharing_origin(const Sources& frames, const std::vector<SidedFrame>& tested,
                                               float spacing)
{
    std::map<std::array<long, 3>, std::size_t> origins;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (tested[f].points.size() >= kFewestPoints)
            ++origins[origin_key(frames[f], spacing)];
    }
    std::vector<std::size_t> sharing(frames.size(), 0);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto found = origins.find(origin_key(frames[f], spacing));
        sharing[f] = found == origins.end() ? 0 : found->second;
    }
    return sharing;
}

void outvote_by_origin(const Sources& frames, const std::vector<SidedFrame>& tested, float spacing,
                       std::vector<std::uint8_t>& elsewhere)
{
    std::map<std::array<long, 3>, std::array<std::size_t, 2>> origins;
    const auto originOf = [&](std::size_t f) { return origin_key(frames[f], spacing); };
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (tested[f].points.size() >= kFewestPoints) {
            std::array<std::size_t, 2>& count = origins[originOf(f)];
            ++count[elsewhere[f] != 0 ? 1 : 0];
        }
    }
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto found = origins.find(originOf(f));
        if (!tested[f].points.empty() && found != origins.end()) {
            const std::array<std::size_t, 2>& count = found->second;
            elsewhere[f] = elsewhere[f] != 0 || count[1] > count[0];
        }
    }
}

/// A sample of the job's surface for orienting: where it is, its normal, and the part of the surface it belongs to.
struct Sample {
    Eigen::Vector3f position;
    Eigen::Vector3f normal;
    std::uint32_t part;
};

constexpr std::uint32_t kFixed = 0; ///< The part of all that is oriented already.

/// Summed cosines of neighbours: meshes that disagree by less keep their sides.
constexpr double kDisagreement = 20;

} // namespace

FrameTest frames_seen_elsewhere(const Sources& frames, const Sources& others, const Surfels& fused, bool listsUsable)
{
    // What each frame shows by itself comes first; its rays are mapped only when its surface does not decide.
    FrameTest test;
    test.usable.resize(listsUsable ? frames.size() : 0);
    std::vector<SidedFrame> tested(frames.size());
    std::vector<std::uint8_t> elsewhere(frames.size(), 0);
    std::vector<RayMap> rays(frames.size());
    std::vector<std::uint8_t> behind(frames.size(), 0);
    test.places.resize(frames.size());
    for_each_task(frames.size(), [&](std::size_t f) {
        if (frames[f].mesh || !frames[f].fromOrigin || frames[f].oriented)
            return;
        std::vector<std::size_t> usable = all_usable_points(frames[f]);
        // Both faces of a sharp crease may face the scanner, with measured normals far apart: neither is turned round.
        // Normals fitted to face the origin turn one face of a crease round where the origin sees it from behind, and
        // a crease of such normals is one only where its points show it.
        const bool isFitted = normals_fitted(*frames[f].cloud);
        tested[f] = sided_frame(frames[f], spread(usable, kTestedPoints), kTurnedRound, isFitted);
        const bool isJudged = tested[f].points.size() >= kFewestPoints;
        if (isJudged)
            test.places[f] = scanner_place(frames[f], usable);
        elsewhere[f] = isJudged && (faces_both_ways(tested[f]) || is_off_its_grid(frames[f], usable) ||
                                    is_placed_away(test.places[f], tested[f]));
        if (isJudged && elsewhere[f] == 0) {
            rays[f] = ray_map(frames[f], usable, tested[f].spacing);
            elsewhere[f] = rays[f].hidden > kBlockedShare;
        }
        behind[f] = isJudged && elsewhere[f] == 0 && is_seen_from_behind(tested[f]);
        if (elsewhere[f] != 0)
            rays[f] = {};
        if (listsUsable)
            test.usable[f] = std::move(usable);
    });
    std::vector<float> spacings;
    for (const SidedFrame& frame : tested) {
        test.judged.push_back(frame.points.size() >= kFewestPoints ? 1 : 0);
        if (frame.spacing > 0)
            spacings.push_back(frame.spacing);
    }
    if (spacings.empty())
        return test;
    std::nth_element(spacings.begin(), spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2),
                     spacings.end());
    test.spacing = spacings[spacings.size() / 2];
    const float spacing = test.spacing;
    // A frame seen from behind that shares its origin with another frame was exported into a shared frame; alone at
    // its origin it may be a scanner's own whose file turned its normals, and it waits for a frame that shares it.
    const std::vector<std::size_t> sharing = frames_sharing_origin(frames, tested, spacing);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (behind[f] != 0 && sharing[f] > 1) {
            elsewhere[f] = 1;
            rays[f] = {};
        } else if (behind[f] != 0) {
            test.behind.push_back(f);
        }
    }
    const JobPoints job = job_points(tested, frames, others, fused, spacing);
    // Whether the job's points surround a frame's origin does not depend on how few points the frame has: a frame
    // too small to show anything by itself was not seen from inside the object either.
    for_each_task(frames.size(), [&](std::size_t f) {
        if (tested[f].points.empty() || elsewhere[f] != 0)
            return;
        elsewhere[f] = is_blocked(rays[f], static_cast<int>(f), job, spacing) ||
                       is_surrounded(frames[f].placement.translation.cast<float>(), job);
        rays[f] = {};
    });
    outvote_by_origin(frames, tested, spacing, elsewhere);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (elsewhere[f] != 0)
            test.elsewhere.push_back(f);
    }
    // A frame seen from behind may yet be taken by what the job shows.
    test.behind.erase(
        std::remove_if(test.behind.begin(), test.behind.end(), [&](std::size_t f) { return elsewhere[f] != 0; }),
        test.behind.end());
    // Frames judged have their places already; only those seen from elsewhere keep them.
    test.directions.resize(frames.size());
    for_each_task(frames.size(), [&](std::size_t f) {
        if (elsewhere[f] == 0) {
            test.places[f].reset();
            return;
        }
        const std::vector<std::size_t> found = listsUsable ? std::vector<std::size_t>() : all_usable_points(frames[f]);
        const std::vector<std::size_t>& usable = listsUsable ? test.usable[f] : found;
        if (tested[f].points.size() < kFewestPoints)
            test.places[f] = scanner_place(frames[f], usable);
        if (!test.places[f])
            test.directions[f] = scanner_direction(frames[f], usable);
    });
    return test;
}

bool face_both_ways_together(const Sources& frames)
{
    if (frames.size() < 2)
        return false;
    const Eigen::Vector3d origin = frames.front().placement.translation;
    const bool hasNormals =
        std::all_of(frames.begin(), frames.end(), [](const Source& frame) { return frame.cloud->has_normals(); });
    const bool isFitted =
        std::any_of(frames.begin(), frames.end(), [](const Source& frame) { return normals_fitted(*frame.cloud); });
    Cloud pooled;
    pooled.vNrvEnabled = hasNormals;
    for (const Source& frame : frames) {
        const Cloud& cloud = *frame.cloud;
        for (const std::size_t i : all_usable_points(frame)) {
            pooled.vCoords.push_back(frame.placement.apply(cloud.vCoords[i]) - origin.cast<float>());
            if (hasNormals)
                pooled.vNrvs.push_back(frame.placement.rotate(cloud.vNrvs[i]));
        }
    }
    const Source pool(&pooled, RigidMatrix());
    const SidedFrame tested = sided_frame(pool, usable_points(pool, kTestedPoints), kTurnedRound, isFitted);
    return tested.points.size() >= kFewestPoints && faces_both_ways(tested);
}

namespace {

/// Those of a frame seen from its origin face it, and those of one whose scanner's place is known face that. With
/// `fewest`, a frame of fewer points, which may not have been judged at all, gives none.
void add_frame_samples(const Source& frame, std::vector<Sample>& samples, std::size_t& widest, std::size_t fewest = 0)
{
    const SidedFrame seen = sided_frame(frame, kLinkedPoints);
    if (seen.points.size() < fewest)
        return;
    widest = std::max(widest, seen.stride);
    const Eigen::Vector3f eye = frame.scanner.value_or(Eigen::Vector3f::Zero());
    for (std::size_t k = 0; k < seen.points.size(); ++k) {
        Eigen::Vector3f normal = seen.sided.normals[k];
        if (normal.dot(seen.points[k] - eye) > 0)
            normal = -normal;
        samples.push_back({frame.placement.apply(seen.points[k]), frame.placement.rotate(normal), kFixed});
    }
}

void add_mesh_samples(const Source& source, std::uint32_t part, std::vector<Sample>& samples, std::size_t& widest)
{
    const BaseTriMesh& mesh = *source.mesh;
    const std::size_t stride = mesh.faces.size() / kLinkedPoints + 1;
    widest = std::max(widest, stride);
    const auto isVertex = [&](int corner) {
        return corner >= 0 && static_cast<std::size_t>(corner) < mesh.vCoords.size();
    };
    for_some(mesh.faces.size(), stride, [&](std::size_t face) {
        const BaseTriFace& corners = mesh.faces[face];
        if (!isVertex(corners[0]) || !isVertex(corners[1]) || !isVertex(corners[2]))
            return;
        const Eigen::Vector3f normal = area_normal_of(mesh, face) * (source.turned ? -1.0F : 1.0F);
        const Eigen::Vector3f centre =
            (mesh.vCoords[corners[0]] + mesh.vCoords[corners[1]] + mesh.vCoords[corners[2]]) / 3;
        if (std::isnormal(normal.squaredNorm()) && centre.allFinite())
            samples.push_back({source.placement.apply(centre), source.placement.rotate(normal.normalized()), part});
    });
}

void add_fused_samples(const Surfels& fused, std::vector<Sample>& samples)
{
    for_some(fused.size(), fused.size() / (kLinkedPoints * 4) + 1, [&](std::size_t i) {
        samples.push_back({fused[i].position, fused[i].normal, kFixed});
    });
}

/// Those that `add(i, samples, widest)` gives of each of `count` sources, in turn, taken in parallel.
template <typename Add>
void add_samples(std::size_t count, std::vector<Sample>& samples, std::size_t& widest, const Add& add)
{
    std::vector<std::vector<Sample>> each(count);
    std::vector<std::size_t> widths(count, 1);
    for_each_task(count, [&](std::size_t i) { add(i, each[i], widths[i]); });
    for (std::size_t i = 0; i < count; ++i) {
        samples.insert(samples.end(), each[i].begin(), each[i].end());
        widest = std::max(widest, widths[i]);
    }
}

using Links = std::map<std::pair<std::uint32_t, std::uint32_t>, double>;

/// How far the normals of each two parts agree where they meet, summed over the samples from `first` on. Where
/// `opposite` is positive, normals that point apart without being nearly opposite, beyond it in cosine, are the faces
/// of an edge, as of the rim of a thin part, and say nothing of the sides. Where `layers` is positive, two samples
/// whose planes, the one turned to agree with the other, lie further apart than it midway between them are on two
/// layers, as on the two faces of a thin part, and say nothing either: on one surface, curved as it may be, those
/// planes cross midway between the samples.
Links links_between(const std::vector<Sample>& samples, std::size_t first, float reach, float opposite = 0,
                    float layers = 0)
{
    Points positions(samples.size());
    std::transform(samples.begin(), samples.end(), positions.begin(), [](const Sample& s) { return s.position; });
    const PointIndex index(std::move(positions));
    // Each agreement that counts is a float beyond kParallel, a whole multiple of 2^-24, and fewer than 2^29 of them
    // sum exactly in a double: the sums come out the same in any order.
    const std::size_t count = samples.size() - first;
    std::vector<Links> found((count + kParallelChunk - 1) / kParallelChunk);
    for_each_task(found.size(), [&](std::size_t chunk) {
        for (std::size_t k = chunk * kParallelChunk; k < std::min(count, (chunk + 1) * kParallelChunk); ++k) {
            const Sample& sample = samples[first + k];
            const PointIndex::Neighbours near = index.nearest(sample.position, kNeighbours, reach);
            for (int n = 0; n < near.count; ++n) {
                const Sample& other = samples[near.indices[n]];
                const float agreement = sample.normal.dot(other.normal);
                // Not the far wall of a thin part.
                const Eigen::Vector3f offset = other.position - sample.position;
                const bool isSameSurface = std::abs(offset.dot(sample.normal)) < reach / 3;
                const Eigen::Vector3f alike = agreement < 0 ? Eigen::Vector3f(-other.normal) : other.normal;
                const bool isOneLayer = !(layers > 0) || std::abs(offset.dot(sample.normal + alike)) < 2 * layers;
                const bool isEdge = agreement < 0 && agreement > -opposite;
                if (other.part != sample.part && std::abs(agreement) > kParallel && isSameSurface && isOneLayer &&
                    !isEdge)
                    found[chunk][std::minmax(sample.part, other.part)] += agreement;
            }
        }
    });
    Links links;
    for (const Links& some : found) {
        for (const auto& [pair, agreement] : some)
            links[pair] += agreement;
    }
    return links;
}

/// The strongest links first, so that a weak one never overrules them.
Sides bound(const Links& links, std::uint32_t parts)
{
    std::vector<std::pair<double, std::pair<std::uint32_t, std::uint32_t>>> strongest;
    for (const auto& [pair, agreement] : links)
        strongest.emplace_back(agreement, pair);
    std::sort(strongest.begin(), strongest.end(),
              [](const auto& a, const auto& b) { return std::abs(a.first) > std::abs(b.first); });
    Sides sides(parts);
    for (const auto& [agreement, pair] : strongest)
        sides.bind(pair.first, pair.second, agreement < 0);
    return sides;
}

/// Of each whole, how far the samples from `first` on face away from its centre, as the parts are turned.
std::vector<double> outwardness(const std::vector<Sample>& samples, std::size_t first, Sides& sides,
                                std::uint32_t parts)
{
    std::vector<Eigen::Vector3d> centres(parts, Eigen::Vector3d::Zero());
    std::vector<double> weights(parts, 0.0);
    for (std::size_t k = first; k < samples.size(); ++k) {
        const std::size_t root = sides.find(samples[k].part).first;
        centres[root] += samples[k].position.cast<double>();
        weights[root] += 1;
    }
    std::vector<double> flux(parts, 0.0);
    for (std::size_t k = first; k < samples.size(); ++k) {
        const auto [root, turned] = sides.find(samples[k].part);
        const Eigen::Vector3d offset = samples[k].position.cast<double>() - centres[root] / weights[root];
        flux[root] += (turned ? -1.0 : 1.0) * samples[k].normal.cast<double>().dot(offset);
    }
    return flux;
}

/// Whether the frame's own normals were not fitted to face its origin, as more than a few of those that clearly face it
/// or away from it face away, which fitted ones never do. Its parts were each turned to agree with them, and so they
/// tell the sides of its parts to each other more surely than where those meet the parts of other frames: across a
/// thin part, the samples of its two faces meet.
bool tells_sides_of_parts(const SidedFrame& frame)
{
    if (!frame.hasOwnNormals)
        return false;
    const ClearFacing facing = clear_facing(frame);
    return static_cast<float>(facing.away) > kMixedShare * static_cast<float>(facing.clear);
}

/// Of each whole of the frames seen from elsewhere, how many of their own normals agree with its side, less those that
/// disagree. Own normals that face the origin of their frame may have been fitted to face it, and say nothing, unless
/// enough others of the same frame clearly face away from it, which fitted ones never do: then the frame's normals were
/// not fitted, and those that face the origin, as the wall of a bore around it does, tell their side too.
std::vector<double> own_votes(const std::vector<SidedFrame>& sided, const std::vector<std::uint32_t>& firstPart,
                              Sides& sides)
{
    std::vector<double> votes(firstPart.back(), 0.0);
    const auto signOf = [&](std::uint32_t part) { return sides.find(part).second ? -1.0 : 1.0; };
    for (std::size_t e = 0; e < sided.size(); ++e) {
        if (!sided[e].hasOwnNormals)
            continue;
        const bool isFittedToOrigin = !tells_sides_of_parts(sided[e]);
        for (std::size_t k = 0; k < sided[e].points.size(); ++k) {
            const Eigen::Vector3f& own = sided[e].own[k];
            if (isFittedToOrigin && !(own.dot(sided[e].points[k].normalized()) > kClearlyFacing))
                continue;
            const std::uint32_t part = firstPart[e] + sided[e].sided.parts[k];
            votes[sides.find(part).first] += signOf(part) * (own.dot(sided[e].sided.normals[k]) > 0 ? 1 : -1);
        }
    }
    return votes;
}

/// Own normals that agree turn the surface consistently, but not always outward, and a whole that they leave unturned,
/// as a flat face seen by one frame alone between creases that link it to nothing, says nothing by its flux about its
/// own centre. Where the surface of the samples from `first` on closes around its centre, each such whole but the fixed
/// one faces away from that centre. The wholes that they do turn keep their sides, each to the other, and are all
/// turned round only where together they face that centre: a closed surface faces away from it as a whole, though the
/// wall of a bore that runs through it faces it. `gap` is the widest spacing of the samples.
void face_away_where_closed(const std::vector<Sample>& samples, std::size_t first, float gap, Sides& sides,
                            std::size_t fixedRoot, std::vector<double>& votes)
{
    bool isAnyLoose = false;
    for (std::size_t k = first; k < samples.size() && !isAnyLoose; ++k)
        isAnyLoose = sides.find(samples[k].part).first != fixedRoot;
    if (!isAnyLoose)
        return;
    JobPoints surface;
    for (std::size_t k = first; k < samples.size(); ++k)
        surface.points.push_back(samples[k].position);
    surface.gap = gap;
    const Eigen::Vector3f centre = centre_of(surface.points);
    if (!is_surrounded(centre, surface))
        return;
    std::vector<double> away(votes.size(), 0.0);
    for (std::size_t k = first; k < samples.size(); ++k) {
        const auto [root, turned] = sides.find(samples[k].part);
        away[root] += (turned ? -1.0 : 1.0) * samples[k].normal.dot(samples[k].position - centre);
    }
    double votedAway = 0;
    for (std::size_t root = 0; root < votes.size(); ++root) {
        if (root != fixedRoot && votes[root] != 0)
            votedAway += votes[root] < 0 ? -away[root] : away[root];
    }
    for (std::size_t root = 0; root < votes.size(); ++root) {
        if (root == fixedRoot || away[root] == 0)
            continue;
        if (votes[root] == 0)
            votes[root] = away[root];
        else if (votedAway < 0)
            votes[root] = -votes[root];
    }
}

/// A frame seen from elsewhere was still seen by one scanner, from wherever it stood: where nearly all of its normals
/// face one way, the few that clearly face the other were handed the wrong side, as across the rim of a thin part, and
/// are turned.
void face_one_view(Points& normals, const std::vector<std::size_t>& indices)
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const std::size_t i : indices)
        sum += normals[i].cast<double>();
    if (!(sum.norm() > kOneView * static_cast<double>(indices.size())))
        return;
    const Eigen::Vector3f view = sum.normalized().cast<float>();
    const auto isAway = [&](std::size_t i) { return normals[i].dot(view) < -kClearlyAway; };
    const auto away = static_cast<std::size_t>(std::count_if(indices.begin(), indices.end(), isAway));
    if (static_cast<float>(away) > kStrays * static_cast<float>(indices.size()))
        return;
    for (const std::size_t i : indices) {
        if (isAway(i))
            normals[i] = -normals[i];
    }
}

/// Of frames seen from elsewhere, their own normals that clearly face away from their origin, where they lie: those
/// that face it may have been fitted to face it, and say nothing.
std::vector<Sample> own_normal_samples(const Sources& frames)
{
    std::vector<Sample> samples;
    std::size_t widest = 1;
    add_samples(frames.size(), samples, widest, [&](std::size_t f, std::vector<Sample>& some, std::size_t&) {
        const Source& frame = frames[f];
        if (frame.mesh || !frame.cloud->has_normals())
            return;
        const SidedFrame seen = sided_frame(frame, kLinkedPoints);
        if (!seen.hasOwnNormals)
            return;
        for (std::size_t k = 0; k < seen.points.size(); ++k) {
            if (seen.own[k].dot(seen.points[k].normalized()) > kClearlyFacing)
                some.push_back({frame.placement.apply(seen.points[k]), frame.placement.rotate(seen.own[k]), kFixed});
        }
    });
    return samples;
}

/// Of each whole of the meshes, how many of the `given` normals near its samples from `first` on agree with its side,
/// less those that disagree.
std::vector<double> given_votes(const std::vector<Sample>& samples, std::size_t first, const std::vector<Sample>& given,
                                float reach, Sides& sides, std::uint32_t parts)
{
    std::vector<double> votes(parts, 0.0);
    if (given.empty() || first == samples.size())
        return votes;
    Points positions;
    for (std::size_t k = first; k < samples.size(); ++k)
        positions.push_back(samples[k].position);
    const PointIndex index(std::move(positions));
    for (const Sample& normal : given) {
        const PointIndex::Neighbours near = index.nearest(normal.position, 1, reach);
        if (near.count == 0)
            continue;
        const Sample& sample = samples[first + near.indices[0]];
        const float agreement = normal.normal.dot(sample.normal);
        if (std::abs(agreement) <= kParallel)
            continue;
        const auto [root, turned] = sides.find(sample.part);
        votes[root] += (agreement > 0) != turned ? 1 : -1;
    }
    return votes;
}

} // namespace

void orient_meshes(Sources& meshes, const Sources& frames, const Surfels& fused, float spacing, const Sources& sidedBy)
{
    std::vector<Sample> samples;
    std::size_t widest = 1;
    add_samples(frames.size(), samples, widest, [&](std::size_t f, std::vector<Sample>& some, std::size_t& width) {
        if (!frames[f].mesh && frames[f].fromOrigin)
            add_frame_samples(frames[f], some, width);
    });
    add_samples(sidedBy.size(), samples, widest, [&](std::size_t f, std::vector<Sample>& some, std::size_t& width) {
        if (!sidedBy[f].mesh && sidedBy[f].scanner)
            add_frame_samples(sidedBy[f], some, width);
    });
    add_fused_samples(fused, samples);
    const std::size_t first = samples.size();
    add_samples(meshes.size(), samples, widest, [&](std::size_t m, std::vector<Sample>& some, std::size_t& width) {
        if (meshes[m].hasFaces())
            add_mesh_samples(meshes[m], static_cast<std::uint32_t>(m + 1), some, width);
    });
    const float reach = kReach * spacing * std::sqrt(static_cast<float>(widest));
    const Links links = links_between(samples, first, reach);
    const bool disagree =
        std::any_of(links.begin(), links.end(), [](const auto& link) { return link.second < -kDisagreement; });
    const auto parts = static_cast<std::uint32_t>(meshes.size() + 1);
    Sides sides = bound(links, parts);
    const std::vector<double> flux = outwardness(samples, first, sides, parts);
    // Where nothing is oriented already, the own normals of frames seen from elsewhere tell the side of the meshes that
    // they lie on.
    std::vector<double> votes = first == 0
                                    ? given_votes(samples, first, own_normal_samples(sidedBy), reach, sides, parts)
                                    : std::vector<double>(parts, 0.0);
    if (std::any_of(votes.begin(), votes.end(), [](double vote) { return vote != 0; })) {
        // Those normals agree with one another, but may all have been turned inward by the files that hold them: the
        // wholes that they turn are turned round where together they face the centre of the space that they close.
        std::vector<double> closed = votes;
        face_away_where_closed(samples, first, spacing * std::sqrt(static_cast<float>(widest)), sides,
                               sides.find(kFixed).first, closed);
        for (std::size_t root = 0; root < votes.size(); ++root) {
            if (votes[root] != 0)
                votes[root] = closed[root];
        }
    }
    const auto turnVoted = [&] {
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            const auto [root, turned] = sides.find(static_cast<std::uint32_t>(m + 1));
            if (votes[root] != 0)
                meshes[m].turned = meshes[m].turned != ((votes[root] < 0) != turned);
        }
    };
    if (!disagree) {
        // Meshes that agree keep their sides, unless all together they close around a space that they face.
        JobPoints all;
        for (std::size_t k = first; k < samples.size(); ++k)
            all.points.push_back(samples[k].position);
        const Eigen::Vector3f centre = centre_of(all.points);
        double outward = 0;
        for (std::size_t k = first; k < samples.size(); ++k)
            outward += samples[k].normal.dot(samples[k].position - centre);
        if (is_surrounded(centre, all)) {
            for (Source& mesh : meshes)
                mesh.turned = mesh.turned != (outward < 0);
        } else if (first == 0 && !sidedBy.empty()) {
            // Scans exported into a shared frame may be wound to face its origin, which says nothing of their side:
            // where nothing else tells it, each whole faces away from its centre, as the surface that scanners see
            // bulges toward them.
            for (std::size_t m = 0; m < meshes.size(); ++m) {
                const auto [root, turned] = sides.find(static_cast<std::uint32_t>(m + 1));
                const double whole = votes[root] != 0 ? votes[root] : flux[root];
                meshes[m].turned = meshes[m].turned != ((whole < 0) != turned);
            }
        } else {
            turnVoted();
        }
        return;
    }
    const auto [fixedRoot, fixedTurned] = sides.find(kFixed);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const auto [root, turned] = sides.find(static_cast<std::uint32_t>(m + 1));
        const double whole = votes[root] != 0 ? votes[root] : flux[root];
        const bool isTurned = root == fixedRoot ? turned != fixedTurned : (whole < 0) != turned;
        meshes[m].turned = meshes[m].turned != isTurned;
    }
}

void orient_frames(Sources& frames, const std::vector<std::size_t>& elsewhere, const Sources& others,
                   const Surfels& fused, float spacing)
{
    if (elsewhere.empty())
        return;
    std::vector<SidedFrame> sided(elsewhere.size());
    for_each_task(elsewhere.size(), [&](std::size_t e) {
        sided[e] = sided_frame(frames[elsewhere[e]], frames[elsewhere[e]].cloud->vCoords.size(), kTurnedRound);
    });
    std::vector<std::uint32_t> firstPart(elsewhere.size() + 1, 1);
    for (std::size_t e = 0; e < elsewhere.size(); ++e)
        firstPart[e + 1] = firstPart[e] + sided[e].sided.partCount;

    // Samples of what is oriented already, then of the frames to orient. A frame too small to judge may be one of them
    // that could not be told, and must not turn the rest.
    std::vector<Sample> samples;
    std::size_t widest = 1;
    const auto isElsewhere = [&](std::size_t f) { return std::binary_search(elsewhere.begin(), elsewhere.end(), f); };
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (!frames[f].mesh && (!isElsewhere(f) || frames[f].scanner))
            add_frame_samples(frames[f], samples, widest, kFewestPoints);
    }
    for (const Source& other : others) {
        if (other.hasFaces())
            add_mesh_samples(other, kFixed, samples, widest);
    }
    add_fused_samples(fused, samples);
    // A frame whose own normals tell the sides of its parts links to the rest as one part.
    const std::size_t firstToOrient = samples.size();
    std::vector<std::uint8_t> isOneSided(elsewhere.size(), 0);
    for (std::size_t e = 0; e < elsewhere.size(); ++e) {
        const Source& frame = frames[elsewhere[e]];
        const std::size_t stride = sided[e].points.size() / kLinkedPoints + 1;
        widest = std::max(widest, stride * sided[e].stride);
        isOneSided[e] = tells_sides_of_parts(sided[e]) ? 1 : 0;
        for_some(sided[e].points.size(), stride, [&](std::size_t k) {
            samples.push_back({frame.placement.apply(sided[e].points[k]),
                               frame.placement.rotate(sided[e].sided.normals[k]),
                               firstPart[e] + (isOneSided[e] != 0 ? 0 : sided[e].sided.parts[k])});
        });
    }
    const float reach = kReach * spacing * std::sqrt(static_cast<float>(widest));
    Sides sides = bound(links_between(samples, firstToOrient, reach, kTurnedRound, spacing), firstPart.back());
    for (std::size_t e = 0; e < elsewhere.size(); ++e) {
        for (std::uint32_t part = firstPart[e] + 1; isOneSided[e] != 0 && part < firstPart[e + 1]; ++part)
            sides.bind(firstPart[e], part, false);
    }

    // A whole that nothing oriented keeps the side of most of its own normals, or else faces away from its centre, or
    // from that of the job where the job closes around it.
    const std::vector<double> ownVotes = own_votes(sided, firstPart, sides);
    std::vector<double> votes = ownVotes;
    const std::pair<std::size_t, bool> fixed = sides.find(kFixed);
    face_away_where_closed(samples, firstToOrient, spacing * std::sqrt(static_cast<float>(widest)), sides, fixed.first,
                           votes);
    const std::vector<double> flux = outwardness(samples, firstToOrient, sides, firstPart.back());
    // Where the surface is too rough for its fitted normals to agree, a few points part from the rest; nothing links
    // them, no own normal votes for them, and they are too few to face away from any centre, theirs or the job's. They
    // take the side of the surface around them, or have no normal where none around them tells it.
    std::vector<std::size_t> wholeSizes(firstPart.back(), 0);
    for (std::size_t e = 0; e < elsewhere.size(); ++e) {
        for (const std::uint32_t part : sided[e].sided.parts)
            ++wholeSizes[sides.find(firstPart[e] + part).first];
    }
    const auto finalSign = [&](std::uint32_t part) {
        const auto [root, turned] = sides.find(part);
        if (root == fixed.first)
            return turned != fixed.second ? -1.0F : 1.0F;
        if (ownVotes[root] == 0 && wholeSizes[root] < kFewestPoints)
            return 0.0F;
        const double whole = votes[root] != 0 ? votes[root] : flux[root];
        return (whole < 0) != turned ? -1.0F : 1.0F;
    };

    std::vector<std::shared_ptr<Points>> oriented(elsewhere.size());
    std::vector<std::pair<std::size_t, std::size_t>> unsided;
    for (std::size_t e = 0; e < elsewhere.size(); ++e) {
        oriented[e] = std::make_shared<Points>(frames[elsewhere[e]].cloud->vCoords.size(), Eigen::Vector3f::Zero());
        for (std::size_t k = 0; k < sided[e].indices.size(); ++k) {
            const float sign = finalSign(firstPart[e] + sided[e].sided.parts[k]);
            (*oriented[e])[sided[e].indices[k]] = sign * sided[e].sided.normals[k];
            if (sign == 0)
                unsided.emplace_back(e, k);
        }
    }
    Points sidedPlaces;
    Points sidedNormals;
    for (std::size_t i = 0; !unsided.empty() && i < samples.size(); ++i) {
        const float sign = finalSign(samples[i].part);
        if (sign != 0) {
            sidedPlaces.push_back(samples[i].position);
            sidedNormals.push_back(sign * samples[i].normal);
        }
    }
    if (!sidedPlaces.empty()) {
        const PointIndex around(std::move(sidedPlaces));
        for (const auto& [e, k] : unsided) {
            const Source& frame = frames[elsewhere[e]];
            const Eigen::Vector3f normal = frame.placement.rotate(sided[e].sided.normals[k]);
            const PointIndex::Neighbours near =
                around.nearest(frame.placement.apply(sided[e].points[k]), kNeighbours, reach);
            double agreement = 0;
            for (int n = 0; n < near.count; ++n) {
                const float cosine = normal.dot(sidedNormals[near.indices[n]]);
                if (std::abs(cosine) > kParallel)
                    agreement += cosine;
            }
            if (agreement != 0)
                (*oriented[e])[sided[e].indices[k]] = (agreement < 0 ? -1.0F : 1.0F) * sided[e].sided.normals[k];
        }
    }
    for (std::size_t e = 0; e < elsewhere.size(); ++e) {
        Source& frame = frames[elsewhere[e]];
        face_one_view(*oriented[e], sided[e].indices);
        frame.fromOrigin = false;
        frame.oriented = std::move(oriented[e]);
    }
}

} // namespace VelmAlgorithm
