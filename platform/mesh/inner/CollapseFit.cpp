#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/data/Triangle.h"
#include "platform/mesh/inner/CollapseMesh.h"

#include <numeric>
#include <optional>

// Far simplified, a vertex stands for tens or hundreds of the input's, and the planes of its quadric no longer say well
// where they lie: fitted to them, the result comes nearer the input than any placement by the quadric.

namespace VelmAlgorithm {

using Eigen::Vector3f;

namespace {

/// Rounds of finding the nearest points, and the steps after each. A thin limb left with few vertices comes nearer
/// its input over a dozen rounds. In the later half, once the vertices have settled, edges turn where the other
/// diagonal lies nearer the input, and the vertices settle again around them.
constexpr int kRounds = 24;
constexpr int kStepsPerRound = 3;
/// A step goes this share of the way to the least-squares position of each vertex alone, since its neighbours move too.
constexpr float kDamping = 0.5F;
/// An edge turns only where that brings the points around it nearer by this share of their squared distances.
constexpr double kFlipGain = 0.9;
/// The cosine of the angle by which the fit may turn a face, 45 degrees.
constexpr float kMaxFitTurn = 0.7F;
/// Two faces across an edge may not close further than this, as a cosine (160 degrees), unless they were as close
/// before. It is looser than the limit for collapses, where folds add up over many; the fit moves each face once and
/// little, and a thin limb left with few vertices can only come near its input by closing its folds further.
constexpr float kMaxFitFold = -0.94F;

/// A face may get no thinner than this share of its quality when the fit began, or of the floor if that is lower.
/// Without the share, a face that the collapses left thinner than the floor could not thin at all: a step that moved
/// one of its corners by any amount would be taken back, and the corners of such faces would never move.
constexpr float kFitThinning = 0.6F;

/// Each input point pulls only the face nearest it. Far simplified, a vertex may hold faces that reach across a limb,
/// and points from all round it would settle the vertex at their compromise, well off the surface. Where that may be,
/// a vertex further from the input's surface than this share of its mean edge, and than it lay when the fit began, is
/// pulled back towards it, as strongly as by `kSurfaceHold` times its own points. The collapses set the corners of a
/// coarse result off the surface where that brings its faces nearer the input, and a hold that drew them in would
/// shrink it: a pinion come down to six vertices kept an eighth of its volume.
constexpr float kSurfaceSlack = 0.25F;
constexpr float kSurfaceHold = 1;
/// The input's vertices nearest a place, whose faces are searched for its nearest point.
constexpr int kNearVertices = 4;

/// The weights of the corners for the point of the triangle nearest `point`.
Vector3f nearest_weights(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& point)
{
    const Vector3f ab = b - a;
    const Vector3f ac = c - a;
    const Vector3f ap = point - a;
    const float d1 = ab.dot(ap);
    const float d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return Vector3f::UnitX();
    const Vector3f bp = point - b;
    const float d3 = ab.dot(bp);
    const float d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return Vector3f::UnitY();
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const float v = d1 / (d1 - d3);
        return {1 - v, v, 0};
    }
    const Vector3f cp = point - c;
    const float d5 = ab.dot(cp);
    const float d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return Vector3f::UnitZ();
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const float w = d2 / (d2 - d6);
        return {1 - w, 0, w};
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {0, 1 - w, w};
    }
    const float sum = va + vb + vc;
    if (!(sum > 0))
        return Vector3f::UnitX();
    return Vector3f(va, vb, vc) / sum;
}

} // namespace

void CollapseMesh::try_foot(const Vector3f& point, int face, Foot& best, float& nearest) const
{
    const BaseTriFace& corners = faces_[face];
    const Vector3f weights = nearest_weights(points_[corners[0]], points_[corners[1]], points_[corners[2]], point);
    const float distance =
        (weights[0] * points_[corners[0]] + weights[1] * points_[corners[1]] + weights[2] * points_[corners[2]] - point)
            .squaredNorm();
    if (distance < nearest) {
        nearest = distance;
        best = {face, weights};
    }
}

