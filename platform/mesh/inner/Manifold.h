#pragma once

#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

struct ManifoldRepair {
    std::vector<int> twins;      ///< Of the repaired mesh, as find_twins gives them.
    std::vector<int> copiedFrom; ///< For each appended vertex, the one that it was split from.
    bool changed = false;
};

/// What becomes of a face that names a vertex twice or repeats an earlier face: it goes, or gets vertices of its own.
enum class VoidFaces { Drop, Detach };

/// The work of remove_non_manifold_verts, on a usable mesh.
ManifoldRepair make_manifold(BaseTriMesh& mesh, VoidFaces voidFaces = VoidFaces::Drop);

} // namespace VelmAlgorithm
