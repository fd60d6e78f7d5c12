#include "platform/mesh/inner/Manifold.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/MeshLists.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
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
    using Keyed = std::pair<std::uint64_t, int>;
    std::vector<Keyed> edges;
    edges.reserve(crowded.size());
    for (const int halfedge : crowded)
        edges.push_back({undirected_edge_key(origin_of(faces, halfedge), target_of(faces, halfedge)), halfedge});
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
    bool closed = true;     ///< Whether each of its edges is one of an even number of its faces, none alone.
    bool disagrees = false; ///< Whether two of its faces walk an edge the same way.
};

/// Whether each of the edges that the half-edges lie on holds an even number of them.
bool pair_up(const FaceList& faces, const std::vector<int>& halfedges)
{
    std::vector<std::uint64_t> edges;
    edges.reserve(halfedges.size());
    for (const int halfedge : halfedges)
        edges.push_back(undirected_edge_key(origin_of(faces, halfedge), target_of(faces, halfedge)));
    std::sort(edges.begin(), edges.end());
    for (auto first = edges.begin(), last = first; first != edges.end(); first = last) {
        last = std::find_if(first, edges.end(), [&](std::uint64_t edge) { return edge != *first; });
        if ((last - first) % 2 != 0)
            return false;
    }
    return true;
}

/// Reaches the piece of `seed` across twins, which keep the winding, and discordant pairs, which reverse it, enters
/// `index` in `pieceOf` for its faces, and marks in `turned` the faces that disagree with the seed. All that twins
/// reach from a face is reached before a discordant pair is crossed, so that where no winding suits every face (a
/// Moebius strip), the faces that disagree with their neighbours meet in one seam, and a stretch wound alike keeps its
/// winding.
WindingPiece reach_piece(const FaceList& faces, int seed, int index, const std::vector<int>& twins,
                         const std::vector<int>& partner, std::vector<int>& pieceOf, std::vector<uint8_t>& turned)
{
    // Of a face beyond a discordant pair, before its piece is settled.
    constexpr int kSeen = -2;
    const auto settled = [&](int face) { return pieceOf[face] >= 0; };
    WindingPiece piece;
    piece.lowest = seed;
    const auto settle = [&](int face, uint8_t turn) {
        pieceOf[face] = index;
        turned[face] = turn;
        piece.turns += turn;
        piece.lowest = std::min(piece.lowest, face);
        return face;
    };
    std::vector<int> beyondPairs{seed};
    std::vector<int> loose;
    pieceOf[seed] = kSeen;
    for (size_t doorway = 0; doorway < beyondPairs.size(); ++doorway) {
        if (settled(beyondPairs[doorway]))
            continue;
        const size_t next = piece.faces.size();
        piece.faces.push_back(settle(beyondPairs[doorway], turned[beyondPairs[doorway]]));
        // Each edge is seen from both sides, the second time with both faces settled, when their agreement counts.
        grow_piece(piece.faces, next, [&](int halfedge) {
            const int face = face_of(halfedge);
            if (const int across = twins[halfedge]; across != kNone) {
                if (!settled(face_of(across)))
                    return settle(face_of(across), turned[face]);
                piece.orientable = piece.orientable && turned[face_of(across)] == turned[face];
                return kNone;
            }
            const int paired = partner.empty() ? kNone : partner[halfedge];
            if (paired == kNone) {
                loose.push_back(halfedge);
                return kNone;
            }
            piece.disagrees = true;
            if (settled(face_of(paired))) {
                piece.orientable = piece.orientable && turned[face_of(paired)] != turned[face];
            } else if (pieceOf[face_of(paired)] == kNone) {
                pieceOf[face_of(paired)] = kSeen;
                turned[face_of(paired)] = turned[face] ^ 1;
                beyondPairs.push_back(face_of(paired));
            }
            return kNone;
        });
    }
    // Solids that touch along an edge leave its faces without twins, two of each solid's.
    piece.closed = pair_up(faces, loose);
    return piece;
}

/// Six times the volume that each piece encloses once the marked faces are turned. Summed in the order of the faces,
/// which is that of their vertices more often than the order in which a piece is reached.
std::vector<double> signed_volumes(const BaseTriMesh& mesh, const std::vector<WindingPiece>& pieces,
                                   const std::vector<int>& pieceOf, const std::vector<uint8_t>& turned)
{
    std::vector<Eigen::Vector3d> origins;
    for (const WindingPiece& piece : pieces)
        origins.push_back(mesh.vCoords[mesh.faces[piece.lowest][0]].cast<double>());
    std::vector<double> volumes(pieces.size(), 0);
    for (size_t face = 0; face < mesh.faces.size(); ++face) {
        const double part = volume_share(mesh, mesh.faces[face], origins[pieceOf[face]]);
        volumes[pieceOf[face]] += turned[face] ? -part : part;
    }
    return volumes;
}

