#include "platform/mesh/inner/Manifold.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/MeshLists.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <utility>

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

/// For each half-edge of an edge that exactly two faces share but walk the same way, the other one; kNone elsewhere.
/// Empty when there is no such edge.
std::vector<int> find_discordant(const FaceList& faces, const std::vector<int>& crowded)
{
    using Keyed = std::pair<std::pair<int, int>, int>;
    std::vector<Keyed> edges;
    edges.reserve(crowded.size());
    for (const int halfedge : crowded) {
        const int from = origin_of(faces, halfedge);
        const int to = target_of(faces, halfedge);
        edges.push_back({std::minmax(from, to), halfedge});
    }
    std::sort(edges.begin(), edges.end());

    std::vector<int> partner;
    for (auto first = edges.begin(), last = first; first != edges.end(); first = last) {
        last = std::find_if(first, edges.end(), [&](const Keyed& edge) { return edge.first != first->first; });
        if (last - first != 2 || origin_of(faces, first[0].second) != origin_of(faces, first[1].second))
            continue;
        partner.resize(3 * faces.size(), kNone);
        partner[first[0].second] = first[1].second;
        partner[first[1].second] = first[0].second;
    }
    return partner;
}

/// One piece of faces joined across two-face edges, and how many of them to turn so that all agree.
struct WindingPiece {
    std::vector<int> faces; ///< In the order reached.
    int lowest = 0;         ///< The face of the lowest index.
    size_t turns = 0;       ///< Of the faces that are marked to be turned.
    bool orientable = true; ///< Whether no loop of neighbours demands a face both ways.
    bool closed = true;     ///< Whether every edge of it has a second face.
};

/// Reaches the piece of `seed` across twins, which keep the winding, and discordant pairs, which reverse it, and marks
/// in `turned` the faces that disagree with the seed.
WindingPiece reach_piece(int seed, const std::vector<int>& twins, const std::vector<int>& partner,
                         std::vector<uint8_t>& reached, std::vector<uint8_t>& turned)
{
    WindingPiece piece;
    piece.faces = {seed};
    piece.lowest = seed;
    reached[seed] = 1;
    for (size_t next = 0; next < piece.faces.size(); ++next) {
        const int face = piece.faces[next];
        for (int halfedge = 3 * face; halfedge < 3 * face + 3; ++halfedge) {
            const bool concordant = twins[halfedge] != kNone;
            const int across = concordant ? twins[halfedge] : partner[halfedge];
            if (across == kNone) {
                piece.closed = false;
                continue;
            }
            const int neighbour = face_of(across);
            const uint8_t wanted = turned[face] ^ static_cast<uint8_t>(!concordant);
            if (!reached[neighbour]) {
                reached[neighbour] = 1;
                turned[neighbour] = wanted;
                piece.turns += wanted;
                piece.lowest = std::min(piece.lowest, neighbour);
                piece.faces.push_back(neighbour);
            } else if (turned[neighbour] != wanted) {
                piece.orientable = false;
            }
        }
    }
    return piece;
}

/// Six times the volume that the piece encloses once the marked faces are turned.
double signed_volume(const BaseTriMesh& mesh, const WindingPiece& piece, const std::vector<uint8_t>& turned)
{
    const Eigen::Vector3d origin = mesh.vCoords[mesh.faces[piece.lowest][0]].cast<double>();
    double volume = 0;
    for (const int face : piece.faces) {
        const BaseTriFace& corners = mesh.faces[face];
        const auto corner = [&](int k) { return Eigen::Vector3d(mesh.vCoords[corners[k]].cast<double>() - origin); };
        const double part = corner(0).dot(corner(1).cross(corner(2)));
        volume += turned[face] ? -part : part;
    }
    return volume;
}