double CollapseMesh::squared_distance(const std::vector<Vector3f>& points) const
{
    std::vector<int> live;
    for (int face = 0; face < static_cast<int>(faces_.size()); ++face) {
        if (faces_[face][0] != kNone)
            live.push_back(face);
    }
    double sum = 0;
    for (const Vector3f& point : points) {
        Foot best;
        float nearest = std::numeric_limits<float>::infinity();
        for (const int face : live)
            try_foot(point, face, best, nearest);
        sum += nearest;
    }
    return sum;
}

CollapseMesh::Foot CollapseMesh::foot_of(const Vector3f& point, int vertex, const Foot& last) const
{
    Foot best;
    float nearest = std::numeric_limits<float>::infinity();
    const auto test = [&](int face) { try_foot(point, face, best, nearest); };
    if (last.face == kNone) {
        walk_fan(twins_, leaving_[vertex], [&](int leaving) { test(face_of(leaving)); });
        return best;
    }
    // The fit moves the surface little: the foot stays on its face or crosses to a neighbour.
    test(last.face);
    for (int side = 3 * last.face; side < 3 * last.face + 3; ++side) {
        if (twins_[side] != kNone)
            test(face_of(twins_[side]));
    }
    return best;
}

bool CollapseMesh::fits_well(int face, const std::vector<Vector3f>& start) const
{
    const BaseTriFace& corners = faces_[face];
    const Vector3f before = area_normal(start[corners[0]], start[corners[1]], start[corners[2]]);
    const Vector3f after = area_normal(points_[corners[0]], points_[corners[1]], points_[corners[2]]);
    if (!(before.dot(after) > kMaxFitTurn * before.norm() * after.norm()))
        return false;
    const float quality = triangle_quality(points_[corners[0]], points_[corners[1]], points_[corners[2]]);
    const float wasQuality = triangle_quality(start[corners[0]], start[corners[1]], start[corners[2]]);
    if (!(quality >= kFitThinning * std::min(wasQuality, static_cast<float>(param_.minQuality))))
        return false;
    const auto cosine = [](const Vector3f& u, const Vector3f& v) { return u.dot(v) / (u.norm() * v.norm()); };
    for (int side = 3 * face; side < 3 * face + 3; ++side) {
        const int twin = twins_[side];
        if (twin == kNone)
            continue;
        const BaseTriFace& other = faces_[face_of(twin)];
        const float now = cosine(after, area_normal(points_[other[0]], points_[other[1]], points_[other[2]]));
        if (now < kMaxFitFold &&
            !(cosine(before, area_normal(start[other[0]], start[other[1]], start[other[2]])) <= now))
            return false;
    }
    return true;
}

bool CollapseMesh::has_edge(int from, int to) const
{
    bool found = false;
    walk_fan(twins_, leaving_[from], [&](int leaving) {
        found |= target_of(faces_, leaving) == to ||
                 (twins_[previous_of(leaving)] == kNone && apex_of(faces_, leaving) == to);
    });
    return found;
}

std::array<int, 4> CollapseMesh::flip(int halfedge)
{
    // (a, b, c) and (b, a, d) become (d, c, a) and (c, d, b), in the same slots.
    const int twin = twins_[halfedge];
    const int a = origin_of(faces_, halfedge);
    const int b = target_of(faces_, halfedge);
    const int c = apex_of(faces_, halfedge);
    const int d = apex_of(faces_, twin);
    const std::array<int, 4> outer{twins_[next_of(halfedge)], twins_[previous_of(halfedge)], twins_[next_of(twin)],
                                   twins_[previous_of(twin)]};
    const auto set = [&](int side, int first, int second, int third) {
        faces_[face_of(side)][side % 3] = first;
        faces_[face_of(side)][next_of(side) % 3] = second;
        faces_[face_of(side)][previous_of(side) % 3] = third;
    };
    set(halfedge, d, c, a);
    set(twin, c, d, b);
    // Each side keeps its twin outside: c-a, a-d, d-b and b-c now lie at these half-edges.
    const std::array<int, 4> sides{next_of(halfedge), previous_of(halfedge), next_of(twin), previous_of(twin)};
    const std::array<int, 4> from{outer[1], outer[2], outer[3], outer[0]};
    for (int k = 0; k < 4; ++k) {
        twins_[sides[k]] = from[k];
        if (from[k] != kNone)
            twins_[from[k]] = sides[k];
    }
    leaving_[a] = previous_of(halfedge);
    leaving_[b] = previous_of(twin);
    leaving_[c] = next_of(halfedge);
    leaving_[d] = next_of(twin);
    return sides;
}

