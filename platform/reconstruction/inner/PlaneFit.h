#pragma once

#include "platform/data/PointIndex.h"

namespace VelmAlgorithm {

/// The unit normal, to either side, of the least-squares plane through some of the points.
Eigen::Vector3f fitted_normal(const std::vector<Eigen::Vector3f>& points, const PointIndex::Neighbours& chosen);

/// Unit normals for finite points of which nobody knows where they were seen from. The side is handed on from neighbour
/// to neighbour, the most parallel first (Hoppe, DeRose, Duchamp, McDonald and Stuetzle 1992), and each connected part
/// then faces away from its centre.
std::vector<Eigen::Vector3f> outward_normals(std::vector<Eigen::Vector3f> points);

} // namespace VelmAlgorithm
