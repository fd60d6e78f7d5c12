#include "platform/mesh/inner/CollapseMesh.h"

#include "platform/mesh/inner/MeshLists.h"

#include <iterator>

// A surface with handles can come down only so far while each handle stays: once a handle is three edges round, every
// edge that could go would join its two sides. Cutting one there, and closing both ends, lets the collapses go on.

namespace VelmAlgorithm {

using Eigen::Vector3f;

namespace {

/// The cost of an edge that no pass may offer, until its ends change.
constexpr float kNever = std::numeric_limits<float>::infinity();

/// How far a closing triangle's corners move, as a share of the way to the middle of their other neighbours, at first.
/// Where a face would turn over, they try half as far, this many times.
constexpr float kDrawApart = 1.0F / 3;
constexpr int kDrawApartTries = 4;

} // namespace

bool CollapseMesh::cut_handle(int skip)
{
    if (textured())
        return false;
    if (!loops_)
        list_loops();
    for (const auto& [length, loop] : loops_->shortest) {
        if (!separates(loop, loops_->sides) && skip-- == 0) {
            const std::array<int, 6> corners = cut_along(loop);
            draw_apart(corners);
            relist_loops_near({corners.begin(), corners.end()});
            cut_ = true;
            return true;
        }
    }
    return false;
}

void CollapseMesh::list_loops()
{
    loops_.emplace();
    for (int vertex = 0; vertex < static_cast<int>(points_.size()); ++vertex)
        relist_loops_from(vertex);
}

void CollapseMesh::relist_loops_from(int vertex)
{
    loops_->from.resize(points_.size());
    std::vector<MeasuredLoop>& mine = loops_->from[vertex];
    for (const MeasuredLoop& loop : mine)
        loops_->shortest.erase(loop);
    mine.clear();
    if (leaving_[vertex] != kNone && freedom_[vertex] == Freedom::Surface) {
        // Only a vertex that shares a face with this one can close a loop back to it: the apex of one of its
        // half-edges.
        std::vector<int> sharing;
        walk_fan(twins_, leaving_[vertex], [&](int leaving) { sharing.push_back(apex_of(faces_, leaving)); });
        walk_fan(twins_, leaving_[vertex], [&](int leaving) { add_loops_from(leaving, sharing, mine); });
    }
    loops_->shortest.insert(mine.begin(), mine.end());
}

void CollapseMesh::relist_loops_near(const std::vector<int>& vertices)
{
    // The faces that changed have their corners among these and their neighbours, and a loop through one of those
    // begins there or at a lower neighbour.
    std::vector<int> changed = vertices;
    Fan fan;
    for (const int vertex : vertices) {
        if (uses(vertex)) {
            gather_fan(vertex, fan);
            changed.insert(changed.end(), fan.neighbours.begin(), fan.neighbours.end());
        }
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    std::vector<int> starts = changed;
    for (const int vertex : changed) {
        if (!uses(vertex) || freedom_[vertex] != Freedom::Surface)
            continue;
        gather_fan(vertex, fan);
        std::copy_if(fan.neighbours.begin(), fan.neighbours.end(), std::back_inserter(starts),
                     [vertex](int neighbour) { return neighbour < vertex; });
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (const int vertex : starts)
        relist_loops_from(vertex);
}

void CollapseMesh::add_loops_from(int halfedge, const std::vector<int>& sharing, std::vector<MeasuredLoop>& loops) const
{
    // Each loop once: from its lowest corner, to the lower of the other two first.
    const int a = origin_of(faces_, halfedge);
    const int b = target_of(faces_, halfedge);
    if (b < a || freedom_[b] != Freedom::Surface)
        return;
    const std::array<int, 2> apexes{apex_of(faces_, halfedge), apex_of(faces_, twins_[halfedge])};
    walk_fan(twins_, leaving_[b], [&](int second) {
        const int c = target_of(faces_, second);
        if (c < b || c == apexes[0] || c == apexes[1] || freedom_[c] != Freedom::Surface ||
            std::find(sharing.begin(), sharing.end(), c) == sharing.end())
            return;
        walk_fan(twins_, leaving_[c], [&](int third) {
            if (target_of(faces_, third) != a)
                return;
            const float length =
                (points_[b] - points_[a]).norm() + (points_[c] - points_[b]).norm() + (points_[a] - points_[c]).norm();
            loops.emplace_back(length, Loop{halfedge, second, third});
        });
    });
}

bool CollapseMesh::separates(const Loop& loop, std::vector<uint8_t>& sides) const
{
    // The two sides spread in turn, a face at a time, until they meet or one of them runs out: so a loop costs no more
    // than the smaller part that it would cut off, or the way round to its other side.
    const std::array<int, 2> starts{face_of(loop[0]), face_of(twins_[loop[0]])};
    if (starts[0] == starts[1])
        return false;
    sides.resize(faces_.size());
    std::array<std::vector<int>, 2> reached{std::vector<int>{starts[0]}, std::vector<int>{starts[1]}};
    sides[starts[0]] = 1;
    sides[starts[1]] = 2;
    std::array<size_t, 2> next{};
    bool met = false;
    while (!met && next[0] < reached[0].size() && next[1] < reached[1].size()) {
        for (int side = 0; side < 2 && !met; ++side)
            met = spread(loop, reached[side][next[side]++], static_cast<uint8_t>(side + 1), sides, reached[side]);
    }
    for (const std::vector<int>& faces : reached) {
        for (const int face : faces)
            sides[face] = 0;
    }
    return !met;
}

bool CollapseMesh::spread(const Loop& loop, int face, uint8_t side, std::vector<uint8_t>& sides,
                          std::vector<int>& reached) const
{
    for (int halfedge = 3 * face; halfedge < 3 * face + 3; ++halfedge) {
        const int twin = twins_[halfedge];
        const bool onLoop = std::find(loop.begin(), loop.end(), halfedge) != loop.end() ||
                            std::find(loop.begin(), loop.end(), twin) != loop.end();
        if (twin == kNone || onLoop)
            continue;
        const int across = face_of(twin);
        if (sides[across] == 0) {
            sides[across] = side;
            reached.push_back(across);
        } else if (sides[across] != side) {
            return true;
        }
    }
    return false;
}

std::array<int, 6> CollapseMesh::cut_along(const Loop& loop)
{
    // The faces on the loop's right, around each corner, from the half-edge back along the loop to the one after
    // the half-edge that arrives along it: they move to the corner's copy.
    std::array<std::vector<int>, 3> right;
    for (int k = 0; k < 3; ++k) {
        const int first = twins_[loop[(k + 2) % 3]];
        const int last = next_of(twins_[loop[k]]);
        bool inside = true;
        walk_fan(twins_, first, [&](int leaving) {
            if (inside)
                right[k].push_back(leaving);
            inside &= leaving != last;
        });
    }
    std::array<int, 6> corners{};
    const std::array<int, 3> across{twins_[loop[0]], twins_[loop[1]], twins_[loop[2]]};
    for (int k = 0; k < 3; ++k) {
        corners[k] = origin_of(faces_, loop[k]);
        corners[k + 3] = copy_vertex(corners[k]);
        for (const int leaving : right[k])
            faces_[face_of(leaving)][leaving % 3] = corners[k + 3];
        leaving_[corners[k]] = loop[k];
        leaving_[corners[k + 3]] = right[k].front();
    }
    // The left one runs against the loop, b-a-c; the right one along it, a'-b'-c'.
    const int left = add_face({corners[1], corners[0], corners[2]}, face_of(loop[0]));
    const int onRight = add_face({corners[3], corners[4], corners[5]}, face_of(across[0]));
    const std::array<std::pair<int, int>, 6> pairs{
        std::pair{3 * left, loop[0]},          std::pair{3 * left + 1, loop[2]},
        std::pair{3 * left + 2, loop[1]},      std::pair{3 * onRight, across[0]},
        std::pair{3 * onRight + 1, across[1]}, std::pair{3 * onRight + 2, across[2]}};
    for (const auto& [added, old] : pairs) {
        twins_[added] = old;
        twins_[old] = added;
    }
    return corners;
}

int CollapseMesh::copy_vertex(int vertex)
{
    const auto copy = static_cast<int>(points_.size());
    points_.push_back(points_[vertex]);
    if (!colours_.empty())
        colours_.push_back(colours_[vertex]);
    leaving_.push_back(kNone);
    mergedInto_.push_back(kNone);
    freedom_.push_back(freedom_[vertex]);
    quadrics_.push_back(quadrics_[vertex]);
    copiedFrom_.push_back(vertex < static_cast<int>(firstAdded_) ? vertex : copiedFrom_[vertex - firstAdded_]);
    return copy;
}

int CollapseMesh::add_face(const BaseTriFace& corners, int source)
{
    const auto face = static_cast<int>(faces_.size());
    faces_.push_back(corners);
    twins_.resize(twins_.size() + 3, kNone);
    costs_.resize(costs_.size() + 3, kNever);
    faceSources_.push_back(source < static_cast<int>(firstAddedFace_) ? source
                                                                      : faceSources_[source - firstAddedFace_]);
    return face;
}

void CollapseMesh::draw_apart(const std::array<int, 6>& corners)
{
    std::array<Vector3f, 6> start;
    std::array<Vector3f, 6> way;
    std::vector<std::pair<int, Vector3f>> around; // Each face once a corner, and its normal before.
    for (int k = 0; k < 6; ++k) {
        const int* cap = &corners[k < 3 ? 0 : 3];
        Vector3f sum = Vector3f::Zero();
        int count = 0;
        walk_fan(twins_, leaving_[corners[k]], [&](int leaving) {
            const int neighbour = target_of(faces_, leaving);
            if (std::find(cap, cap + 3, neighbour) == cap + 3) {
                sum += points_[neighbour];
                ++count;
            }
            const BaseTriFace& face = faces_[face_of(leaving)];
            around.emplace_back(face_of(leaving), area_normal(points_[face[0]], points_[face[1]], points_[face[2]]));
        });
        start[k] = points_[corners[k]];
        way[k] = count > 0 ? Vector3f(sum / static_cast<float>(count) - start[k]) : Vector3f::Zero();
    }
    float share = kDrawApart;
    for (int attempt = 0; attempt <= kDrawApartTries; ++attempt, share /= 2) {
        for (int k = 0; k < 6; ++k)
            points_[corners[k]] = attempt == kDrawApartTries ? start[k] : Vector3f(start[k] + share * way[k]);
        const bool upright = std::all_of(around.begin(), around.end(), [&](const auto& face) {
            const BaseTriFace& c = faces_[face.first];
            return area_normal(points_[c[0]], points_[c[1]], points_[c[2]]).dot(face.second) > 0;
        });
        if (upright)
            break;
    }
    for (const int corner : corners) {
        update_costs_around(corner);
        reconsider_around(corner);
    }
}

void CollapseMesh::reconsider_around(int vertex)
{
    const auto reconsider_edge = [&](int halfedge) {
        for (const int side : {halfedge, twins_[halfedge]}) {
            if (side == kNone || costs_[side] != kRefused)
                continue;
            costs_[side] = cost_of(side);
            if (offered_ && costs_[side] < kRefused)
                offered_->push_back(side);
        }
    };
    const auto each_neighbour = [&](int of, const auto& visit) {
        walk_fan(twins_, leaving_[of], [&](int leaving) {
            visit(target_of(faces_, leaving));
            if (twins_[previous_of(leaving)] == kNone)
                visit(apex_of(faces_, leaving));
        });
    };
    each_neighbour(vertex, [&](int neighbour) {
        each_neighbour(neighbour, [&](int further) { walk_fan(twins_, leaving_[further], reconsider_edge); });
    });
}

void CollapseMesh::append_cut_copies(BaseTriMesh& mesh) const
{
    if (!copiedFrom_.empty())
        append_vertex_copies(mesh, copiedFrom_);
    if (!faceSources_.empty())
        append_face_copies(mesh, faceSources_);
}

} // namespace VelmAlgorithm
