#pragma once

// Adjacency of a triangle list, in flat arrays. Half-edge 3 f + k runs from corner k of face f to the next corner.
// Everything here expects vertex indices inside the mesh (see has_valid_indices).

#include "platform/data/BaseTriMesh.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace VelmAlgorithm {

using FaceList = std::vector<BaseTriFace>;

inline constexpr int kNone = -1;

inline int face_of(int halfedge)
{
    return halfedge / 3;
}
inline int next_of(int halfedge)
{
    return halfedge % 3 == 2 ? halfedge - 2 : halfedge + 1;
}
inline int previous_of(int halfedge)
{
    return halfedge % 3 == 0 ? halfedge + 2 : halfedge - 1;
}
inline int origin_of(const FaceList& faces, int halfedge)
{
    return faces[halfedge / 3][halfedge % 3];
}
inline int target_of(const FaceList& faces, int halfedge)
{
    return origin_of(faces, next_of(halfedge));
}

/// The vertex of its face that a half-edge does not touch.
inline int apex_of(const FaceList& faces, int halfedge)
{
    return origin_of(faces, previous_of(halfedge));
}

/// For each vertex the half-edges that leave it, and so the faces around it, in ascending order.
class VertexStars {
public:
    struct Star {
        const int* first;
        const int* last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
        int size() const { return static_cast<int>(last - first); }
    };

    VertexStars(const FaceList& faces, size_t vertexCount);

    size_t size() const { return starts_.size() - 1; }
    Star operator[](size_t vertex) const
    {
        return {halfedges_.data() + starts_[vertex], halfedges_.data() + starts_[vertex + 1]};
    }

private:
    std::vector<int> starts_;
    std::vector<int> halfedges_;
};

/// For each half-edge the one that runs the other way, or kNone on a border. An edge that more than two faces share, or
/// two that disagree in winding, counts as a border for all of them; `crowded` receives such half-edges, ascending.
std::vector<int> find_twins(const FaceList& faces, size_t vertexCount, std::vector<int>* crowded = nullptr);
std::vector<int> find_twins(const FaceList& faces, const VertexStars& stars, std::vector<int>* crowded = nullptr);

/// Turns around the origin of a half-edge that has no twin, and returns the border half-edge that ends there.
inline int previous_on_border(const std::vector<int>& twins, int halfedge)
{
    int arriving = previous_of(halfedge);
    while (twins[arriving] != kNone)
        arriving = previous_of(twins[arriving]);
    return arriving;
}

/// Calls `visit` for each half-edge that leaves the origin of `start` and is reached without crossing a border.
template <typename Visit>
void walk_fan(const std::vector<int>& twins, int start, const Visit& visit)
{
    int halfedge = start;
    do {
        visit(halfedge);
        halfedge = twins[previous_of(halfedge)];
    } while (halfedge != kNone && halfedge != start);
    if (halfedge == kNone) {
        for (int twin = twins[start]; twin != kNone; twin = twins[next_of(twin)])
            visit(next_of(twin));
    }
}

/// A key of the edge that runs from one vertex to another.
inline std::uint64_t edge_key(int from, int to)
{
    return static_cast<std::uint64_t>(from) << 32 | static_cast<std::uint32_t>(to);
}

/// A key of the edge between two vertices, the same whichever way it runs.
inline std::uint64_t undirected_edge_key(int a, int b)
{
    return edge_key(std::min(a, b), std::max(a, b));
}

/// The vertices around a hole, in the direction in which a face that closes it is wound.
using HoleLoop = std::vector<int>;

/// Every border loop, in the order of their first faces. On a manifold mesh no vertex occurs twice.
std::vector<HoleLoop> boundary_loops(const BaseTriMesh& mesh);

/// For each vertex 1 when a border edge ends in it.
std::vector<uint8_t> boundary_vertices(const FaceList& faces, const std::vector<int>& twins, size_t vertexCount);

/// The length of a closed loop in millimetres.
double loop_perimeter(const BaseTriMesh& mesh, const HoleLoop& loop);