template <typename Item>
struct CollapseMesh::Bins {
    std::vector<int> first;
    std::vector<Item> items;

    auto of(int bin) const { return std::make_pair(items.begin() + first[bin], items.begin() + first[bin + 1]); }

    /// Fills the bins with what `deal(put)` hands out, as `put(bin, item)`. It deals twice, once to count, and must
    /// deal the same both times.
    template <typename Deal>
    void fill(size_t binCount, const Deal& deal)
    {
        first.assign(binCount + 1, 0);
        deal([&](int bin, const Item&) { ++first[bin + 1]; });
        std::partial_sum(first.begin(), first.end(), first.begin());
        items.resize(static_cast<size_t>(first.back()));
        std::vector<int> filled(first.begin(), first.end() - 1);
        deal([&](int bin, const Item& item) { items[filled[bin]++] = item; });
    }
};

class CollapseMesh::NearestSurface {
public:
    NearestSurface(const std::vector<Vector3f>& points, const std::vector<BaseTriFace>& faces)
        : points_(points), faces_(faces), index_(points)
    {
        around_.fill(points.size(), [&](const auto& put) {
            for (size_t face = 0; face < faces.size(); ++face) {
                for (const int corner : faces[face])
                    put(corner, static_cast<int>(face));
            }
        });
    }

    /// On the faces of the input's vertices nearest `place`, or the nearest of those vertices if none is nearer.
    Vector3f nearest(const Vector3f& place) const
    {
        const PointIndex::Neighbours near = index_.nearest(place, kNearVertices);
        if (near.count == 0)
            return place;
        Vector3f best = points_[near.indices[0]];
        float bestDistance = near.squaredDistances[0];
        for (int k = 0; k < near.count; ++k) {
            const auto [first, last] = around_.of(static_cast<int>(near.indices[k]));
            for (auto face = first; face != last; ++face) {
                const BaseTriFace& corners = faces_[*face];
                const std::array<Vector3f, 3> at{points_[corners[0]], points_[corners[1]], points_[corners[2]]};
                const Vector3f weights = nearest_weights(at[0], at[1], at[2], place);
                const Vector3f point = weights[0] * at[0] + weights[1] * at[1] + weights[2] * at[2];
                if (const float distance = (point - place).squaredNorm(); distance < bestDistance) {
                    bestDistance = distance;
                    best = point;
                }
            }
        }
        return best;
    }

private:
    const std::vector<Vector3f>& points_;
    const std::vector<BaseTriFace>& faces_;
    PointIndex index_;
    Bins<int> around_; ///< The faces of each vertex.
};

std::vector<int> CollapseMesh::gaining_flips(const std::vector<Vector3f>& input, const Bins<int>& onFace) const
{
    const auto gap = [&](int point, const Vector3f& a, const Vector3f& b, const Vector3f& c) {
        const Vector3f weights = nearest_weights(a, b, c, input[point]);
        return (weights[0] * a + weights[1] * b + weights[2] * c - input[point]).squaredNorm();
    };
    // Judged side by side on the mesh as it is: turning one edge leaves the others' faces alone.
    return collect_by_index<int>(twins_.size(), [&](int halfedge, std::vector<int>& found) {
        const int twin = twins_[halfedge];
        if (twin == kNone || twin < halfedge || faces_[face_of(halfedge)][0] == kNone)
            return;
        const Vector3f& a = points_[origin_of(faces_, halfedge)];
        const Vector3f& b = points_[target_of(faces_, halfedge)];
        const Vector3f& c = points_[apex_of(faces_, halfedge)];
        const Vector3f& d = points_[apex_of(faces_, twin)];
        const Vector3f normal = area_normal(a, b, c) + area_normal(b, a, d);
        // The points on the two faces do not show a vertex left hanging by a single face, nor a face made thinner
        // than either: the turns that collapses may make are all that the fit may make.
        if (!(area_normal(d, c, a).dot(normal) > 0 && area_normal(c, d, b).dot(normal) > 0) ||
            !turn_keeps_shape(halfedge))
            return;
        double before = 0;
        double after = 0;
        for (const int face : {face_of(halfedge), face_of(twin)}) {
            const auto [first, last] = onFace.of(face);
            for (auto point = first; point != last; ++point) {
                before += gap(*point, a, b, c) * (face == face_of(halfedge)) +
                          gap(*point, b, a, d) * (face != face_of(halfedge));
                after += std::min(gap(*point, d, c, a), gap(*point, c, d, b));
            }
        }
        if (after < kFlipGain * before)
            found.push_back(halfedge);
    });
}