/// The direction of the rays that ray_crosses() casts.
const Eigen::Vector3d kRay(0.8017, 0.5345, 0.2673);

/// Whether a ray from `from` crosses the triangle. The ray's direction is tilted off the axes, so that it passes
/// through an edge or corner of the regular grids that scans and shapes are made of only by accident.
bool ray_crosses(const Eigen::Vector3d& from, const BaseTriMesh& mesh, const BaseTriFace& face)
{
    const Eigen::Vector3d& direction = kRay;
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

/// The bounds of the piece's faces.
Eigen::AlignedBox3f bounds_of(const BaseTriMesh& mesh, const WindingPiece& piece)
{
    Eigen::AlignedBox3f bounds;
    for (const int face : piece.faces) {
        for (const int vertex : mesh.faces[face])
            bounds.extend(mesh.vCoords[vertex]);
    }
    return bounds;
}

/// The faces of a closed piece, binned by where they lie across `kRay`, so that a ray is held only against the faces
/// in its bin: a piece that holds many others is asked about each of them once, not searched whole for each.
class RayBins {
public:
    RayBins(const BaseTriMesh& mesh, const WindingPiece& piece) : mesh_(mesh)
    {
        across_ = {kRay.unitOrthogonal(), kRay.cross(kRay.unitOrthogonal()).normalized()};
        std::vector<Eigen::AlignedBox2d> boxes(piece.faces.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            for (const int vertex : mesh.faces[piece.faces[i]])
                boxes[i].extend(onto_plane(mesh.vCoords[vertex].cast<double>()));
            all_.extend(boxes[i]);
        }
        // A ray that grazes an edge may be counted by the face on either side, as its rounding falls.
        const Eigen::Vector2d slack = Eigen::Vector2d::Constant(kBinSlack * all_.sizes().maxCoeff());
        all_.extend(all_.min() - slack).extend(all_.max() + slack);
        set_side(std::max(1, static_cast<int>(std::sqrt(static_cast<double>(boxes.size()) / 2))));
        // Long faces, as in the fans that close a turned part, reach into many bins: fewer and larger bins keep the
        // lists within a few times the faces.
        while (side_ > 1 && entries(boxes, slack) > kMostEntriesPerFace * boxes.size())
            set_side(side_ / 2);
        starts_.assign(static_cast<size_t>(side_) * side_ + 1, 0);
        fill(piece, boxes, slack);
    }

    /// How many of the piece's faces the ray from `point` along `kRay` crosses.
    size_t crossings(const Eigen::Vector3d& point) const
    {
        const Eigen::Vector2d at = onto_plane(point);
        if (!all_.contains(at))
            return 0;
        const int bin = bin_of(at);
        size_t crossed = 0;
        for (size_t k = starts_[bin]; k < starts_[bin + 1]; ++k)
            crossed += ray_crosses(point, mesh_, mesh_.faces[faces_[k]]);
        return crossed;
    }

private:
    static constexpr double kBinSlack = 1e-9;
    static constexpr size_t kMostEntriesPerFace = 8;

    Eigen::Vector2d onto_plane(const Eigen::Vector3d& point) const
    {
        return {across_[0].dot(point), across_[1].dot(point)};
    }

    int cell(double at, int axis) const
    {
        const double along = std::floor((at - all_.min()[axis]) / binSize_[axis]);
        return static_cast<int>(std::clamp(along, 0.0, static_cast<double>(side_ - 1)));
    }

    int bin_of(const Eigen::Vector2d& at) const { return cell(at.x(), 0) * side_ + cell(at.y(), 1); }

    void set_side(int side)
    {
        side_ = side;
        binSize_ = (all_.sizes() / side_).cwiseMax(std::numeric_limits<double>::min());
    }

    /// The bins, from the first to the last along each side, that `box` with `slack` reaches into.
    std::array<int, 4> bins_under(const Eigen::AlignedBox2d& box, const Eigen::Vector2d& slack) const
    {
        const Eigen::Vector2d low = box.min() - slack;
        const Eigen::Vector2d high = box.max() + slack;
        return {cell(low.x(), 0), cell(high.x(), 0), cell(low.y(), 1), cell(high.y(), 1)};
    }

    size_t entries(const std::vector<Eigen::AlignedBox2d>& boxes, const Eigen::Vector2d& slack) const
    {
        size_t count = 0;
        for (const Eigen::AlignedBox2d& box : boxes) {
            const std::array<int, 4> under = bins_under(box, slack);
            count += static_cast<size_t>(under[1] - under[0] + 1) * static_cast<size_t>(under[3] - under[2] + 1);
        }
        return count;
    }

    /// Each face in every bin that its box, with `slack`, reaches into: counted, then placed.
    void fill(const WindingPiece& piece, const std::vector<Eigen::AlignedBox2d>& boxes, const Eigen::Vector2d& slack)
    {
        const auto each_bin = [&](size_t i, const auto& body) {
            const std::array<int, 4> under = bins_under(boxes[i], slack);
            for (int x = under[0]; x <= under[1]; ++x) {
                for (int y = under[2]; y <= under[3]; ++y)
                    body(x * side_ + y);
            }
        };
        for (size_t i = 0; i < boxes.size(); ++i)
            each_bin(i, [&](int bin) { ++starts_[bin + 1]; });
        std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
        faces_.resize(starts_.back());
        std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
        for (size_t i = 0; i < boxes.size(); ++i)
            each_bin(i, [&](int bin) { faces_[next[bin]++] = piece.faces[i]; });
    }

    const BaseTriMesh& mesh_;
    std::array<Eigen::Vector3d, 2> across_;
    Eigen::AlignedBox2d all_;
    Eigen::Vector2d binSize_;
    int side_ = 1;
    std::vector<size_t> starts_; ///< Of each bin's faces in `faces_`, and their end.
    std::vector<int> faces_;
};

/// Of the points at which a piece is asked whether another encloses it. Odd, so that a majority decides.
constexpr size_t kEnclosureProbes = 7;

/// Whether the closed piece that `outer` bins encloses `inner`: whether most of a few points spread over `inner` lie
/// within it, as the rays from them that cross its faces an odd number of times tell. A single point would count a
/// solid that pokes into another as shut in there.
bool encloses(const BaseTriMesh& mesh, const RayBins& outer, const WindingPiece& inner)
{
    const size_t probes = std::min(kEnclosureProbes, inner.faces.size() - (inner.faces.size() + 1) % 2);
    size_t inside = 0;
    for (size_t probe = 0; probe < probes; ++probe) {
        const BaseTriFace& corners = mesh.faces[inner.faces[probe * inner.faces.size() / probes]];
        const Eigen::Vector3d point =
            (mesh.vCoords[corners[0]] + mesh.vCoords[corners[1]] + mesh.vCoords[corners[2]]).cast<double>() / 3;
        inside += outer.crossings(point) % 2;
    }
    return 2 * inside > probes;
}

/// The pairs (inner, outer) of boxes of which the outer holds the inner. Swept along the longest side of them all, so
/// that a box is held against those that overlap it along that side, not against every other: many small pieces cost
/// little more than few.
std::vector<std::pair<size_t, size_t>> nested_boxes(const std::vector<Eigen::AlignedBox3f>& boxes)
{
    Eigen::AlignedBox3f all;
    for (const Eigen::AlignedBox3f& box : boxes)
        all.extend(box);
    Eigen::Index axis = 0;
    all.sizes().maxCoeff(&axis);
    const auto start = [&](size_t box) { return boxes[box].min()[axis]; };
    std::vector<size_t> order(boxes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return start(a) < start(b); });

    std::vector<std::pair<size_t, size_t>> nested;
    std::vector<size_t> open; // The boxes that start where the current ones do or before, and end there or after.
    for (size_t first = 0, last = 0; first < order.size(); first = last) {
        const float from = start(order[first]);
        const auto ended = [&](size_t box) { return boxes[box].max()[axis] < from; };
        open.erase(std::remove_if(open.begin(), open.end(), ended), open.end());
        for (last = first; last < order.size() && start(order[last]) == from; ++last)
            open.push_back(order[last]);
        for (size_t at = first; at < last; ++at) {
            for (const size_t outer : open) {
                if (outer != order[at] && boxes[outer].contains(boxes[order[at]]))
                    nested.emplace_back(order[at], outer);
            }
        }
    }
    return nested;
}

