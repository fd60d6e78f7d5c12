#include "platform/mesh/inner/CollapseMesh.h"

#include "platform/mesh/inner/MeshLists.h"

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

bool CollapseMesh::cut_handle()
{
    if (textured())
        return false;
    for (const Loop& loop : handle_loops()) {
        if (!separates(loop)) {
            draw_apart(cut_along(loop));
            cut_ = true;
            return true;
        }
    }
    return false;
}

std::vector<CollapseMesh::Loop> CollapseMesh::handle_loops() const
{
    std::vector<std::pair<float, Loop>> loops;
    for (int vertex = 0; vertex < static_cast<int>(points_.size()); ++vertex) {
        if (leaving_[vertex] != kNone && freedom_[vertex] == Freedom::Surface)
            walk_fan(twins_, leaving_[vertex], [&](int leaving) { add_loops_from(leaving, loops); });
    }
    std::sort(loops.begin(), loops.end());
    std::vector<Loop> shortest(loops.size());
    std::transform(loops.begin(), loops.end(), shortest.begin(), [](const auto& loop) { return loop.second; });
    return shortest;
}

void CollapseMesh::add_loops_from(int halfedge, std::vector<std::pair<float, Loop>>& loops) const
{
    // Each loop once: from its lowest corner, to the lower of the other two first.
    const int a = origin_of(faces_, halfedge);
    const int b = target_of(faces_, halfedge);
    if (b < a || freedom_[b] != Freedom::Surface)
        return;
    const std::array<int, 2> apexes{apex_of(faces_, halfedge), apex_of(faces_, twins_[halfedge])};
    walk_fan(twins_, leaving_[b], [&](int second) {
        const int c = target_of(faces_, second);
        if (c < b || c == apexes[0] || c == apexes[1] || freedom_[c] != Freedom::Surface)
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

bool CollapseMesh::separates(const Loop& loop) const
{
    std::vector<uint8_t> reached(faces_.size());
    std::vector<int> front{face_of(loop[0])};
    reached[front.back()] = 1;
    while (!front.empty()) {
        const int face = front.back();
        front.pop_back();
        for (int halfedge = 3 * face; halfedge < 3 * face + 3; ++halfedge) {
            const int twin = twins_[halfedge];
            const bool onLoop = std::find(loop.begin(), loop.end(), halfedge) != loop.end() ||
                                std::find(loop.begin(), loop.end(), twin) != loop.end();
            if (twin == kNone || onLoop || reached[face_of(twin)])
                continue;
            reached[face_of(twin)] = 1;
            front.push_back(face_of(twin));
        }
    }
    return !reached[face_of(twins_[loop[0]])];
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