CollapseMesh::Turn CollapseMesh::turn(int halfedge)
{
    const int twin = twins_[halfedge];
    Turn done;
    done.halfedge = halfedge;
    done.faces = {faces_[face_of(halfedge)], faces_[face_of(twin)]};
    done.outer = {twins_[next_of(halfedge)], twins_[previous_of(halfedge)], twins_[next_of(twin)],
                  twins_[previous_of(twin)]};
    done.sides = flip(halfedge);
    return done;
}

void CollapseMesh::turn_back(const Turn& done)
{
    const int halfedge = done.halfedge;
    const int twin = twins_[halfedge];
    faces_[face_of(halfedge)] = done.faces[0];
    faces_[face_of(twin)] = done.faces[1];
    for (int k = 0; k < 4; ++k) {
        twins_[done.sides[k]] = done.outer[k];
        if (done.outer[k] != kNone)
            twins_[done.outer[k]] = done.sides[k];
    }
    for (const int side : {halfedge, next_of(halfedge), previous_of(halfedge), twin, next_of(twin), previous_of(twin)})
        leaving_[origin_of(faces_, side)] = side;
}

bool CollapseMesh::try_flip(int halfedge, const std::vector<Vector3f>& start)
{
    const Turn done = turn(halfedge);
    bool fits = fits_well(face_of(halfedge), start) && fits_well(face_of(twins_[halfedge]), start);
    for (const int side : done.sides)
        fits = fits && (twins_[side] == kNone || fits_well(face_of(twins_[side]), start));
    // The two faces are new: where they were folded against a neighbour at the corners' first places, fits_well lets
    // them stay so. A turn may not make a fold at all.
    const auto normal_of = [&](int face) {
        const BaseTriFace& corners = faces_[face];
        return area_normal(points_[corners[0]], points_[corners[1]], points_[corners[2]]);
    };
    for (const int side : done.sides) {
        if (!fits || twins_[side] == kNone)
            continue;
        const Vector3f mine = normal_of(face_of(side));
        const Vector3f other = normal_of(face_of(twins_[side]));
        fits = mine.dot(other) >= kMaxFitFold * mine.norm() * other.norm();
    }
    if (!fits)
        turn_back(done);
    return fits;
}

void CollapseMesh::flip_edges(const std::vector<Vector3f>& input, std::vector<Foot>& feet,
                              const std::vector<Vector3f>& start)
{
    Bins<int> onFace;
    onFace.fill(faces_.size(), [&](const auto& put) {
        for (size_t point = 0; point < feet.size(); ++point) {
            if (feet[point].face != kNone)
                put(feet[point].face, static_cast<int>(point));
        }
    });
    std::vector<uint8_t> changed(faces_.size(), 0);
    for (const int halfedge : gaining_flips(input, onFace)) {
        const int twin = twins_[halfedge];
        const int face = face_of(halfedge);
        const int c = apex_of(faces_, halfedge);
        const int d = apex_of(faces_, twin);
        if (changed[face] || changed[face_of(twin)] || c == d || has_edge(c, d) || !try_flip(halfedge, start))
            continue;
        for (const int side : {face, face_of(twin)}) {
            const auto [first, last] = onFace.of(side);
            for (auto point = first; point != last; ++point) {
                Foot foot;
                float nearest = std::numeric_limits<float>::infinity();
                try_foot(input[*point], face, foot, nearest);
                try_foot(input[*point], face_of(twin), foot, nearest);
                feet[*point] = foot;
            }
        }
        changed[face] = 1;
        changed[face_of(twin)] = 1;
    }
}

