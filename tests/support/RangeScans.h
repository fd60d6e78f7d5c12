#pragma once

// Range scans of an object whose surface is known.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/RangeData.h"

#include <array>
#include <optional>
#include <vector>

namespace VelmTest {

/// Where a ray first meets a surface.
struct RayHit {
    double depth; ///< Along the ray, which has unit length.
    Eigen::Vector3d normal;
};

/// Overlapping balls. The default is lopsided enough to fix a pose, and about 30 mm across.
struct Balls {
    struct Ball {
        Eigen::Vector3d centre;
        double radius;
    };
    std::vector<Ball> balls = {
        {{0, 0, 0}, 10}, {{8, 3, 2}, 6}, {{-4, 8, -3}, 5}, {{-3, -6, 7}, 4.5}, {{1, -5, -8}, 5.5}};
    /// Solids common to two balls each, as thin blades with a sharp rim.
    std::vector<std::array<Ball, 2>> lenses = {};

    using Hit = RayHit;
    std::optional<Hit> firstHit(const Eigen::Vector3d& origin, const Eigen::Vector3d& ray) const;

    /// The root mean square distance of the points from the surface.
    double rmsDistance(const VelmAlgorithm::Cloud& points) const;

    /// What a scanner sees from 200 mm away in `direction`: a grid of points `spacing` apart with normals, placed by
    /// its `RT`. `noise` is the standard deviation of the depths.
    VelmAlgorithm::RangeData scan(const Eigen::Vector3d& direction, double spacing = 0.5, double noise = 0.01) const;

    /// Scans from `count` evenly spread directions.
    std::vector<VelmAlgorithm::RangeData> scans(int count, double spacing = 0.5, double noise = 0.01) const;
};

/// A block of `size` mm centred on the origin, drilled along z: a through-hole, and a blind bore from the top face.
struct DrilledBlock {
    Eigen::Vector3d size{30, 30, 16};
    Eigen::Vector2d holeCentre{-7, 0};
    double holeRadius = 2.5;
    Eigen::Vector2d boreCentre{7, 0};
    double boreRadius = 3;
    double boreDepth = 8;
    bool squareBore = false; ///< A square pocket, `boreRadius` from its axis to each side, in place of the bore.
    /// Where positive, the square pocket opens `neckDepth` mm below the top into a chamber down to its foot, flush with
    /// its wall on the side toward the hole and reaching this far beyond its walls on the other sides.
    double undercut = 0;
    double neckDepth = 2;

    std::optional<RayHit> firstHit(const Eigen::Vector3d& origin, const Eigen::Vector3d& ray) const;

    /// How far the point lies inside the hole or the bore, in mm; negative outside both.
    double depthInDrilling(const Eigen::Vector3d& point) const;

    /// As Balls::scan() and Balls::scans().
    VelmAlgorithm::RangeData scan(const Eigen::Vector3d& direction, double spacing = 0.5, double noise = 0.01) const;
    std::vector<VelmAlgorithm::RangeData> scans(int count, double spacing = 0.5, double noise = 0.01) const;
};

/// The scan as a mesh in the common frame: two faces for each square of neighbouring cells that all hit, wound to
/// face the scanner, as a scanner's own software meshes its grid. The normals of such a mesh's vertices, from the
/// faces around them, are those that mesh inputs bring. No face spans further than `longest` mm, as across a step.
VelmAlgorithm::BaseTriMesh gridMesh(const VelmAlgorithm::RangeData& scan, float longest = 2);

/// The furthest that a point of the scan lies, when placed by `pose`, from where the scan's `RT` puts it.
double poseError(const VelmAlgorithm::RangeData& scan, const VelmAlgorithm::RigidMatrix& pose);

} // namespace VelmTest
