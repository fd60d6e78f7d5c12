#pragma once

#include "platform/mesh/Holes.h"

namespace VelmAlgorithm {

/// Makes patches for the holes of one usable mesh, which must stay as it is meanwhile. Any thread may call.
class HoleFiller {
public:
    explicit HoleFiller(const BaseTriMesh& mesh) : mesh_(mesh), stars_(mesh.faces, mesh.vCoords.size()) {}

    /// Whether a face with the edge `from` -> `to` would close a border edge. Any numbers may be asked about.
    bool is_open(int from, int to) const;

    bool has_edge(int a, int b) const { return find_halfedge(a, b) != kNone || find_halfedge(b, a) != kNone; }

    /// The patch for a loop of open edges, with colours and texture coordinates if the mesh has them. Its first
    /// vertices are copies of the loop's.
    BaseTriMesh patch(const HoleLoop& loop, const FillHolesParam& param) const;

private:
    class Job;

    int find_halfedge(int from, int to) const;

    const BaseTriMesh& mesh_;
    VertexStars stars_;
};

/// Appends a patch. `meshVertices` names the mesh's own for each of its first vertices, or kNone; the others are new.
/// Normals are left to refresh_normals().
void append_patch(BaseTriMesh& mesh, const BaseTriMesh& patch, std::vector<int> meshVertices);

} // namespace VelmAlgorithm