CollapseMesh::FitFrame CollapseMesh::fit_frame() const
{
    FitFrame frame;
    frame.movable = collect_by_index<int>(points_.size(), [&](int vertex, std::vector<int>& found) {
        if (leaving_[vertex] != kNone && freedom_[vertex] == Freedom::Surface)
            found.push_back(vertex);
    });
    // A border left with long edges across a curve cuts inside it, the more so where all that is left is border. Off
    // the surface, along its normal, a vertex of the border lets its edges run through the curve, not under it; along
    // the border or across it, it would move where the border lies.
    const std::vector<int> onBorder = collect_by_index<int>(points_.size(), [&](int vertex, std::vector<int>& found) {
        if (leaving_[vertex] == kNone || freedom_[vertex] != Freedom::AlongLine)
            return;
        bool border = false;
        walk_fan(twins_, leaving_[vertex], [&](int leaving) { border |= twins_[leaving] == kNone; });
        if (border)
            found.push_back(vertex);
    });
    frame.firstOnBorder = frame.movable.size();
    frame.movable.insert(frame.movable.end(), onBorder.begin(), onBorder.end());
    frame.live = collect_by_index<int>(faces_.size(), [&](int face, std::vector<int>& found) {
        if (faces_[face][0] != kNone)
            found.push_back(face);
    });
    frame.slot.assign(points_.size(), kNone);
    frame.start.resize(points_.size());
    for_each_index(points_.size(), [&](int vertex) {
        if (leaving_[vertex] != kNone)
            frame.start[vertex] = points_[vertex];
    });
    for (size_t k = 0; k < frame.movable.size(); ++k)
        frame.slot[frame.movable[k]] = static_cast<int>(k);
    return frame;
}

std::vector<CollapseMesh::Foot> CollapseMesh::merged_feet(const std::vector<Vector3f>& input) const
{
    std::vector<Foot> feet(input.size());
    for_each_index(input.size(), [&](int point) {
        int survivor = point;
        while (mergedInto_[survivor] != kNone)
            survivor = mergedInto_[survivor];
        if (leaving_[survivor] != kNone)
            feet[point] = foot_of(input[point], survivor, Foot());
    });
    return feet;
}

void CollapseMesh::follow_feet(const std::vector<Vector3f>& input, std::vector<Foot>& feet) const
{
    for_each_index(input.size(), [&](int point) {
        if (feet[point].face != kNone)
            feet[point] = foot_of(input[point], kNone, feet[point]);
    });
}

void CollapseMesh::find_nearest_feet(const std::vector<Vector3f>& input, std::vector<Foot>& feet) const
{
    const std::vector<int> used = collect_by_index<int>(points_.size(), [&](int vertex, std::vector<int>& found) {
        if (leaving_[vertex] != kNone)
            found.push_back(vertex);
    });
    std::vector<Vector3f> places(used.size());
    for_each_index(used.size(), [&](int k) { places[k] = points_[used[k]]; });
    const PointIndex index(std::move(places));
    for_each_index(input.size(), [&](int point) {
        if (feet[point].face == kNone)
            return;
        Foot best = foot_of(input[point], kNone, feet[point]);
        const BaseTriFace& corners = faces_[best.face];
        float nearest = (best.weights[0] * points_[corners[0]] + best.weights[1] * points_[corners[1]] +
                         best.weights[2] * points_[corners[2]] - input[point])
                            .squaredNorm();
        const PointIndex::Neighbours near = index.nearest(input[point], kNearVertices);
        for (int k = 0; k < near.count; ++k) {
            walk_fan(twins_, leaving_[used[near.indices[k]]],
                     [&](int leaving) { try_foot(input[point], face_of(leaving), best, nearest); });
        }
        feet[point] = best;
    });
}