/// For each piece that `asked` marks, whether it is the wall of a cavity: whether an odd number of the other closed
/// pieces, whatever their winding, enclose it. Only closed pieces that can be wound alike are asked about or searched,
/// and only those whose bounds hold the bounds of the piece.
std::vector<uint8_t> find_cavity_walls(const BaseTriMesh& mesh, const std::vector<WindingPiece>& pieces,
                                       const std::vector<uint8_t>& asked)
{
    std::vector<uint8_t> walls(pieces.size(), 0);
    std::vector<size_t> solids;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].closed && pieces[i].orientable)
            solids.push_back(i);
    }
    if (solids.size() < 2)
        return walls;

    std::vector<Eigen::AlignedBox3f> bounds;
    for (const size_t solid : solids)
        bounds.push_back(bounds_of(mesh, pieces[solid]));
    std::vector<std::pair<size_t, size_t>> nested = nested_boxes(bounds);
    const auto unasked = [&](const std::pair<size_t, size_t>& pair) { return !asked[solids[pair.first]]; };
    nested.erase(std::remove_if(nested.begin(), nested.end(), unasked), nested.end());
    std::sort(nested.begin(), nested.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (size_t first = 0, last = 0; first < nested.size(); first = last) {
        const size_t outer = nested[first].second;
        for (last = first; last < nested.size() && nested[last].second == outer; ++last) {
        }
        const RayBins bins(mesh, pieces[solids[outer]]);
        std::vector<uint8_t> inside(last - first);
        for_each_index(inside.size(),
                       [&](int k) { inside[k] = encloses(mesh, bins, pieces[solids[nested[first + k].first]]); });
        for (size_t k = 0; k < inside.size(); ++k)
            walls[solids[nested[first + k].first]] ^= inside[k];
    }
    return walls;
}