/// Whether a ray from `from` crosses the triangle. The ray's direction is tilted off the axes, so that it passes
/// through an edge or corner of the regular grids that scans and shapes are made of only by accident.
bool ray_crosses(const Eigen::Vector3d& from, const BaseTriMesh& mesh, const BaseTriFace& face)
{
    const Eigen::Vector3d direction(0.8017, 0.5345, 0.2673);
    const Eigen::Vector3d a = mesh.vCoords[face[0]].cast<double>();
    const Eigen::Vector3d ab = mesh.vCoords[face[1]].cast<double>() - a;
    const Eigen::Vector3d ac = mesh.vCoords[face[2]].cast<double>() - a;
    const Eigen::Vector3d across = direction.cross(ac);
    const double determinant = ab.dot(across);
    if (determinant == 0)
        return false;
    const Eigen::Vector3d offset = (from - a) / determinant;
    const double u = offset.dot(across);
    const Eigen::Vector3d up = offset.cross(ab);
    const double v = direction.dot(up);
    return u >= 0 && v >= 0 && u + v <= 1 && ac.dot(up) > 0;
}

/// A closed piece that may enclose others: its faces, and their bounds.
struct Body {
    Eigen::AlignedBox3f bounds;
    std::vector<int> faces;
};

Body body_of(const BaseTriMesh& mesh, std::vector<int> faces)
{
    Body body;
    for (const int face : faces) {
        for (const int vertex : mesh.faces[face])
            body.bounds.extend(mesh.vCoords[vertex]);
    }
    body.faces = std::move(faces);
    return body;
}

/// Adds to `bodies` the closed pieces that the faces not yet `grouped` form across `twins`.
void add_closed_pieces(const BaseTriMesh& mesh, const std::vector<int>& twins, std::vector<uint8_t> grouped,
                       std::vector<Body>& bodies)
{
    for (size_t seed = 0; seed < mesh.faces.size(); ++seed) {
        if (grouped[seed])
            continue;
        std::vector<int> faces{static_cast<int>(seed)};
        grouped[seed] = 1;
        bool closed = true;
        for (size_t next = 0; next < faces.size(); ++next) {
            for (int halfedge = 3 * faces[next]; halfedge < 3 * faces[next] + 3; ++halfedge) {
                closed = closed && twins[halfedge] != kNone;
                if (twins[halfedge] != kNone && !grouped[face_of(twins[halfedge])]) {
                    grouped[face_of(twins[halfedge])] = 1;
                    faces.push_back(face_of(twins[halfedge]));
                }
            }
        }
        if (closed)
            bodies.push_back(body_of(mesh, std::move(faces)));
    }
}

/// Whether a ray from the point crosses the body's surface an odd number of times: whether the body encloses it.
bool encloses(const BaseTriMesh& mesh, const Body& body, const Eigen::Vector3d& point)
{
    if (!body.bounds.contains(point.cast<float>()))
        return false;
    size_t crossings = 0;
    for (const int face : body.faces)
        crossings += ray_crosses(point, mesh, mesh.faces[face]);
    return crossings % 2 == 1;
}

/// For each piece, whether it is the wall of a cavity: whether an odd number of the other closed pieces, whatever
/// their winding, enclose a point of it. Only closed pieces are asked about, and only closed pieces whose bounds hold
/// that point are searched. The faces outside `pieces` are grouped into pieces of their own across `twins`.
std::vector<uint8_t> find_cavity_walls(const BaseTriMesh& mesh, const std::vector<int>& twins,
                                       const std::vector<WindingPiece>& pieces, const std::vector<uint8_t>& reached)
{
    std::vector<uint8_t> walls(pieces.size(), 0);
    const bool anyClosed = std::any_of(pieces.begin(), pieces.end(), [](const WindingPiece& p) { return p.closed; });
    if (!anyClosed || (pieces.size() == 1 && pieces[0].faces.size() == mesh.faces.size()))
        return walls;

    std::vector<Body> bodies;
    std::vector<int> bodyOf(pieces.size(), kNone);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].closed && pieces[i].orientable) {
            bodyOf[i] = static_cast<int>(bodies.size());
            bodies.push_back(body_of(mesh, pieces[i].faces));
        }
    }
    add_closed_pieces(mesh, twins, reached, bodies);

    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].closed)
            continue;
        const BaseTriFace& corners = mesh.faces[pieces[i].lowest];
        const Eigen::Vector3d point =
            (mesh.vCoords[corners[0]] + mesh.vCoords[corners[1]] + mesh.vCoords[corners[2]]).cast<double>() / 3;
        for (size_t body = 0; body < bodies.size(); ++body) {
            if (static_cast<int>(body) != bodyOf[i])
                walls[i] ^= static_cast<uint8_t>(encloses(mesh, bodies[body], point));
        }
    }
    return walls;
}

