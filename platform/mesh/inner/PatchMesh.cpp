#include "platform/mesh/inner/PatchMesh.h"

#include "platform/data/Triangle.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace VelmAlgorithm {

namespace {

using Eigen::Vector3d;

/// An edge is split when it is this much longer than wanted, so the halves are as much too short.
constexpr double kSplitRatio = 1.4142;

/// Each pass halves the edges, so no hole of finite size needs this many.
constexpr int kMaxPasses = 40;

/// The two faces at an inner edge from a to b: (a, b, c) and (b, a, d), with the twins of their outer edges.
struct Diamond {
    Diamond(const FaceList& faces, const std::vector<int>& twins, int halfedge)
        : left(face_of(halfedge)), right(face_of(twins[halfedge])), a(origin_of(faces, halfedge)),
          b(target_of(faces, halfedge)), c(apex_of(faces, halfedge)), d(apex_of(faces, twins[halfedge])),
          bc(twins[next_of(halfedge)]), ca(twins[previous_of(halfedge)]), ad(twins[next_of(twins[halfedge])]),
          db(twins[previous_of(twins[halfedge])])
    {
    }

    int left, right;
    int a, b, c, d;
    int bc, ca, ad, db;
};

} // namespace

PatchMesh::PatchMesh(std::vector<Vertex> rim, FaceList faces, EdgeTest isTaken)
    : vertices(std::move(rim)), faces_(std::move(faces)), twins_(find_twins(faces_, vertices.size())),
      rimSize_(static_cast<int>(vertices.size())), isTaken_(std::move(isTaken))
{
    // A split renumbers the half-edges of its two faces, so the search starts over after each.
    for (int halfedge = 0; halfedge < static_cast<int>(twins_.size()); ++halfedge) {
        const int from = origin_of(faces_, halfedge);
        const int to = target_of(faces_, halfedge);
        if (twins_[halfedge] != kNone && std::max(from, to) < rimSize_ && isTaken_(from, to))
            split(std::exchange(halfedge, -1));
    }
}

void PatchMesh::flip_all()
{
    suspects_.resize(twins_.size());
    std::iota(suspects_.begin(), suspects_.end(), 0);
    restore_delaunay();
}

double PatchMesh::distance_to_rim(const Vertex& vertex) const
{
    return (vertex.point - vertices[vertex.nearestRim].point).norm();
}

void PatchMesh::refine(const std::function<double(const Vertex&)>& wanted)
{
    flip_all();
    const auto excess = [&](int halfedge) {
        const Vertex& from = vertices[origin_of(faces_, halfedge)];
        const Vertex& to = vertices[target_of(faces_, halfedge)];
        return twins_[halfedge] == kNone
                   ? 0.0
                   : (to.point - from.point).norm() - kSplitRatio * (wanted(from) + wanted(to)) / 2;
    };
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        std::vector<std::pair<double, int>> tooLong;
        for (int halfedge = 0; halfedge < static_cast<int>(twins_.size()); ++halfedge) {
            if (const double by = twins_[halfedge] > halfedge ? excess(halfedge) : 0.0; by > 0)
                tooLong.emplace_back(by, halfedge);
        }
        if (tooLong.empty())
            return;
        std::sort(tooLong.rbegin(), tooLong.rend());
        for (const auto& [by, halfedge] : tooLong) {
            // By now the number may be that of another edge; a much shorter one waits for its turn.
            if (excess(halfedge) > by / 2) {
                split(halfedge);
                restore_delaunay();
            }
        }
    }
}

void PatchMesh::set_normals()
{
    for (const BaseTriFace& face : faces_) {
        const Vector3d normal = area_normal(vertices[face[0]].point, vertices[face[1]].point, vertices[face[2]].point);
        for (const int corner : face)
            vertices[corner].normal += normal;
    }
    for (Vertex& vertex : vertices)
        vertex.normal.normalize();
}

bool PatchMesh::has_edge(int leaving, int target) const
{
    const int origin = origin_of(faces_, leaving);
    bool found = origin == target || (std::max(origin, target) < rimSize_ && isTaken_(origin, target));
    walk_fan(twins_, leaving, [&](int halfedge) {
        found = found || target_of(faces_, halfedge) == target || apex_of(faces_, halfedge) == target;
    });
    return found;
}

