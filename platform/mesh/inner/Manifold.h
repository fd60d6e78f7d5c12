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

/// Whether faces that disagree in winding with their neighbours are turned (see orient_pieces), or kept as they are.
enum class Winding { Orient, Keep };

/// The work of remove_non_manifold_verts, on a usable mesh.
ManifoldRepair make_manifold(BaseTriMesh& mesh, VoidFaces voidFaces = VoidFaces::Drop,
                             Winding winding = Winding::Orient);

} // namespace VelmAlgorithm
