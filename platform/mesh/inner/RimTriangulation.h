#pragma once

#include "platform/mesh/Topology.h"

namespace VelmAlgorithm {

/// Spans a closed polygon in space with triangles of its own corners, wound as the polygon is: those of the least area
/// and bending (after Liepa 2003). `outerNormals`[i] is the unit normal of the surface beyond the edge from corner i to
/// the next, or zero. The search is too slow for a long polygon, which is triangulated in its mean plane if it does not
/// cross itself there, and otherwise on a subset of its corners first.
FaceList triangulate_rim(const std::vector<Eigen::Vector3d>& corners, const std::vector<Eigen::Vector3d>& outerNormals);

} // namespace VelmAlgorithm
