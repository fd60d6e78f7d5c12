#pragma once

#include <cstddef>
#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

struct ManifoldRepair {
    std::vector<int> twins;      ///< Of the repaired mesh, as find_twins gives them.
    std::vector<int> copiedFrom; ///< For each appended vertex, the one that it was split from.
    size_t turnedPieces = 0;     ///< Of the pieces of which most faces were turned.
    bool changed = false;
};

/// What becomes of a face that names a vertex twice or repeats an earlier face: it goes, or gets vertices of its own.
enum class VoidFaces { Drop, Detach };

/// What becomes of the winding of faces (see orient_pieces).
enum class Winding {
    Orient,  ///< Each piece in which neighbours disagree is wound alike.
    Outward, ///< So is every piece, and each closed one then faces outward, or its hollow.
    Keep,
};

/// The work of remove_non_manifold_verts, on a usable mesh.
ManifoldRepair make_manifold(BaseTriMesh& mesh, VoidFaces voidFaces = VoidFaces::Drop,
                             Winding winding = Winding::Orient);

/// The winding of Winding::Outward alone: no face goes and no vertex is split. Returns the number of pieces of which
/// most faces were turned.
size_t orient_outward(BaseTriMesh& mesh);

} // namespace VelmAlgorithm