CollapseMesh::Bins<std::pair<int, int>> CollapseMesh::corners_on_vertices(const std::vector<Foot>& feet,
                                                                          const FitFrame& frame) const
{
    Bins<std::pair<int, int>> onVertex;
    onVertex.fill(frame.movable.size(), [&](const auto& put) {
        for (size_t point = 0; point < feet.size(); ++point) {
            if (feet[point].face == kNone)
                continue;
            for (int k = 0; k < 3; ++k) {
                if (const int at = frame.slot[faces_[feet[point].face][k]]; at != kNone)
                    put(at, std::pair{static_cast<int>(point), k});
            }
        }
    });
    return onVertex;
}

std::vector<Vector3f> CollapseMesh::fan_normals(const std::vector<int>& vertices) const
{
    std::vector<Vector3f> normals(vertices.size());
    for_each_index(vertices.size(), [&](int k) {
        const int vertex = vertices[k];
        Vector3f sum = Vector3f::Zero();
        walk_fan(twins_, leaving_[vertex], [&](int leaving) {
            sum += area_normal(points_[vertex], points_[target_of(faces_, leaving)], points_[apex_of(faces_, leaving)]);
        });
        normals[k] = sum.normalized();
    });
    return normals;
}

void CollapseMesh::step_to_fit(const std::vector<Vector3f>& input, const std::vector<Foot>& feet,
                               const Bins<std::pair<int, int>>& onVertex, const std::vector<int>& movable,
                               const std::vector<Vector3f>& normals, size_t firstAlongNormal, FitBuffers& buffers)
{
    std::vector<Vector3f>& residuals = buffers.residuals;
    residuals.resize(input.size());
    for_each_index(input.size(), [&](int point) {
        const Foot& foot = feet[point];
        if (foot.face == kNone)
            return;
        const BaseTriFace& corners = faces_[foot.face];
        residuals[point] =
            input[point] - (foot.weights[0] * points_[corners[0]] + foot.weights[1] * points_[corners[1]] +
                            foot.weights[2] * points_[corners[2]]);
    });
    buffers.before.resize(movable.size());
    for_each_index(movable.size(), [&](int k) {
        const int vertex = movable[k];
        buffers.before[k] = points_[vertex];
        Vector3f pull = Vector3f::Zero();
        float weight = 0;
        const auto [first, last] = onVertex.of(k);
        for (auto entry = first; entry != last; ++entry) {
            const auto [point, corner] = *entry;
            const float share = feet[point].weights[corner];
            pull += share * residuals[point];
            weight += share * share;
        }
        if (!(weight > 0))
            return;
        const Vector3f off =
            buffers.anchors.empty() ? Vector3f::Zero() : Vector3f(buffers.anchors[k] - points_[vertex]);
        if (const float distance = off.norm(); distance > 0 && distance > buffers.slack[k]) {
            const float hold = kSurfaceHold * weight;
            pull += hold * (1 - buffers.slack[k] / distance) * off;
            weight += hold;
        }
        Vector3f move = pull / weight;
        if (static_cast<size_t>(k) >= firstAlongNormal) {
            const Vector3f& normal = normals[k - firstAlongNormal];
            move = normal.dot(move) * normal;
        }
        if (move.allFinite())
            points_[vertex] += kDamping * move;
    });
}

void CollapseMesh::find_surface(const NearestSurface& surface, const std::vector<int>& movable,
                                FitBuffers& buffers) const
{
    buffers.anchors.resize(movable.size());
    buffers.slack.resize(movable.size());
    const bool starting = buffers.startOff.empty();
    buffers.startOff.resize(movable.size());
    for_each_index(movable.size(), [&](int k) {
        const int vertex = movable[k];
        buffers.anchors[k] = surface.nearest(points_[vertex]);
        if (starting)
            buffers.startOff[k] = (buffers.anchors[k] - points_[vertex]).norm();
        float length = 0;
        int edges = 0;
        walk_fan(twins_, leaving_[vertex], [&](int leaving) {
            length += (points_[target_of(faces_, leaving)] - points_[vertex]).norm();
            ++edges;
        });
        buffers.slack[k] =
            std::max(kSurfaceSlack * length / static_cast<float>(std::max(edges, 1)), buffers.startOff[k]);
    });
}

