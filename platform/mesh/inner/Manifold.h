#pragma once

#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

struct ManifoldRepair {
    std::vector<int> twins;      ///< Of the repaired mesh, as find_twins gives them.
    std::vector<int> copiedFrom; ///< For each appended vertex, the one that it was split from.
    bool changed = false;
};

/// The work of remove_non_manifold_verts, on a usable mesh.
ManifoldRepair make_manifold(BaseTriMesh& mesh);

} // namespace VelmAlgorithm
