#pragma once

// Clean-ups. They keep the order of what stays, with its colours, normals, flags and texture coordinates.
// Like all of platform/mesh they return 0, also for an empty mesh; 2 (illegal input, mesh unchanged) for an index
// outside the mesh, a coordinate that is not finite or a bad parameter; and 7 when memory runs out.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

// Cavities. A closed piece faces outward, enclosing a positive volume, unless it is the wall of a cavity: a closed
// piece inside an odd number of others faces its hollow, and so encloses a negative volume. The repairs here keep every
// face they are given, so they turn a cavity wall to face its hollow: a hollow in a mesh that was loaded or edited is
// meant. A surface made from scans is wound by the field that it is drawn from, and a piece of it wound inward lies
// shut in where no scanner sees: reconstruction removes such a piece rather than repair it, as an artefact of the
// field, such as a bubble under a surface where two layers of data did not meet. So remove_non_manifold_verts, which
// runs within reconstruction and the edits, turns only pieces whose faces disagree: one they agree on was wound by the
// step that made it, and must stay inward if it is such a bubble, for reconstruction to find it. A mesh read from a
// file was wound by none of ours, and repair_loaded_mesh turns each of its closed pieces; so does orient_closed_pieces,
// once an edit has closed a piece that was open when it was read.

/// Makes the mesh manifold and consistently wound without losing any surface. Faces that name a vertex twice or repeat
/// an earlier face go. Each piece in which neighbours disagree in winding across an edge of two faces is wound alike:
/// outward where it is closed (see Cavities), and otherwise by turning the fewer faces. Where no winding suits a piece
/// (a Moebius strip), the faces that disagree meet in one seam. Where sheets touch in a vertex or an edge, or still
/// disagree in winding, each gets vertices of its own, appended to the list. A clean mesh comes back unchanged.
int remove_non_manifold_verts(BaseTriMesh& mesh);

/// The same for a mesh that was read from a file, and each closed piece then faces outward (see Cavities) even where
/// its faces agreed. `turnedPieces` receives the number of pieces that were turned whole, or nearly so.
int repair_loaded_mesh(BaseTriMesh& mesh, size_t& turnedPieces);

/// The winding of repair_loaded_mesh and nothing else, for a loaded mesh that an edit may have closed: a piece that was
/// open when it was read kept the winding of the file. No face goes and no vertex is split, so a mesh of which every
/// closed piece faces outward and no neighbours disagree comes back unchanged. `turnedPieces` as there.
int orient_closed_pieces(BaseTriMesh& mesh, size_t& turnedPieces);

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
