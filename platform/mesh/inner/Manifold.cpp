#include "platform/mesh/inner/Manifold.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/MeshLists.h"

#include <array>

namespace VelmAlgorithm {

namespace {

struct Adjacency {
    explicit Adjacency(const BaseTriMesh& mesh)
        : stars(mesh.faces, mesh.vCoords.size()), twins(find_twins(mesh.faces, stars, &crowded))
    {
    }

    VertexStars stars;
    std::vector<int> crowded;
    std::vector<int> twins;
};

/// Marks the faces that name a vertex twice, or the same three as an earlier face. Empty when there are none.
std::vector<uint8_t> find_void_faces(const FaceList& faces, const std::vector<int>& twins)
{
    // A repeated face either crowds its edges, which leaves them without twins, or lies back to back with its double.
    using Key = std::array<int, 4>;
    std::vector<Key> suspects = collect_by_index<Key>(faces.size(), [&](int face, std::vector<Key>& found) {
        const int* const across = &twins[3 * static_cast<size_t>(face)];
        if (std::count(across, across + 3, kNone) > 0 || face_of(across[0]) == face_of(across[1])) {
            Key& key = found.emplace_back(Key{faces[face][0], faces[face][1], faces[face][2], face});
            std::sort(key.begin(), key.begin() + 3);
        }
    });
    std::sort(suspects.begin(), suspects.end());

    std::vector<uint8_t> doomed;
    for (size_t i = 0; i < suspects.size(); ++i) {
        const Key& key = suspects[i];
        const bool repeated = i > 0 && std::equal(key.begin(), key.begin() + 3, suspects[i - 1].begin());
        if (repeated || key[0] == key[1] || key[1] == key[2]) {
            doomed.resize(faces.size(), 0);
            doomed[key[3]] = 1;
        }
    }
    return doomed;
}

/// Joins two half-edges of a crowded edge when that closes a fan. The fan then gets a vertex of its own, which sets the
/// pair apart from the others; so solids that touch along an edge stay closed.
void close_fans(const FaceList& faces, std::vector<int> crowded, std::vector<int>& twins)
{
    const auto settle = [&](int leaving) {
        if (twins[leaving] != kNone)
            return true;
        const int arriving = previous_on_border(twins, leaving);
        if (origin_of(faces, arriving) != target_of(faces, leaving))
            return false;
        twins[leaving] = arriving;
        twins[arriving] = leaving;
        return true;
    };
    for (size_t before = 0; before != crowded.size();) {
        before = crowded.size();
        crowded.erase(std::remove_if(crowded.begin(), crowded.end(), settle), crowded.end());
    }
}

/// Gives every fan of a vertex but the first a copy of it. Returns the vertices that were copied.
std::vector<int> split_fans(BaseTriMesh& mesh, const VertexStars& stars, const std::vector<int>& twins)
{
    const std::vector<int> pinched = collect_by_index<int>(stars.size(), [&](int vertex, std::vector<int>& found) {
        int unreached = stars[vertex].size();
        if (unreached > 0)
            walk_fan(twins, *stars[vertex].begin(), [&](int) { --unreached; });
        if (unreached > 0)
            found.push_back(vertex);
    });
    if (pinched.empty())
        return {};

    std::vector<int> laterFans;
    std::vector<int> copiedFrom;
    std::vector<bool> reached(twins.size(), false);
    for (const int vertex : pinched) {
        for (const int start : stars[vertex]) {
            if (reached[start])
                continue;
            walk_fan(twins, start, [&](int halfedge) { reached[halfedge] = true; });
            if (start != *stars[vertex].begin()) {
                laterFans.push_back(start);
                copiedFrom.push_back(vertex);
            }
        }
    }
    int copy = static_cast<int>(mesh.vCoords.size());
    append_vertex_copies(mesh, copiedFrom);
    for (const int start : laterFans) {
        walk_fan(twins, start, [&](int halfedge) { mesh.faces[face_of(halfedge)][halfedge % 3] = copy; });
        ++copy;
    }
    return copiedFrom;
}

/// Gives the marked faces copies of their vertices. Returns the vertices that were copied.
std::vector<int> detach_faces(BaseTriMesh& mesh, const std::vector<uint8_t>& marked)
{
    std::vector<int> copiedFrom;
    for (size_t face = 0; face < marked.size(); ++face) {
        for (int corner = 0; marked[face] && corner < 3; ++corner) {
            copiedFrom.push_back(mesh.faces[face][corner]);
            mesh.faces[face][corner] = static_cast<int>(mesh.vCoords.size() + copiedFrom.size()) - 1;
        }
    }
    append_vertex_copies(mesh, copiedFrom);
    return copiedFrom;
}

} // namespace

ManifoldRepair make_manifold(BaseTriMesh& mesh, VoidFaces voidFaces)
{
    ManifoldRepair repair;
    Adjacency adjacency(mesh);
    const std::vector<uint8_t> doomed = find_void_faces(mesh.faces, adjacency.twins);
    if (!doomed.empty()) {
        if (voidFaces == VoidFaces::Drop)
            drop_faces(mesh, doomed);
        else
            repair.copiedFrom = detach_faces(mesh, doomed);
        adjacency = Adjacency(mesh);
    }
    close_fans(mesh.faces, adjacency.crowded, adjacency.twins);

    const std::vector<int> split = split_fans(mesh, adjacency.stars, adjacency.twins);
    repair.copiedFrom.insert(repair.copiedFrom.end(), split.begin(), split.end());
    repair.changed = !doomed.empty() || !repair.copiedFrom.empty();
    repair.twins = adjacency.crowded.empty() ? std::move(adjacency.twins) : find_twins(mesh.faces, mesh.vCoords.size());
    return repair;
}

} // namespace VelmAlgorithm
