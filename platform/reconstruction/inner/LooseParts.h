#pragma once

#include "platform/data/BaseTriMesh.h"
#include "platform/reconstruction/inner/Sources.h"

namespace VelmAlgorithm {

/// Removes the loose parts of a reconstructed mesh on which no measured point lies, but never the largest part. Where
/// a long face of a coarse mesh spans a crease, its middle stands off the finer data as a layer of its own, and closing
/// wraps that in a thin shell beside the surface; its corners, the only places that were measured, lie on the surface.
/// A point lies on the part of the nearest vertex whose normal agrees with its own, if that lies within two voxels
/// (`voxel` is in millimetres) and the longest edge of the loose parts. The points are those of the sources, with
/// normals where they have them, and the `fused` surfels.
void remove_unmeasured_parts(BaseTriMesh& mesh, const Sources& sources, const Surfels& fused, float voxel);

} // namespace VelmAlgorithm