/// Whether the piece is the wrong way round once the marked faces are turned, so that the others are to be turned. A
/// closed piece faces outward, into the hollow where it is the wall of a cavity.
bool is_inverse(const WindingPiece& piece, double volume, const std::vector<uint8_t>& turned, bool cavityWall)
{
    if (piece.closed && piece.orientable)
        return (volume < 0) != cavityWall;
    const size_t kept = piece.faces.size() - piece.turns;
    return piece.turns > kept || (piece.turns == kept && turned[piece.lowest]);
}

/// What orient_pieces did.
struct Orientation {
    bool changed = false;   ///< Whether a face turned.
    size_t wholePieces = 0; ///< Of the pieces of which most faces turned: mending a few first still turns it whole.
};

/// Turns faces so that each piece that holds a disagreement, or with Winding::Outward each piece, agrees across all its
/// two-face edges: outward where the piece is closed (inward where it is the wall of a cavity), and otherwise by
/// turning the fewer faces (with a tie, its lowest face keeps its winding). Where no choice can agree everywhere, such
/// as on a Moebius strip, the faces that disagree meet in a seam.
Orientation orient_pieces(BaseTriMesh& mesh, const std::vector<int>& twins, const std::vector<int>& crowded,
                          Winding winding)
{
    const std::vector<int> partner = find_discordant(mesh.faces, crowded);
    if (partner.empty() && winding != Winding::Outward)
        return {};
    std::vector<int> pieceOf(mesh.faces.size(), kNone);
    std::vector<uint8_t> turned(mesh.faces.size(), 0);
    std::vector<WindingPiece> pieces;
    std::vector<uint8_t> asked;
    for (int face = 0; face < static_cast<int>(mesh.faces.size()); ++face) {
        if (pieceOf[face] == kNone) {
            const int index = static_cast<int>(pieces.size());
            pieces.push_back(reach_piece(mesh.faces, face, index, twins, partner, pieceOf, turned));
            asked.push_back(winding == Winding::Outward || pieces.back().disagrees);
        }
    }
    const std::vector<uint8_t> cavityWalls = find_cavity_walls(mesh, pieces, asked);
    const std::vector<double> volumes = signed_volumes(mesh, pieces, pieceOf, turned);

    const bool hasFaceNormals = mesh.fNrvEnabled && mesh.fNrvs.size() == mesh.faces.size();
    Orientation orientation;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!asked[i])
            continue;
        const uint8_t inverse = is_inverse(pieces[i], volumes[i], turned, cavityWalls[i]);
        size_t reversed = 0;
        for (const int face : pieces[i].faces) {
            if (turned[face] == inverse)
                continue;
            reverse_face(mesh, face);
            if (hasFaceNormals)
                mesh.fNrvs[face] = -mesh.fNrvs[face];
            ++reversed;
        }
        orientation.changed = orientation.changed || reversed > 0;
        orientation.wholePieces += 2 * reversed > pieces[i].faces.size();
    }
    return orientation;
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

size_t orient_outward(BaseTriMesh& mesh)
{
    const Adjacency adjacency(mesh);
    return orient_pieces(mesh, adjacency.twins, adjacency.crowded, Winding::Outward).wholePieces;
}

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
    const Orientation orientation =
        winding == Winding::Keep ? Orientation() : orient_pieces(mesh, adjacency.twins, adjacency.crowded, winding);
    const bool turned = orientation.changed;
    repair.turnedPieces = orientation.wholePieces;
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
