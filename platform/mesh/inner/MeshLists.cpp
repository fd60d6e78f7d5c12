/*
 * Applies one change to the parallel lists of a mesh, so that an index keeps meaning the same
 * element in each of them. The public functions build a pick or an append from a list of source
 * indices and hand it to the vertex or face helper, which runs it over the optional lists and the
 * mandatory one. Source indices are not checked here, so they must lie within the lists.
 */
#include "platform/mesh/inner/MeshLists.h"

#include "platform/mesh/Topology.h"

#include <climits>
#include <numeric>

namespace VelmAlgorithm {

namespace {

/// Applies `change` to an optional list of `count` entries; one of another length is switched off.
template <typename Item, typename Change>
void change_optional(bool& enabled, std::vector<Item>& list, size_t count, const Change& change)
{
    enabled = enabled && list.size() == count;
    if (enabled)
        change(list);
    else
        list.clear();
}

/// Named attributes are opaque bytes that cannot follow a change, so they go.
template <typename Change>
void change_vertex_lists(Cloud& cloud, const Change& change)
{
    // Taken before the change, since vCoords itself changes length and the optional lists are
    // measured against the old one.
    const size_t count = cloud.vCoords.size();
    change_optional(cloud.vNrvEnabled, cloud.vNrvs, count, change);
    change_optional(cloud.vColorEnabled, cloud.vColors, count, change);
    change_optional(cloud.vFlagEnabled, cloud.vFlags, count, change);
    change(cloud.vCoords);
    cloud.vAttributes.clear();
}

template <typename Change>
void change_face_lists(BaseTriMesh& mesh, const Change& change)
{
    const size_t count = mesh.faces.size();
    change_optional(mesh.fNrvEnabled, mesh.fNrvs, count, change);
    change_optional(mesh.fFlagEnabled, mesh.fFlags, count, change);
    change_optional(mesh.textureEnabled, mesh.fTexIds, count, change);
    change(mesh.faces);
    mesh.fAttributes.clear();
}

auto picking(const std::vector<int>& sources)
{
    // Holds `sources` by reference, so the result must be used while that list lives.
    return [&sources](auto& list) { list = picked(list, sources); };
}

auto appending(const std::vector<int>& sources)
{
    return [&sources](auto& list) {
        // Copied out first, because inserting a vector's own entries could read storage that
        // growth has released. With sources {2, 0}, [a, b, c] becomes [a, b, c, c, a].
        const auto copies = picked(list, sources);
        list.insert(list.end(), copies.begin(), copies.end());
    };
}

/// Renumbers the indices of the triples without gaps, keeping their order, and returns the former indices.
template <typename Triple>
std::vector<int> close_gaps(std::vector<Triple>& triples, size_t count)
{
    // Serves first as a mark for used entries, then as the map from old to new. With a count of 5
    // and the one triple (4, 1, 3), `used` becomes {1, 3, 4} and the triple (2, 0, 1).
    std::vector<int> newIndex(count, kNone);
    for (const Triple& ids : triples)
        newIndex[ids[0]] = newIndex[ids[1]] = newIndex[ids[2]] = 0;
    std::vector<int> used;
    for (int index = 0; index < static_cast<int>(count); ++index) {
        if (newIndex[index] != kNone) {
            newIndex[index] = static_cast<int>(used.size());
            used.push_back(index);
        }
    }
    for (Triple& ids : triples) {
        for (int corner = 0; corner < 3; ++corner)
            ids[corner] = newIndex[ids[corner]];
    }
    return used;
}

} // namespace

bool is_usable(const BaseTriMesh& mesh)
{
    const auto finite = [](const Eigen::Vector3f& point) { return point.allFinite(); };
    // The first bound keeps three times the face count within an int.
    return mesh.faces.size() <= INT_MAX / 3 && has_valid_indices(mesh) &&
           std::all_of(mesh.vCoords.begin(), mesh.vCoords.end(), finite) &&
           (!has_texture_ids(mesh) || are_indices(mesh.fTexIds, mesh.uvCoords.size()));
}

std::vector<int> all_indices(size_t count)
{
    std::vector<int> indices(count);
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

void pick_vertices(Cloud& cloud, const std::vector<int>& sources)
{
    change_vertex_lists(cloud, picking(sources));
}

void pick_faces(BaseTriMesh& mesh, const std::vector<int>& sources)
{
    change_face_lists(mesh, picking(sources));
}

void append_vertex_copies(Cloud& cloud, const std::vector<int>& sources)
{
    change_vertex_lists(cloud, appending(sources));
}

void append_face_copies(BaseTriMesh& mesh, const std::vector<int>& sources)
{
    change_face_lists(mesh, appending(sources));
}

void drop_faces(BaseTriMesh& mesh, const std::vector<uint8_t>& doomed)
{
    std::vector<int> kept;
    for (int face = 0; face < static_cast<int>(doomed.size()); ++face) {
        if (!doomed[face])
            kept.push_back(face);
    }
    // When no face goes, the lists stay untouched, and so do the named attributes that a pick
    // would clear.
    if (kept.size() != mesh.faces.size())
        pick_faces(mesh, kept);
}

std::vector<int> drop_unused(BaseTriMesh& mesh)
{
    std::vector<int> used = close_gaps(mesh.faces, mesh.vCoords.size());
    // `used` ascends without repeats, so equal lengths mean that no index moved.
    if (used.size() != mesh.vCoords.size())
        pick_vertices(mesh, used);
    // close_gaps renumbers fTexIds while its result picks from the old uvCoords.
    if (has_texture_ids(mesh))
        mesh.uvCoords = picked(mesh.uvCoords, close_gaps(mesh.fTexIds, mesh.uvCoords.size()));
    return used;
}

void reverse_face(BaseTriMesh& mesh, size_t face)
{
    // Corner 0 stays in place: (4, 7, 9) becomes (4, 9, 7).
    std::swap(mesh.faces[face][1], mesh.faces[face][2]);
    if (has_texture_ids(mesh))
        std::swap(mesh.fTexIds[face][1], mesh.fTexIds[face][2]);
}

// Normals that an earlier change switched off for a wrong count stay off.
void refresh_normals(BaseTriMesh& mesh)
{
    if (mesh.fNrvEnabled)
        mesh.update_FNrv();
    if (mesh.vNrvEnabled)
        mesh.update_VNrv();
}

} // namespace VelmAlgorithm
