/*
 * Simulates range scans of solids given by formulas, so that the true surface and pose behind the
 * points are known. A shape's scan() works out how far it reaches from the origin and hands itself
 * to scan_of(), which casts a grid of rays through firstHit() and keeps the points in the
 * scanner's frame, with the way to the common frame in `RT`. scans_of() repeats that for
 * directions from spherePoints(). Hits come from intervals along a ray, where overlaps take the
 * later entry and the earlier exit. gridMesh() and poseError() work on finished scans.
 */
#include "tests/support/RangeScans.h"

#include "tests/support/Shapes.h"

#include <Eigen/Geometry>

#include <cmath>
#include <map>
#include <random>
#include <tuple>

namespace VelmTest {

using Eigen::Vector3d;
using VelmAlgorithm::BaseTriFace;
using VelmAlgorithm::BaseTriMesh;
using VelmAlgorithm::RangeData;

namespace {

constexpr double kStandOff = 200;

/// A scanner sees nothing at grazing angles.
constexpr double kMinFacing = 0.3;

/// Where the ray enters and leaves the ball; empty when it misses.
std::pair<double, double> span_in(const Balls::Ball& ball, const Vector3d& origin, const Vector3d& ray)
{
    const double along = ray.dot(ball.centre - origin);
    // Half the chord, squared, for a ray of unit length. With a ball of radius 10 about the origin
    // and a ray along z from (6, 0, -200), this is 100 - 40036 + 40000 = 64, so the span is 192 to
    // 208.
    const double inside = ball.radius * ball.radius - (ball.centre - origin).squaredNorm() + along * along;
    // Written as a negation so that NaN misses too. The reversed infinite ends make an overlap
    // with this span empty.
    if (!(inside > 0))
        return {INFINITY, -INFINITY};
    return {along - std::sqrt(inside), along + std::sqrt(inside)};
}

Vector3d normal_of(const Balls::Ball& ball, const Vector3d& point)
{
    return (point - ball.centre) / ball.radius;
}

} // namespace

// Depths are not tested for sign, so the origin must lie outside the solids, with them ahead of
// it.
std::optional<Balls::Hit> Balls::firstHit(const Vector3d& origin, const Vector3d& ray) const
{
    std::optional<Hit> first;
    for (const Ball& ball : balls) {
        const double depth = span_in(ball, origin, ray).first;
        if (std::isfinite(depth) && (!first || depth < first->depth))
            first = Hit{depth, normal_of(ball, origin + depth * ray)};
    }
    for (const std::array<Ball, 2>& lens : lenses) {
        const auto [enterFirst, leaveFirst] = span_in(lens[0], origin, ray);
        const auto [enterSecond, leaveSecond] = span_in(lens[1], origin, ray);
        // The ray is inside a lens from the later entry to the earlier exit, and the ball entered
        // last gives the normal. Spans of 190 to 210 and 195 to 215 give a hit at 195 on the
        // second ball.
        const double depth = std::max(enterFirst, enterSecond);
        if (depth < std::min(leaveFirst, leaveSecond) && (!first || depth < first->depth))
            first = Hit{depth, normal_of(lens[enterFirst > enterSecond ? 0 : 1], origin + depth * ray)};
    }
    return first;
}

// Takes the gap to the nearest solid, negative inside. Where solids overlap or near a lens's rim,
// its size can fall short of the true distance but not exceed it. An empty cloud gives NaN.
double Balls::rmsDistance(const Cloud& points) const
{
    double sum = 0;
    for (const Eigen::Vector3f& point : points.vCoords) {
        double gap = INFINITY;
        for (const auto& [centre, radius] : balls)
            gap = std::min(gap, (point.cast<double>() - centre).norm() - radius);
        for (const std::array<Ball, 2>& lens : lenses) {
            const auto gapTo = [&](const Ball& ball) {
                return (point.cast<double>() - ball.centre).norm() - ball.radius;
            };
            gap = std::min(gap, std::max(gapTo(lens[0]), gapTo(lens[1])));
        }
        sum += gap * gap;
    }
    return std::sqrt(sum / static_cast<double>(points.vCoords.size()));
}

namespace {

/// What a scanner sees of `shape` from 200 mm away in `direction`, across a square of `extent` mm about the origin.
template <typename Shape>
RangeData scan_of(const Shape& shape, double extent, const Vector3d& direction, double spacing, double noise)
{
    const RigidMatrix pose(Eigen::Quaterniond::FromTwoVectors(Vector3d::UnitZ(), -direction).toRotationMatrix(),
                           kStandOff * direction.normalized());
    // The tenth more is for perspective, as rays that graze a ball cross the plane through the
    // origin beyond its radius. The default balls reach 14.99 mm, which at a spacing of 0.5 gives
    // 32, so 65 x 65 rays.
    const int half = static_cast<int>(1.1 * extent / spacing);

    // Seeded alike in each call, so a scan repeats exactly, and the scans of one set draw the same
    // sequence of errors.
    std::mt19937 random;
    std::normal_distribution<double> error;
    Cloud points;
    points.vNrvEnabled = true;
    std::vector<RangeData::UVCoord> cells;
    for (int row = -half; row <= half; ++row) {
        for (int column = -half; column <= half; ++column) {
            const Vector3d ray = Vector3d(column * spacing, row * spacing, kStandOff).normalized();
            const std::optional<RayHit> hit = shape.firstHit(pose.translation, pose.rotate(ray));
            if (!hit || -hit->normal.dot(pose.rotate(ray)) < kMinFacing)
                continue;
            // Noise moves a point along its ray only, so it stays in its cell. The unturned ray
            // leaves it in the scanner's frame.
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

template <typename Shape>
std::vector<RangeData> scans_of(const Shape& shape, int count, double spacing, double noise)
{
    std::vector<RangeData> all;
    for (const Eigen::Vector3f& direction : spherePoints(1, count).vCoords)
        all.push_back(shape.scan(direction.cast<double>(), spacing, noise));
    return all;
}

/// Where a ray runs inside something, from `enter` to `leave`, and the outward normal of the solid at each end.
struct Span {
    // Starts as the whole line, which clips can only narrow.
    double enter = -INFINITY;
    double leave = INFINITY;
    Vector3d enterNormal = Vector3d::Zero();
    Vector3d leaveNormal = Vector3d::Zero();

    bool isEmpty() const { return enter >= leave; }
    // Open at both ends, so a span does not hold its own exit; DrilledBlock::firstHit() needs that
    // to find the walls.
    bool holds(double depth) const { return enter < depth && depth < leave; }

    /// Narrows it to the half-space where coordinate `axis` lies at most at `bound` (`side` 1) or at least (`side` -1).
    void clip(const Vector3d& origin, const Vector3d& ray, int axis, double bound, double side)
    {
        Vector3d outward = Vector3d::Zero();
        outward[axis] = side;
        // The half-space is where rate * depth <= room. Looking straight down from z = 200, a
        // bound of 8 with side 1 gives -192 / -1, an entry at 192, and a bound of -8 with side -1
        // gives 208 / 1, an exit at 208.
        const double rate = side * ray[axis];
        const double room = side * (bound - origin[axis]);
        // A parallel ray lies wholly inside or wholly outside. Once `leave` is minus infinity no
        // later clip raises it, so the span stays empty.
        if (rate == 0) {
            if (room < 0)
                leave = -INFINITY;
            return;
        }
        const double depth = room / rate;
        if (rate > 0 && depth < leave)
            std::tie(leave, leaveNormal) = std::pair(depth, outward);
        else if (rate < 0 && depth > enter)
            std::tie(enter, enterNormal) = std::pair(depth, outward);
    }
};

/// The span of a ray within a cylinder about a line parallel to z; its normals point away from the line.
Span in_cylinder(const Vector3d& origin, const Vector3d& ray, const Eigen::Vector2d& centre, double radius)
{
    Span span;
    const Eigen::Vector2d offset = origin.head<2>() - centre;
    const Eigen::Vector2d along = ray.head<2>();
    const double a = along.squaredNorm();
    const double b = offset.dot(along);
    const double c = offset.squaredNorm() - radius * radius;
    if (a == 0) {
        if (c >= 0)
            span.leave = -INFINITY;
        return span;
    }
    // From a * depth^2 + 2 * b * depth + c = 0, where the ray is `radius` from the line. `a` need
    // not be 1, as only x and y count.
    const double discriminant = b * b - a * c;
    if (discriminant <= 0) {
        span.leave = -INFINITY;
        return span;
    }
    const auto normalAt = [&](double depth) {
        const Eigen::Vector2d radial = (offset + depth * along) / radius;
        return Vector3d(radial.x(), radial.y(), 0);
    };
    span.enter = (-b - std::sqrt(discriminant)) / a;
    span.leave = (-b + std::sqrt(discriminant)) / a;
    span.enterNormal = normalAt(span.enter);
    span.leaveNormal = normalAt(span.leave);
    return span;
}

} // namespace

RangeData Balls::scan(const Vector3d& direction, double spacing, double noise) const
{
    double extent = 0;
    for (const auto& [centre, radius] : balls)
        extent = std::max(extent, centre.norm() + radius);
    for (const std::array<Ball, 2>& lens : lenses) {
        const auto reach = [](const Ball& ball) { return ball.centre.norm() + ball.radius; };
        // A lens lies within both its balls, so the smaller reach already bounds it.
        extent = std::max(extent, std::min(reach(lens[0]), reach(lens[1])));
    }
    return scan_of(*this, extent, direction, spacing, noise);
}

std::vector<RangeData> Balls::scans(int count, double spacing, double noise) const
{
    return scans_of(*this, count, spacing, noise);
}

std::optional<RayHit> DrilledBlock::firstHit(const Vector3d& origin, const Vector3d& ray) const
{
    Span block;
    for (int axis = 0; axis < 3; ++axis) {
        block.clip(origin, ray, axis, size[axis] / 2, 1);
        block.clip(origin, ray, axis, -size[axis] / 2, -1);
    }
    if (block.isEmpty() || block.leave <= 0)
        return std::nullopt;
    const Span hole = in_cylinder(origin, ray, holeCentre, holeRadius);
    Span bore;
    if (squareBore) {
        for (int axis = 0; axis < 2; ++axis) {
            bore.clip(origin, ray, axis, boreCentre[axis] + boreRadius, 1);
            bore.clip(origin, ray, axis, boreCentre[axis] - boreRadius, -1);
        }
    } else {
        bore = in_cylinder(origin, ray, boreCentre, boreRadius);
    }
    // The top stays open, so the bore holds the point where a ray enters through the top face. By
    // default, straight down the bore's axis from z = 200, the entry at 192 is passed over and the
    // floor is hit at 200, where z is 0.
    bore.clip(origin, ray, 2, size.z() / 2 - boreDepth, -1);
    Span chamber;
    // Without an undercut the chamber starts empty, and the clips cannot open it.
    chamber.leave = undercut > 0 ? INFINITY : -INFINITY;
    // The same plane as the square pocket's wall. Both spans may end there at one depth, and as
    // neither holds it, the wall is still found.
    chamber.clip(origin, ray, 0, boreCentre.x() - boreRadius, -1);
    chamber.clip(origin, ray, 0, boreCentre.x() + boreRadius + undercut, 1);
    chamber.clip(origin, ray, 1, boreCentre.y() - boreRadius - undercut, -1);
    chamber.clip(origin, ray, 1, boreCentre.y() + boreRadius + undercut, 1);
    chamber.clip(origin, ray, 2, size.z() / 2 - boreDepth, -1);
    chamber.clip(origin, ray, 2, size.z() / 2 - neckDepth, 1);

    // The solid's surface is where the ray enters the block outside the drillings, or leaves a drilling inside the
    // block; the normals of a drilling's wall point into it.
    std::optional<RayHit> first;
    const auto consider = [&](double depth, const Vector3d& normal) {
        const bool isDrilled = hole.holds(depth) || bore.holds(depth) || chamber.holds(depth);
        // The entry is included, being a candidate itself, but the exit is not, so a ray straight
        // down the through-hole meets nothing.
        if (depth > 0 && block.enter <= depth && depth < block.leave && !isDrilled && (!first || depth < first->depth))
            first = RayHit{depth, normal};
    };
    consider(block.enter, block.enterNormal);
    for (const Span& drilled : {hole, bore, chamber}) {
        // An empty span can still have finite ends, which would pass for walls.
        if (!drilled.isEmpty())
            consider(drilled.leave, -drilled.leaveNormal);
    }
    return first;
}

// A drilling's depth is the distance to its nearest wall or end, and the deepest drilling counts.
// By default (7, 0, 5) is 3 from the bore's wall, 5 above its floor and 3 below the top, which
// gives 3.
double DrilledBlock::depthInDrilling(const Vector3d& point) const
{
    const double top = size.z() / 2;
    const double inHole = std::min(holeRadius - (point.head<2>() - holeCentre).norm(), top - std::abs(point.z()));
    const Eigen::Vector2d offset = point.head<2>() - boreCentre;
    const double across = squareBore ? offset.cwiseAbs().maxCoeff() : offset.norm();
    const double inBore = std::min({boreRadius - across, point.z() - (top - boreDepth), top - point.z()});
    // Lopsided in x, which therefore takes two terms where y takes one. With a `boreRadius` of 3
    // and an undercut of 2, x runs from -3 to 5 about the bore's axis.
    const double inChamber = undercut > 0 ? std::min({offset.x() + boreRadius, boreRadius + undercut - offset.x(),
                                                      boreRadius + undercut - std::abs(offset.y()),
                                                      point.z() - (top - boreDepth), top - neckDepth - point.z()})
                                          : -INFINITY;
    return std::max({inHole, inBore, inChamber});
}

RangeData DrilledBlock::scan(const Vector3d& direction, double spacing, double noise) const
{
    return scan_of(*this, size.norm() / 2, direction, spacing, noise);
}

std::vector<RangeData> DrilledBlock::scans(int count, double spacing, double noise) const
{
    return scans_of(*this, count, spacing, noise);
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

BaseTriMesh gridMesh(const RangeData& scan, float longest)
{
    // Point index by row and column. The vertices keep the scan's order, so the same index names a
    // vertex.
    std::map<std::pair<int, int>, int> atCell;
    for (std::size_t i = 0; i < scan.vUVs.size(); ++i)
        atCell[{scan.vUVs[i].u, scan.vUVs[i].v}] = static_cast<int>(i);
    const auto at = [&](int row, int column) {
        const auto found = atCell.find({row, column});
        return found == atCell.end() ? -1 : found->second;
    };
    BaseTriMesh mesh;
    for (const Eigen::Vector3f& point : scan.vCoords)
        mesh.vCoords.push_back(scan.RT.apply(point));
    const Eigen::Vector3f scanner = scan.RT.translation.cast<float>();
    for (const auto& [cell, a] : atCell) {
        const int b = at(cell.first, cell.second + 1);
        const int c = at(cell.first + 1, cell.second);
        const int d = at(cell.first + 1, cell.second + 1);
        for (BaseTriFace face : {BaseTriFace(a, c, b), BaseTriFace(b, c, d)}) {
            // The test for -1, a cell without a point, has to come first, as the second test
            // indexes the vertices.
            if (face.minCoeff() < 0 || (mesh.vCoords[face[0]] - mesh.vCoords[face[2]]).norm() > longest)
                continue;
            const Eigen::Vector3f& corner = mesh.vCoords[face[0]];
            const Eigen::Vector3f normal = (mesh.vCoords[face[1]] - corner).cross(mesh.vCoords[face[2]] - corner);
            // A normal pointing away from the scanner means the face is wound backwards, and
            // swapping two corners turns it round.
            if (normal.dot(corner - scanner) > 0)
                std::swap(face[1], face[2]);
            mesh.faces.push_back(face);
        }
    }
    return mesh;
}

} // namespace VelmTest
