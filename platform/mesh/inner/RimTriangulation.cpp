#include "platform/mesh/inner/RimTriangulation.h"

#include "platform/mesh/PlanarFill.h"
#include "platform/mesh/inner/MeshLists.h"

#include <algorithm>

namespace VelmAlgorithm {

namespace {

using Eigen::Vector3d;

/// The search is cubic in the number of corners.
constexpr int kMaxCorners = 120;

/// What the squared edges of a triangle cost beside its area. It decides where the rim is flat, against slivers.
constexpr double kEdgeCost = 0.02;

/// What a right-angled crease costs, for each square millimetre of its squared length.
constexpr double kCreaseCost = 0.25;

/// The cheapest way found to span a run of corners, closed by the chord from its first to its last.
struct Span {
    double cost = 0;
    int apex = kNone;
    Vector3d normal = Vector3d::Zero(); ///< Of the surface at the chord.
};

class RimTriangulator {
public:
    RimTriangulator(const std::vector<Vector3d>& corners, const std::vector<Vector3d>& outerNormals)
        : corners_(corners), outerNormals_(outerNormals)
    {
    }

    FaceList faces;

    /// Spans the corners from `first` to `last`; `beyond` is the normal on the other side of their chord.
    void span(int first, int last, const Vector3d& beyond)
    {
        if (last - first < 2)
            return;
        const int count = std::min(last - first + 1, kMaxCorners);
        std::vector<int> chosen(count);
        for (int i = 0; i < count; ++i)
            chosen[i] = first + static_cast<int>(std::int64_t{last - first} * i / (count - 1));
        collect(chosen, cheapest_spans(chosen, beyond), 0, count - 1, beyond);
    }

private:
    /// Entry i * count + j spans the chosen corners i to j.
    std::vector<Span> cheapest_spans(const std::vector<int>& chosen, const Vector3d& beyond) const
    {
        const int count = static_cast<int>(chosen.size());
        std::vector<Span> spans(chosen.size() * chosen.size());
        for (int i = 0; i + 1 < count; ++i) {
            if (chosen[i + 1] == chosen[i] + 1)
                spans[i * count + i + 1].normal = outerNormals_[chosen[i]];
        }
        for (int length = 2; length < count; ++length) {
            for (int i = 0, j = length; j < count; ++i, ++j) {
                Span& best = spans[i * count + j];
                for (int apex = i + 1; apex < j; ++apex) {
                    const Span candidate =
                        join(spans[i * count + apex], spans[apex * count + j], apex,
                             {chosen[i], chosen[apex], chosen[j]}, length == count - 1 ? beyond : Vector3d::Zero());
                    if (best.apex == kNone || candidate.cost < best.cost)
                        best = candidate;
                }
            }
        }
        return spans;
    }

    Span join(const Span& left, const Span& right, int apex, const BaseTriFace& face, const Vector3d& beyond) const
    {
        const Vector3d& a = corners_[face[0]];
        const Vector3d& b = corners_[face[1]];
        const Vector3d& c = corners_[face[2]];
        const Vector3d scaled = area_normal(a, b, c);
        const Vector3d normal = scaled.normalized();
        const auto crease = [&](const Vector3d& other, const Vector3d& edge) {
            return (other.squaredNorm() - normal.dot(other)) * edge.squaredNorm();
        };
        const double creases = crease(left.normal, b - a) + crease(right.normal, c - b) + crease(beyond, a - c);
        const double own = scaled.dot(normal) / 2 + kEdgeCost * squared_edge_sum(a, b, c) + kCreaseCost * creases;
        return {left.cost + right.cost + own, apex, normal};
    }

    void collect(const std::vector<int>& chosen, const std::vector<Span>& spans, int i, int j, const Vector3d& beyond)
    {
        if (j == i + 1)
            return span(chosen[i], chosen[j], beyond);
        const Span& best = spans[i * chosen.size() + j];
        faces.emplace_back(chosen[i], chosen[best.apex], chosen[j]);
        collect(chosen, spans, i, best.apex, best.normal);
        collect(chosen, spans, best.apex, j, best.normal);
    }

    const std::vector<Vector3d>& corners_;
    const std::vector<Vector3d>& outerNormals_;
};

/// The triangles of the polygon's shadow on its own mean plane; none when the shadow crosses itself.
FaceList triangulate_shadow(const std::vector<Vector3d>& corners)
{
    Vector3d normal = Vector3d::Zero();
    for (size_t i = 1; i + 1 < corners.size(); ++i)
        normal += area_normal(corners[0], corners[i], corners[i + 1]);
    if (!(normal.norm() > 0))
        return {};
    const Vector3d x = normal.unitOrthogonal();
    const Vector3d y = normal.normalized().cross(x);
    std::vector<Eigen::Vector2d> shadow;
    for (const Vector3d& corner : corners)
        shadow.emplace_back(x.dot(corner), y.dot(corner));

    FaceList faces;
    for (const auto& [a, b, c] : fill_planar_loops(shadow, {all_indices(corners.size())})) {
        if (area_normal(corners[a], corners[b], corners[c]).dot(normal) < 0)
            return {};
        faces.emplace_back(a, b, c);
    }
    return faces;
}

FaceList span_polygon(const std::vector<Vector3d>& corners, const std::vector<Vector3d>& outerNormals)
{
    if (corners.size() > kMaxCorners) {
        if (FaceList faces = triangulate_shadow(corners); faces.size() == corners.size() - 2)
            return faces;
    }
    RimTriangulator triangulator(corners, outerNormals);
    triangulator.span(0, static_cast<int>(corners.size()) - 1, outerNormals.back());
    return std::move(triangulator.faces);
}

} // namespace

FaceList triangulate_rim(const HoleRim& rim)
{
    ClosedNotches notches = close_notches(rim);
    for (const BaseTriFace& face : span_polygon(notches.rest.corners, notches.rest.outerNormals))
        notches.faces.emplace_back(face.unaryExpr([&](int corner) { return notches.taken[corner]; }));
    return std::move(notches.faces);
}

} // namespace VelmAlgorithm