bool PatchMesh::needs_flip(int halfedge) const
{
    if (twins_[halfedge] == kNone)
        return false;
    const Diamond q(faces_, twins_, halfedge);
    const Vector3d &a = vertices[q.a].point, &b = vertices[q.b].point, &c = vertices[q.c].point,
                   &d = vertices[q.d].point;

    // The angles at c and d add up to more than half a turn. The margin keeps four points on a circle from flipping
    // for ever.
    const auto cosine_at = [&](const Vector3d& apex) {
        return (a - apex).dot(b - apex) / std::sqrt((a - apex).squaredNorm() * (b - apex).squaredNorm());
    };
    const auto unfolds = [&] {
        const Vector3d left = area_normal(a, b, c);
        const Vector3d right = area_normal(b, a, d);
        return left.dot(right) < 0 &&
               area_normal(c, a, d).norm() + area_normal(d, b, c).norm() < 0.999 * (left.norm() + right.norm());
    };
    return (cosine_at(c) + cosine_at(d) < -1e-6 || unfolds()) && !has_edge(previous_of(halfedge), q.d);
}

void PatchMesh::restore_delaunay()
{
    // In space nothing but rounding could make the flips go on and on; a budget is cheaper than ruling that out.
    for (std::size_t budget = 1000 + 100 * suspects_.size(); !suspects_.empty() && budget > 0; --budget) {
        const int halfedge = suspects_.back();
        suspects_.pop_back();
        if (needs_flip(halfedge))
            flip(halfedge);
    }
    suspects_.clear();
}

void PatchMesh::flip(int halfedge)
{
    const Diamond q(faces_, twins_, halfedge);
    set_face(q.left, {q.c, q.a, q.d}, q.ca);
    set_face(q.right, {q.d, q.b, q.c}, q.db);
    link(3 * q.left + 1, q.ad);
    link(3 * q.right + 1, q.bc);
    link(3 * q.left + 2, 3 * q.right + 2);
    suspects_.insert(suspects_.end(), {3 * q.left + 1, 3 * q.right + 1});
}

void PatchMesh::split(int halfedge)
{
    const Diamond q(faces_, twins_, halfedge);
    const int middle = static_cast<int>(vertices.size());
    vertices.push_back(middle_of(halfedge));

    const int count = static_cast<int>(faces_.size());
    faces_.resize(count + 2);
    twins_.resize(3 * faces_.size());
    const int around[] = {q.left, q.right, count, count + 1};
    set_face(around[0], {q.c, q.a, middle}, q.ca);
    set_face(around[1], {q.a, q.d, middle}, q.ad);
    set_face(around[2], {q.d, q.b, middle}, q.db);
    set_face(around[3], {q.b, q.c, middle}, q.bc);
    for (int i = 0; i < 4; ++i)
        link(3 * around[i] + 1, 3 * around[(i + 1) % 4] + 2);
}

/// The face's first edge is the one that borders on `outerTwin`.
void PatchMesh::set_face(int face, const BaseTriFace& corners, int outerTwin)
{
    faces_[face] = corners;
    link(3 * face, outerTwin);
    suspects_.push_back(3 * face);
}

void PatchMesh::link(int halfedge, int twin)
{
    twins_[halfedge] = twin;
    if (twin != kNone)
        twins_[twin] = halfedge;
}

PatchMesh::Vertex PatchMesh::middle_of(int halfedge) const
{
    const Vertex& a = vertices[origin_of(faces_, halfedge)];
    const Vertex& b = vertices[target_of(faces_, halfedge)];
    // The middle of the cubic that leaves both ends at right angles to their normals.
    const Vector3d edge = b.point - a.point;
    const Vector3d bulge = (edge.dot(b.normal) * b.normal - edge.dot(a.normal) * a.normal) / 8;
    Vertex middle{(a.point + b.point) / 2 + bulge, (a.normal + b.normal).normalized(), (a.color + b.color) / 2,
                  (a.spacing + b.spacing) / 2, a.nearestRim};

    const auto take_if_nearer = [&](int rim) {
        const bool nearer = (vertices[rim].point - middle.point).norm() < distance_to_rim(middle);
        if (nearer)
            middle.nearestRim = rim;
        return nearer;
    };
    for (const int neighbour :
         {target_of(faces_, halfedge), apex_of(faces_, halfedge), apex_of(faces_, twins_[halfedge])})
        take_if_nearer(vertices[neighbour].nearestRim);
    for (const int step : {1, rimSize_ - 1}) {
        while (take_if_nearer((middle.nearestRim + step) % rimSize_)) {
        }
    }
    return middle;
}

} // namespace VelmAlgorithm