/// What `across` in grow_over returns for a half-edge that no face joins over, and to end the growth there.
inline constexpr int kStopGrowing = -2;

/// Grows a set of faces or vertices breadth first, from its items at `from` on: for each half-edge in
/// `halfedgesOf(item)` of each item in `items` in turn, `across(halfedge)` names the item that joins the set there,
/// appended in that order, or kNone, or kStopGrowing. It must mark what it names, so that no item joins twice. Returns
/// false when it stopped early.
template <typename HalfedgesOf, typename Across>
bool grow_over(std::vector<int>& items, size_t from, const HalfedgesOf& halfedgesOf, const Across& across)
{
    for (size_t next = from; next < items.size(); ++next) {
        for (const int halfedge : halfedgesOf(items[next])) {
            const int joining = across(halfedge);
            if (joining == kStopGrowing)
                return false;
            if (joining != kNone)
                items.push_back(joining);
        }
    }
    return true;
}

/// The three half-edges of a face, in order.
struct FaceHalfedges {
    struct Iterator {
        int halfedge;
        int operator*() const { return halfedge; }
        Iterator& operator++()
        {
            ++halfedge;
            return *this;
        }
        bool operator!=(Iterator other) const { return halfedge != other.halfedge; }
    };
    int face;
    Iterator begin() const { return {3 * face}; }
    Iterator end() const { return {3 * face + 3}; }
};

/// Grows a piece of faces so, over the three half-edges of each.
template <typename Across>
bool grow_piece(std::vector<int>& piece, size_t from, const Across& across)
{
    return grow_over(
        piece, from, [](int face) { return FaceHalfedges{face}; }, across);
}

/// For each half-edge of a star, the two others of its face, which start at neighbours of the star's vertex: the next
/// one, then the previous one. With it grow_over grows a set of vertices across the faces around each.
struct NeighbourHalfedges {
    struct Iterator {
        const int* at;
        bool previous;
        int operator*() const { return previous ? previous_of(*at) : next_of(*at); }
        Iterator& operator++()
        {
            if (previous)
                ++at;
            previous = !previous;
            return *this;
        }
        bool operator!=(Iterator other) const { return at != other.at || previous != other.previous; }
    };
    VertexStars::Star star;
    Iterator begin() const { return {star.first, false}; }
    Iterator end() const { return {star.last, false}; }
};

/// What joins the faces of a piece: an edge, or also a vertex alone.
enum class JoinedBy { Edges, Vertices };

/// The pieces of a mesh whose faces hang together.
struct MeshParts {
    std::vector<int> partOfFace; ///< Parts are numbered in the order of their first faces.
    std::vector<double> areas;   ///< Per part, in square millimetres.
};
/// By edges the areas are added up in the order in which the faces are reached, by vertices in the order of the faces.
MeshParts connected_parts(const BaseTriMesh& mesh, JoinedBy joinedBy = JoinedBy::Edges);

/// Six times the signed volume of the tetrahedron that a face spans with `origin`. Over the faces of a closed piece
/// these add up to six times the volume that it encloses, positive when it is wound outwards, wherever the origin
/// lies; one on the piece keeps the sum of a piece far from the world's origin exact.
inline double volume_share(const BaseTriMesh& mesh, const BaseTriFace& face, const Eigen::Vector3d& origin)
{
    const auto corner = [&](int k) { return Eigen::Vector3d(mesh.vCoords[face[k]].cast<double>() - origin); };
    return corner(0).dot(corner(1).cross(corner(2)));
}

/// For each face 1 when its part is smaller than `minArea`, unless that part is the largest.
std::vector<uint8_t> faces_of_small_parts(const MeshParts& parts, double minArea);

/// Whether every face names vertices of the mesh.
bool has_valid_indices(const BaseTriMesh& mesh);

/// Whether every edge has a face on both sides, wound alike. True without faces; false with a bad index.
bool is_watertight(const BaseTriMesh& mesh);

} // namespace VelmAlgorithm
