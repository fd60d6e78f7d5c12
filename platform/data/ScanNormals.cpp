#include "platform/data/ScanNormals.h"

#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <array>
#include <optional>

namespace VelmAlgorithm {
namespace {

using Points = std::vector<Eigen::Vector3f>;

constexpr int kGridReach = 1; ///< Cells on each side of a point.
constexpr int kMinGridPoints = 5;
constexpr int kNearestPoints = 12;

/// A cell's point is on another surface when it is this many times further away than the nearest.
constexpr float kStepRatio = 5;

/// Points lie on a line when their second variance is less than this share of the first.
constexpr double kLineRatio = 1e-3;

/// Sums of offsets from one point, which keep their precision far from the origin.
class PlaneFit {
public:
    void add(const Eigen::Vector3f& offset)
    {
        const Eigen::Vector3d d = offset.cast<double>();
        sum_ += d;
        squares_ += d * d.transpose();
        ++count_;
    }

    std::optional<Eigen::Vector3f> normal(int minPoints) const
    {
        if (count_ < minPoints)
            return std::nullopt;
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
        solver.computeDirect(squares_ - sum_ * sum_.transpose() / count_);
        const Eigen::Vector3f normal = solver.eigenvectors().col(0).cast<float>();
        if (solver.eigenvalues()[1] > kLineRatio * solver.eigenvalues()[2] && normal.allFinite())
            return normal;
        return std::nullopt;
    }

private:
    Eigen::Vector3d sum_ = Eigen::Vector3d::Zero();
    Eigen::Matrix3d squares_ = Eigen::Matrix3d::Zero();
    int count_ = 0;
};

bool isPoint(int index, const Points& points)
{
    return index >= 0 && static_cast<std::size_t>(index) < points.size();
}

std::optional<Eigen::Vector3f> gridNormal(const Points& points, const Eigen::MatrixXi& grid, int row, int col)
{
    const Eigen::Vector3f& centre = points[grid(row, col)];
    std::array<Eigen::Vector3f, (2 * kGridReach + 1) * (2 * kGridReach + 1)> offsets;
    std::size_t count = 0;
    float nearest = std::numeric_limits<float>::max();
    for (int c = std::max(col - kGridReach, 0); c <= col + kGridReach && c < grid.cols(); ++c) {
        for (int r = std::max(row - kGridReach, 0); r <= row + kGridReach && r < grid.rows(); ++r) {
            if (!isPoint(grid(r, c), points))
                continue;
            offsets[count] = points[grid(r, c)] - centre;
            if (const float squared = offsets[count++].squaredNorm(); squared > 0)
                nearest = std::min(nearest, squared);
        }
    }
    PlaneFit fit;
    for (std::size_t i = 0; i < count; ++i) {
        if (offsets[i].squaredNorm() <= kStepRatio * kStepRatio * nearest)
            fit.add(offsets[i]);
    }
    return fit.normal(kMinGridPoints);
}

void fitFromGrid(const Points& points, const Eigen::MatrixXi& grid, Points& normals)
{
    // Each point has one cell, unless the map is someone else's; then the last holds.
    std::vector<Eigen::Vector2i> cells(points.size(), Eigen::Vector2i(-1, -1));
    for (int col = 0; col < grid.cols(); ++col) {
        for (int row = 0; row < grid.rows(); ++row) {
            if (isPoint(grid(row, col), points))
                cells[grid(row, col)] = {row, col};
        }
    }
    for_each_task(points.size(), [&](std::size_t i) {
        if (cells[i].x() >= 0)
            normals[i] = gridNormal(points, grid, cells[i].x(), cells[i].y()).value_or(normals[i]);
    });
}

/// Fills in the normals that are still zero.
void fitFromNearest(const Points& points, Points& normals)
{
    const auto isMissing = [](const Eigen::Vector3f& normal) { return normal.isZero(); };
    if (std::none_of(normals.begin(), normals.end(), isMissing))
        return;
    const auto isSearchable = [](const Eigen::Vector3f& point) { return std::isfinite(point.squaredNorm()); };
    Points searchable;
    std::copy_if(points.begin(), points.end(), std::back_inserter(searchable), isSearchable);
    const PointIndex index(std::move(searchable));
    for_each_task(points.size(), [&](std::size_t i) {
        if (!isMissing(normals[i]) || !isSearchable(points[i]))
            return;
        const PointIndex::Neighbours found = index.nearest(points[i], kNearestPoints);
        PlaneFit fit;
        for (int k = 0; k < found.count; ++k)
            fit.add(index.points()[found.indices[k]] - points[i]);
        normals[i] = fit.normal(3).value_or(normals[i]);
    });
}

Eigen::Vector3f facingScanner(const Eigen::Vector3f& normal, const Eigen::Vector3f& point)
{
    const float distance = point.norm();
    Eigen::Vector3f toScanner =
        distance > 0 && std::isfinite(distance) ? Eigen::Vector3f(-point / distance) : Eigen::Vector3f(0, 0, -1);
    if (normal.isZero())
        return toScanner;
    // A plane through the scanner faces neither way; the scanner looks along +z.
    const float facing = normal.dot(toScanner);
    return (facing != 0 ? facing : -normal.z()) < 0 ? Eigen::Vector3f(-normal) : normal;
}

} // namespace

Points scan_normals(const Points& points, const Eigen::MatrixXi& grid)
{
    Points normals(points.size(), Eigen::Vector3f::Zero());
    fitFromGrid(points, grid, normals);
    fitFromNearest(points, normals);
    std::transform(normals.begin(), normals.end(), points.begin(), normals.begin(), facingScanner);
    return normals;
}

} // namespace VelmAlgorithm
