#pragma once

#include <Eigen/Core>

#include <vector>

namespace VelmAlgorithm {

/// One unit normal for each point of a scan, facing the scanner at the origin: that of the least-squares plane through
/// the point and its neighbours.
///
/// `grid` holds the index of the point in each sensor cell, or -1. Neighbours come from the cells around a point, but
/// not from across a step in depth. For a point with too few of those, and for all when `grid` is empty, they are the
/// nearest points. Where there is no plane at all, the normal points at the scanner.
///
/// Runs in parallel, with the same result on any number of threads.
std::vector<Eigen::Vector3f> scan_normals(const std::vector<Eigen::Vector3f>& points, const Eigen::MatrixXi& grid = {});

} // namespace VelmAlgorithm
