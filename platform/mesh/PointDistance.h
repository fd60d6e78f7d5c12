#pragma once

// Estimates of the spacing of samples, in millimetres, from a fixed sample of the input. They return 0, or leave
// `distance` alone and return 13 (too few points to tell), 2 (illegal input) or 7 (not enough memory).

#include <cstddef>

namespace VelmAlgorithm {

class BaseTriMesh;
class Cloud;

/// The median, over the points, of the mean distance to the two nearest others: the pitch of a scanner's grid, which a
/// slanted surface stretches in one direction only. `samples` points are measured, each against all. Fewer than a
/// hundred distinct finite points are too few to tell.
int estimate_point_dis_cloud(const Cloud& cloud, float& distance, std::size_t samples = 256);

/// The median edge length. A mesh without faces is measured as a cloud.
int estimate_point_dis_mesh(const BaseTriMesh& mesh, float& distance);

} // namespace VelmAlgorithm