void CollapseMesh::take_back_misfits(const FitFrame& frame, const std::vector<Vector3f>& before)
{
    // Taking a step back at one face can spoil its neighbours; at worst all return to where they were.
    for (bool undone = true; undone;) {
        const std::vector<int> worse = collect_by_index<int>(frame.live.size(), [&](int k, std::vector<int>& found) {
            if (!fits_well(frame.live[k], frame.start))
                found.push_back(frame.live[k]);
        });
        undone = false;
        for (const int face : worse) {
            for (const int corner : faces_[face]) {
                if (const int at = frame.slot[corner]; at != kNone && points_[corner] != before[at]) {
                    points_[corner] = before[at];
                    undone = true;
                }
            }
        }
    }
}

void CollapseMesh::fit_to(const std::vector<Vector3f>& input, const std::vector<BaseTriFace>& inputFaces)
{
    // After a cut, the faces that close it and those around them reach across where the handle was. The surface moves
    // further than a point's foot can follow face by face, and a vertex between such faces may be pulled from all
    // round a limb: the feet are found afresh each round, and the vertices are held near the input's surface.
    std::optional<NearestSurface> surface;
    if (cut_)
        surface.emplace(input, inputFaces);
    std::vector<Quadric::Packed>().swap(quadrics_);
    std::vector<float>().swap(costs_);
    const FitFrame frame = fit_frame();
    std::vector<Foot> feet = merged_feet(input);
    // Turning an edge would move what a texture or colours show across the two faces.
    const bool alongNormals = textured() || !colours_.empty();
    const size_t firstAlongNormal = alongNormals ? 0 : frame.firstOnBorder;
    const std::vector<int> alongNormal(frame.movable.begin() + static_cast<ptrdiff_t>(firstAlongNormal),
                                       frame.movable.end());
    FitBuffers buffers;
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0 && cut_)
            find_nearest_feet(input, feet);
        else if (round > 0)
            follow_feet(input, feet);
        if (!alongNormals && round >= kRounds / 2)
            flip_edges(input, feet, frame.start);
        const Bins<std::pair<int, int>> onVertex = corners_on_vertices(feet, frame);
        const std::vector<Vector3f> normals = fan_normals(alongNormal);
        if (surface)
            find_surface(*surface, frame.movable, buffers);
        for (int step = 0; step < kStepsPerRound; ++step) {
            step_to_fit(input, feet, onVertex, frame.movable, normals, firstAlongNormal, buffers);
            take_back_misfits(frame, buffers.before);
        }
    }
    keep_bodies(frame);
}

void CollapseMesh::keep_bodies(const FitFrame& frame)
{
    std::vector<int> piece(faces_.size(), kNone);
    for (const int seed : frame.live) {
        if (piece[seed] != kNone)
            continue;
        // The faces of the piece, their volumes where the fit began and now, and whether it is closed.
        std::vector<int> faces{seed};
        piece[seed] = seed;
        std::array<double, 2> volumes{};
        bool closed = true;
        for (size_t next = 0; next < faces.size(); ++next) {
            const int face = faces[next];
            for (int side = 3 * face; side < 3 * face + 3; ++side) {
                const int twin = twins_[side];
                closed &= twin != kNone;
                if (twin != kNone && piece[face_of(twin)] == kNone) {
                    piece[face_of(twin)] = seed;
                    faces.push_back(face_of(twin));
                }
            }
            const BaseTriFace& c = faces_[face];
            for (int when = 0; when < 2; ++when) {
                const auto at = [&](int k) { return (when == 0 ? frame.start : points_)[c[k]].cast<double>(); };
                volumes[when] += at(0).dot(at(1).cross(at(2))) / 6;
            }
        }
        if (closed && volumes[0] > 0 && !(volumes[1] > 0)) {
            for (const int face : faces) {
                for (const int corner : faces_[face])
                    points_[corner] = frame.start[corner];
            }
        }
    }
}

} // namespace VelmAlgorithm
