#pragma once

#include "platform/mesh/Topology.h"

namespace VelmAlgorithm {

/// Moves the points from `fixedCount` on to where the surface is as smooth as the others allow (Botsch and Kobbelt
/// 2004), by one sparse solve with the cotangent weights of the surface as it is. Where that fails nothing moves.
///
/// With `curvedCount` 0 the result has the least area, like a soap film. Otherwise it has the least bending, counted
/// also at the first `curvedCount` points, whose faces must all be listed: the surface then passes smoothly through
/// them.
void fair_surface(std::vector<Eigen::Vector3d>& points, const FaceList& faces, int fixedCount, int curvedCount);

} // namespace VelmAlgorithm
