#pragma once

#include "platform/mesh/Holes.h"

#include <utility>

namespace VelmAlgorithm {

/// Makes patches for the holes of one usable mesh, which must stay as it is meanwhile. Any thread may call.
class HoleFiller {
public:
    explicit HoleFiller(const BaseTriMesh& mesh) : mesh_(mesh), stars_(mesh.faces, mesh.vCoords.size()) {}

    /// Whether a face with the edge `from` -> `to` would close a border edge. Any numbers may be asked about.
    bool is_open(int from, int to) const;

    bool has_edge(int a, int b) const { return find_halfedge(a, b) != kNone || find_halfedge(b, a) != kNone; }

    /// The patch for a loop of open edges, with colours and texture coordinates if the mesh has them. Its first
    /// vertices are copies of the loop's. With `byLoops`, a rim that passes a point twice is filled loop by loop.
    BaseTriMesh patch(const HoleLoop& loop, const FillHolesParam& param, bool byLoops = true) const;

    /// For a rim that passes a point twice, the pairs of its vertices (left out, taken) that patch() treats as one;
    /// see rejoin_rim().
    std::vector<std::pair<int, int>> joins(const HoleLoop& loop) const;

    /// Whether the patch of the loop closes the surface around each vertex taken once its joins are made.
    bool closes_around(const BaseTriMesh& patch, const HoleLoop& loop,
                       const std::vector<std::pair<int, int>>& joins) const;

    /// Gives the faces of each left-out vertex the one taken in its place, in `mesh`, which is the filler's own and
    /// keeps its faces meanwhile; the left-out vertex stays, unused.
    void rejoin(BaseTriMesh& mesh, const std::vector<std::pair<int, int>>& joins) const;

private:
    class Job;

    int find_halfedge(int from, int to) const;

    /// For each position in the loop, the first one at the same point whose vertex can be joined with its own; where
    /// there is none, itself. Vertices that have a neighbour in common are not joined.
    std::vector<int> representatives(const HoleLoop& loop) const;
    bool share_neighbours(int a, int b) const;

    /// The loops that a rim makes where it passes one point twice, as positions in it, in the order in which they
    /// close. `kept` is what representatives() gives. A rim that does not touch itself is one loop.
    static std::vector<std::vector<int>> simple_loops(const std::vector<int>& kept);

    /// Appends the patch of a part of a rim; its first vertices are copies of the rim's at the positions `rim`.
    static void add_part(BaseTriMesh& whole, const BaseTriMesh& part, const std::vector<int>& rim);

    const BaseTriMesh& mesh_;
    VertexStars stars_;
};

/// The same as HoleFiller::joins() for a patch that has lost its filler: where the patch leaves out a vertex of its
/// rim and takes the one other vertex at that point, the pair of mesh vertices. Empty for any other patch.
std::vector<std::pair<int, int>> rim_joins(const BaseTriMesh& patch, const std::vector<int>& meshVertices);

/// Whether the faces around each vertex taken make one closed fan.
bool closes_around(const BaseTriMesh& mesh, const std::vector<std::pair<int, int>>& joins);

/// Gives the faces of each left-out vertex the one taken in its place; the left-out vertex stays, unused.
void rejoin_rim(BaseTriMesh& mesh, const std::vector<std::pair<int, int>>& joins);

/// Appends a patch. `meshVertices` names the mesh's own for each of its first vertices, or kNone; the others are new.
/// Normals are left to refresh_normals().
void append_patch(BaseTriMesh& mesh, const BaseTriMesh& patch, std::vector<int> meshVertices);

} // namespace VelmAlgorithm
