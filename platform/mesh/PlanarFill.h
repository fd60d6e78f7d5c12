#pragma once

#include <Eigen/Core>

#include <array>
#include <vector>

namespace VelmAlgorithm {

/// A closed polygon, as indices into a list of points. The last point joins the first.
using PlanarLoop = std::vector<int>;

/// Triangulates the area that closed loops bound in a plane, without adding points.
///
/// A loop that lies directly inside a loop of the opposite direction is a hole in it; every other loop is an outline
/// of its own, so islands within holes are filled again. Holes are bridged to their outline, ears are clipped shortest
/// first, and edge flips then give the constrained Delaunay triangulation.
///
/// Every edge of a loop of three or more points appears in exactly one triangle, in the loop's direction. That also
/// holds for loops that cross themselves or each other; only then may triangles overlap. The points must be finite.
std::vector<std::array<int, 3>> fill_planar_loops(const std::vector<Eigen::Vector2d>& points,
                                                  const std::vector<PlanarLoop>& loops);

} // namespace VelmAlgorithm
