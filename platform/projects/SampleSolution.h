#pragma once

// Synthetic scans of a known shape, for trying the system out and for its tests.

#include "platform/projects/Solution.h"

#include <functional>

namespace VelmProjects {

/// An object to scan, in the common frame.
struct SampleShape {
    /// Millimetres to the surface, negative inside; it may be too small, but never too large.
    std::function<double(const Eigen::Vector3d&)> distance;
    /// Red, green and blue of a surface point, 0..1.
    std::function<Eigen::Vector3d(const Eigen::Vector3d&)> color;
    /// The object lies within this many millimetres of the origin.
    double reach = 0.0;
};

/// A painted jug, 70 mm high, with a handle to see through.
SampleShape sampleJug();

/// A ball around the origin whose red grows with x, green with y and blue with z, from 0 to 1 across it.
SampleShape sampleBall(double radius);

struct SampleOptions {
    ScanKind kind = ScanKind::Range;
    SampleShape shape = sampleJug();
    double pointDistance = 0.4; ///< Millimetres.
    double noise = 0.02;        ///< Millimetres, root mean square along the line of sight.
    int views = 20;             ///< Spread evenly all round, from the top down.
    int viewsTaken = 0;         ///< Only the first so many, to leave the underside unseen; 0 takes all.
    int framesPerProject = 1;
    bool photographs = true;
};

/// Scans the shape and writes the solution into `folder`, which is made if need be. Every project has a placement of
/// its own and, unless the kind is range, a mesh of its frames. The same options give the same files.
/// Throws SolutionError.
Solution writeSampleSolution(const QString& folder, const SampleOptions& options = {});

} // namespace VelmProjects
