#pragma once

#include "platform/mesh/Topology.h"

namespace VelmAlgorithm {

/// Spans a closed polygon in space with triangles of its own corners, wound as the polygon is: those of the least area
/// and bending (after Liepa 2003). `outerNormals`[i] is the unit normal of the surface beyond the edge from corner i to
/// the next, or zero. A long polygon is solved on a subset of its corners first, so the time grows only linearly.
FaceList triangulate_rim(const std::vector<Eigen::Vector3d>& corners, const std::vector<Eigen::Vector3d>& outerNormals);

} // namespace VelmAlgorithm
