#pragma once

#include "platform/data/Cloud.h"

#include <vector>

namespace VelmAlgorithm {

/// Gives every point of every laser frame a normal, in the frame's own coordinates, and keeps the points.
///
/// One frame is a few lines, which span no surface, so planes are fitted over all frames together, placed by `poses`,
/// at a scale of a few `pointDistance` (mm). Each normal is then turned to the origin of its frame. Points at (0, 0, 0)
/// are no measurements: they take no part, and get a zero normal. Null entries are skipped.
///
/// `box` receives the bounds of the placed points. The two cameras and the arguments after `box` are carried.
/// Returns 0, 2 (lists of different lengths, a pose that is not finite, a distance that is not positive) or 7.
int get_laser_normal(const std::vector<Cloud*>& frames, const std::vector<RigidMatrix>& poses, float pointDistance,
                     const RigidMatrix& leftCamera, const RigidMatrix& rightCamera, BoundingBox& box,
                     bool isRegistration, const Eigen::Vector3f& viewOffset, bool orient, float quality, int rounds);

} // namespace VelmAlgorithm
