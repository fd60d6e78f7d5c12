#pragma once

#include "platform/data/RigidMatrix.h"

#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

/// One flag a face.
using BitFlagVec = std::vector<bool>;

/// Tells which faces of `merged` each project scanned: `projectFaces[p][f]` is set when the centre of face f lies
/// within `tolerance` millimetres of a face of `projects[p]`, placed by `placements[p]`. Returns 0, 2 (lists of
/// different lengths, a null or broken mesh, a negative tolerance), 13 (no project or no face) or 7.
int multi_baseMesh_map_to_merge(const std::vector<const BaseTriMesh*>& projects,
                                const std::vector<RigidMatrix>& placements, const BaseTriMesh& merged, float tolerance,
                                std::vector<BitFlagVec>& projectFaces);

} // namespace VelmAlgorithm
