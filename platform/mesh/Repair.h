#pragma once

// Clean-ups. They keep the order of what stays, with its colours, normals, flags and texture coordinates.
// Like all of platform/mesh they return 0, also for an empty mesh; 2 (illegal input, mesh unchanged) for an index
// outside the mesh, a coordinate that is not finite or a bad parameter; and 7 when memory runs out.

#include <cstdint>
#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

/// Makes the mesh manifold and consistently wound without losing any surface. Faces that name a vertex twice or repeat
/// an earlier face go. Each piece in which neighbours disagree in winding across an edge of two faces is wound alike:
/// outward where it is closed, and otherwise by turning the fewer faces; one that cannot be (a Moebius strip) is left
/// wound as it was. Where sheets touch in a vertex or an edge, or still disagree in winding, each gets vertices of its
/// own, appended to the list. A clean mesh comes back unchanged.
int remove_non_manifold_verts(BaseTriMesh& mesh);

/// Removes every connected part with a surface below `minArea` square millimetres. The largest part always stays.
/// `pointDistance` is carried.
int remove_mesh_smallarea(BaseTriMesh& mesh, float pointDistance, float minArea);

/// Removes the faces whose entry in `doomed` (one a face) is not 0, then the vertices and texture coordinates that no
/// face uses.
int delete_faces(BaseTriMesh& mesh, const std::vector<uint8_t>& doomed);

/// Removes the needle triangles that marching cubes leaves, by collapsing edges shorter than a tenth of
/// `pointDistance`. `lineIndex`, one value a vertex, follows the vertices that stay. With `keepBorders` no border
/// vertex moves or goes.
int refine_marching_cube(BaseTriMesh& mesh, double pointDistance, std::vector<int>& lineIndex, bool keepBorders);

} // namespace VelmAlgorithm
