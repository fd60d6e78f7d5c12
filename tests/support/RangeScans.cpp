#include "tests/support/RangeScans.h"

#include "tests/support/Shapes.h"

#include <Eigen/Geometry>

#include <cmath>
#include <random>

namespace VelmTest {

using Eigen::Vector3d;
using VelmAlgorithm::RangeData;

namespace {

constexpr double kStandOff = 200;

/// A scanner sees nothing at grazing angles.
constexpr double kMinFacing = 0.3;

} // namespace

std::optional<Balls::Hit> Balls::firstHit(const Vector3d& origin, const Vector3d& ray) const
{
    std::optional<Hit> first;
    for (const auto& [centre, radius] : balls) {
        const double along = ray.dot(centre - origin);
        const double inside = radius * radius - (centre - origin).squaredNorm() + along * along;
        const double depth = along - std::sqrt(std::abs(inside));
        if (inside > 0 && (!first || depth < first->depth))
            first = Hit{depth, (origin + depth * ray - centre) / radius};
    }
    return first;
}

double Balls::rmsDistance(const Cloud& points) const
{
    double sum = 0;
    for (const Eigen::Vector3f& point : points.vCoords) {
        double gap = INFINITY;
        for (const auto& [centre, radius] : balls)
            gap = std::min(gap, (point.cast<double>() - centre).norm() - radius);
        sum += gap * gap;
    }
    return std::sqrt(sum / static_cast<double>(points.vCoords.size()));
}

RangeData Balls::scan(const Vector3d& direction, double spacing, double noise) const
{
    const RigidMatrix pose(Eigen::Quaterniond::FromTwoVectors(Vector3d::UnitZ(), -direction).toRotationMatrix(),
                           kStandOff * direction.normalized());
    double extent = 0;
    for (const auto& [centre, radius] : balls)
        extent = std::max(extent, centre.norm() + radius);
    const int half = static_cast<int>(1.1 * extent / spacing);

    std::mt19937 random;
    std::normal_distribution<double> error;
    Cloud points;
    points.vNrvEnabled = true;
    std::vector<RangeData::UVCoord> cells;
    for (int row = -half; row <= half; ++row) {
        for (int column = -half; column <= half; ++column) {
            const Vector3d ray = Vector3d(column * spacing, row * spacing, kStandOff).normalized();
            const auto hit = firstHit(pose.translation, pose.rotate(ray));
            if (!hit || -hit->normal.dot(pose.rotate(ray)) < kMinFacing)
                continue;
            points.vCoords.emplace_back(((hit->depth + noise * error(random)) * ray).cast<float>());
            points.vNrvs.emplace_back(pose.inverse().rotate(hit->normal).cast<float>());
            cells.push_back({row + half, column + half});
        }
    }
    RangeData scan;
    scan.set_scan(std::move(points), {}, std::move(cells));
    scan.RT = pose;
    return scan;
}

std::vector<RangeData> Balls::scans(int count, double spacing, double noise) const
{
    std::vector<RangeData> all;
    for (const Eigen::Vector3f& direction : spherePoints(1, count).vCoords)
        all.push_back(scan(direction.cast<double>(), spacing, noise));
    return all;
}

double poseError(const RangeData& scan, const RigidMatrix& pose)
{
    double furthest = 0;
    for (const Eigen::Vector3f& point : scan.vCoords) {
        const Vector3d place = point.cast<double>();
        furthest = std::max(furthest, (pose.apply(place) - scan.RT.apply(place)).norm());
    }
    return furthest;
}

} // namespace VelmTest
