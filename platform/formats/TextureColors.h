#pragma once

#include <Eigen/Core>

#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

/// The vertex colours (red, green, blue in 0..1) of a file that cannot hold a texture; empty when the mesh has neither
/// a texture nor colours.
///
/// In a textured mesh a vertex takes the pixel of its last corner, in face order, whose texture coordinates lie
/// strictly inside the image. A vertex without such a corner keeps its own colour, or is black.
std::vector<Eigen::Vector3f> baked_vertex_colors(const BaseTriMesh& mesh);

} // namespace VelmAlgorithm
