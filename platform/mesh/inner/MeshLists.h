#pragma once

// Keeps the parallel lists of a mesh in step while vertices and faces come and go.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Faces.h"
#include "platform/data/Progress.h"
#include "platform/data/Result.h"
#include "platform/data/Triangle.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace VelmAlgorithm {

/// In constant time, unlike BaseTriMesh::has_uvs: is_usable has checked the indices.
inline bool has_texture_ids(const BaseTriMesh& mesh)
{
    return mesh.textureEnabled && mesh.fTexIds.size() == mesh.faces.size();
}

/// Whether the algorithms can take the mesh: finite coordinates, and no index outside its list.
bool is_usable(const BaseTriMesh& mesh);

/// Runs `work` unless the mesh is unusable, and turns what it throws into a result code.
template <typename Work>
int if_usable(const BaseTriMesh& mesh, const Work& work)
{
    return guarded([&]() -> int { return is_usable(mesh) ? static_cast<int>(work()) : kIllegalInput; });
}

/// The same for work that makes new points, from products of up to four lengths. A float holds those only for a mesh
/// within 100 km of the origin.
template <typename Work>
int if_measurable(const BaseTriMesh& mesh, const Work& work)
{
    const auto isNear = [](const Eigen::Vector3f& point) { return point.cwiseAbs().maxCoeff() <= 1e8F; };
    return std::all_of(mesh.vCoords.begin(), mesh.vCoords.end(), isNear) ? if_usable(mesh, work) : kIllegalInput;
}

/// The entries of `list` that `sources` names, in that order.
template <typename Item>
std::vector<Item> picked(const std::vector<Item>& list, const std::vector<int>& sources)
{
    std::vector<Item> result;
    result.reserve(sources.size());
    for (const int source : sources)
        result.push_back(list[source]);
    return result;
}

/// 0, 1, ... up to `count` - 1.
std::vector<int> all_indices(size_t count);

/// Makes vertex i a copy of the former vertex `sources[i]`, in every list. The faces are left to the caller.
void pick_vertices(Cloud& cloud, const std::vector<int>& sources);
void pick_faces(BaseTriMesh& mesh, const std::vector<int>& sources);

/// Appends a copy of each listed element to every list.
void append_vertex_copies(Cloud& cloud, const std::vector<int>& sources);
void append_face_copies(BaseTriMesh& mesh, const std::vector<int>& sources);

/// Keeps the faces whose entry in `doomed` is 0, in their order. No vertex goes.
void drop_faces(BaseTriMesh& mesh, const std::vector<uint8_t>& doomed);

/// Removes the vertices and texture coordinates that no face uses. Returns the former index of each vertex that stays.
std::vector<int> drop_unused(BaseTriMesh& mesh);

/// Reverses the winding of a face, with its texture corners. Its normals are left to the caller.
void reverse_face(BaseTriMesh& mesh, size_t face);

/// Recomputes the vertex and face normals that the mesh has.
void refresh_normals(BaseTriMesh& mesh);

} // namespace VelmAlgorithm