/// Whether the piece is the wrong way round once the marked faces are turned, so that the others are to be turned. A
/// closed piece faces outward, into the hollow where it is the wall of a cavity.
bool is_inverse(const BaseTriMesh& mesh, const WindingPiece& piece, const std::vector<uint8_t>& turned, bool cavityWall)
{
    if (piece.closed)
        return (signed_volume(mesh, piece, turned) < 0) != cavityWall;
    const size_t kept = piece.faces.size() - piece.turns;
    return piece.turns > kept || (piece.turns == kept && turned[piece.lowest]);
}

/// Turns faces so that each piece that holds a disagreement agrees across all its two-face edges: outward where the
/// piece is closed (inward where it is the wall of a cavity), and otherwise by turning the fewer faces (with a tie,
/// its lowest face keeps its winding). A piece in which no choice can agree everywhere, such as a Moebius strip, is
/// left as it is. Returns whether a face turned.
bool orient_pieces(BaseTriMesh& mesh, const std::vector<int>& twins, const std::vector<int>& crowded)
{
    const std::vector<int> partner = find_discordant(mesh.faces, crowded);
    if (partner.empty())
        return false;
    std::vector<uint8_t> reached(mesh.faces.size(), 0);
    std::vector<uint8_t> turned(mesh.faces.size(), 0);
    std::vector<WindingPiece> pieces;
    for (int halfedge = 0; halfedge < static_cast<int>(partner.size()); ++halfedge) {
        if (partner[halfedge] != kNone && !reached[face_of(halfedge)])
            pieces.push_back(reach_piece(face_of(halfedge), twins, partner, reached, turned));
    }
    const std::vector<uint8_t> cavityWalls = find_cavity_walls(mesh, twins, pieces, reached);

    const bool hasFaceNormals = mesh.fNrvEnabled && mesh.fNrvs.size() == mesh.faces.size();
    bool changed = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].orientable)
            continue;
        const uint8_t inverse = is_inverse(mesh, pieces[i], turned, cavityWalls[i]);
        for (const int face : pieces[i].faces) {
            if (turned[face] == inverse)
                continue;
            reverse_face(mesh, face);
            if (hasFaceNormals)
                mesh.fNrvs[face] = -mesh.fNrvs[face];
            changed = true;
        }
    }
    return changed;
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

ManifoldRepair make_manifold(BaseTriMesh& mesh, VoidFaces voidFaces, Winding winding)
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
    const bool turned = winding == Winding::Orient && orient_pieces(mesh, adjacency.twins, adjacency.crowded);
    if (turned)
        adjacency = Adjacency(mesh);
    close_fans(mesh.faces, adjacency.crowded, adjacency.twins);

    const std::vector<int> split = split_fans(mesh, adjacency.stars, adjacency.twins);
    repair.copiedFrom.insert(repair.copiedFrom.end(), split.begin(), split.end());
    repair.changed = !doomed.empty() || turned || !repair.copiedFrom.empty();
    repair.twins = adjacency.crowded.empty() ? std::move(adjacency.twins) : find_twins(mesh.faces, mesh.vCoords.size());
    return repair;
}

} // namespace VelmAlgorithm
