#pragma once

#include "platform/mesh/Topology.h"

namespace VelmAlgorithm {

/// A closed polygon in space at the edge of a surface.
struct HoleRim {
    std::vector<Eigen::Vector3d> corners;
    /// The unit normal of the surface beyond the edge from each corner to the next, or zero.
    std::vector<Eigen::Vector3d> outerNormals;
};

struct ClosedNotches {
    FaceList faces;
    HoleRim rest;           ///< What is still open; nothing when it has fewer than three corners.
    std::vector<int> taken; ///< The corner of the whole rim that each corner of the rest is.
};

/// Cuts ears off the rim, shortest chord first, for as long as they continue the surface around them. That closes the
/// notches of a ragged rim and zips up a slit, where a span of least area would fold back over the teeth.
ClosedNotches close_notches(const HoleRim& rim);

} // namespace VelmAlgorithm
