#pragma once

// Range scans of an object whose surface is known.

#include "platform/data/RangeData.h"

#include <optional>
#include <vector>

namespace VelmTest {

/// Overlapping balls. The default is lopsided enough to fix a pose, and about 30 mm across.
struct Balls {
    struct Ball {
        Eigen::Vector3d centre;
        double radius;
    };
    std::vector<Ball> balls = {
        {{0, 0, 0}, 10}, {{8, 3, 2}, 6}, {{-4, 8, -3}, 5}, {{-3, -6, 7}, 4.5}, {{1, -5, -8}, 5.5}};

    struct Hit {
        double depth; ///< Along the ray, which has unit length.
        Eigen::Vector3d normal;
    };
    std::optional<Hit> firstHit(const Eigen::Vector3d& origin, const Eigen::Vector3d& ray) const;

    /// The root mean square distance of the points from the surface.
    double rmsDistance(const VelmAlgorithm::Cloud& points) const;

    /// What a scanner sees from 200 mm away in `direction`: a grid of points `spacing` apart with normals, placed by
    /// its `RT`. `noise` is the standard deviation of the depths.
    VelmAlgorithm::RangeData scan(const Eigen::Vector3d& direction, double spacing = 0.5, double noise = 0.01) const;

    /// Scans from `count` evenly spread directions.
    std::vector<VelmAlgorithm::RangeData> scans(int count, double spacing = 0.5, double noise = 0.01) const;
};

/// The furthest that a point of the scan lies, when placed by `pose`, from where the scan's `RT` puts it.
double poseError(const VelmAlgorithm::RangeData& scan, const VelmAlgorithm::RigidMatrix& pose);

} // namespace VelmTest
