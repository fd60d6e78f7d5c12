#pragma once

// Whether frames were seen from the origin of their coordinates. Scans that other software exported already registered
// share one frame, whose origin is no scanner's: their poses then say nothing of where a scanner, or a camera fixed
// beside it, stood.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/RigidMatrix.h"

#include <vector>

namespace VelmAlgorithm {

/// One entry a frame, true for a frame whose points show that its scanner did not sit at its origin, judged as the
/// meshing engine judges the frames of a job. `frames` and `poses` are as OrvenixPost::set_input_cloud() takes them;
/// a null frame is false. All false when the lists do not fit, or the frames are too few or too small to judge.
/// `meshes`, put in the common frame by `placements`, are more of the scanned surface, such as the mesh made of the
/// frames: they show a frame's scanner to be elsewhere when they lie in front of its points, or around its origin.
std::vector<bool> frames_not_from_origin(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses,
                                         const std::vector<const BaseTriMesh*>& meshes = {},
                                         const std::vector<RigidMatrix>& placements = {});

} // namespace VelmAlgorithm
