#include "platform/mesh/inner/CollapseMesh.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/PointDistance.h"
#include "platform/mesh/inner/MeshLists.h"

namespace VelmAlgorithm {

using Eigen::Vector2f;
using Eigen::Vector3d;
using Eigen::Vector3f;

namespace {

constexpr float kNever = std::numeric_limits<float>::infinity();

/// A line counts as a strip of surface at right angles to the mesh, this many times as wide as its edges are long.
/// A seam that shifts only moves the texture a little, and must not use up the vertices that the shape needs.
constexpr double kBorderWidth = 4;
constexpr double kSeamWidth = 0.5;

/// A crease whose faces turn by more than 75 degrees is held as a line too: by a plane at right angles to each face,
/// weighted by this share of the face's area. The planes of its faces alone let it wander across them where they are
/// curved. Unlike a border's, the weight does not grow with the square of the edge, which would let a long sliver on a
/// crease outweigh all the surface around it. The noise of a rough scan turns faces by less; at 60 degrees it would
/// already make creases of its own.
constexpr double kCreaseCosine = 0.26;
constexpr double kCreaseShare = 0.3;

/// An edge counts as an error of this share of its length, so that on a plane the short ones go first.
/// More would outweigh the error of a slightly bent crease, and take edges across it before long ones on the flat; and
/// on a smooth part simplified far it would outweigh the whole error, and keep triangles short where long ones fit.
constexpr double kLengthAsError = 1e-6;

/// Merging opposite colours counts as an error of this many point distances.
constexpr double kColourAsError = 0.2;

/// A small closed part keeps at least this share of the volume that a regular tetrahedron of its area holds.
constexpr double kSmallPartRoundness = 0.2;

/// Volume over area to the power 1.5 of a regular tetrahedron: 1 / (6 sqrt 2 3^0.75). A ball has 0.094.
const double kTetrahedronRoundness = 1 / (6 * std::sqrt(2.0) * std::pow(3.0, 0.75));

/// A triangle thinner than this has no direction to speak of.
constexpr float kNeedleQuality = 0.01F;

/// Thinner than the floor, a triangle may be this thin where it lies flat along its length.
constexpr float kFlatNeedleQuality = 0.001F;

/// A collapse may leave triangles down to this share of the quality of the thinnest around it, or of the floor if that
/// is lower, but no needle where there was none. So long thin triangles come by degrees, where each step pays, as along
/// a bore or a rounded edge: a fixed floor would hold them back there and leave the target to dearer collapses across
/// the curve.
constexpr float kThinning = 0.2F;

float signed_area(const Vector2f& a, const Vector2f& b, const Vector2f& c)
{
    const Vector2f u = b - a;
    const Vector2f v = c - a;
    return u.x() * v.y() - u.y() * v.x();
}

/// The weights of the corners for the foot of `point` in the triangle, pulled inside where it falls outside.
Vector3f weights_within(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& point)
{
    const Vector3f normal = area_normal(a, b, c);
    const Vector3f weights = Vector3f(normal.dot(area_normal(point, b, c)), normal.dot(area_normal(a, point, c)),
                                      normal.dot(area_normal(a, b, point)))
                                 .cwiseMax(0.0F);
    return weights.sum() > 0 ? Vector3f(weights / weights.sum()) : Vector3f::UnitX();
}

} // namespace

CollapseMesh::CollapseMesh(const BaseTriMesh& mesh, std::vector<int> twins, const SimplifyParam& param)
    : param_(param), maxTurn_(kMaxTurn), faces_(mesh.faces), twins_(std::move(twins)), costs_(twins_.size(), kNever),
      points_(mesh.vCoords), leaving_(points_.size(), kNone), mergedInto_(points_.size(), kNone),
      freedom_(points_.size()), quadrics_(points_.size()), firstAdded_(points_.size()), firstAddedFace_(faces_.size())
{
    if (param.keepTexture && has_texture_ids(mesh)) {
        uvs_.resize(twins_.size());
        for_each_index(uvs_.size(), [&](int corner) { uvs_[corner] = mesh.uvCoords[origin_of(mesh.fTexIds, corner)]; });
    }
    if (mesh.has_colors()) {
        colours_ = mesh.vColors;
        float pointDistance = 0;
        estimate_point_dis_mesh(mesh, pointDistance);
        colourWeight_ = std::pow(kColourAsError * pointDistance, 2);
    }
    for (int halfedge = 0; halfedge < static_cast<int>(twins_.size()); ++halfedge)
        leaving_[origin_of(faces_, halfedge)] = halfedge;
    set_quadrics();
    assess_all();
}

void CollapseMesh::set_quadrics()
{
    for_each_index(points_.size(), [&](int vertex) {
        if (leaving_[vertex] != kNone)
            quadrics_[vertex] = quadric_of(vertex).packed();
    });
    // In the order of the vertices, so that the sum does not depend on the threads.
    double area = 0;
    for (const Quadric::Packed& quadric : quadrics_)
        area += quadric.back();
    const double share = area / static_cast<double>(std::max<size_t>(used_vertices(), 1));
    // Each vertex comes to stand for the mean of its own area and that share.
    for_each_index(points_.size(), [&](int vertex) {
        const double own = quadrics_[vertex].back();
        const float weight = own > 0 ? static_cast<float>((own + share) / (2 * own)) : 0.0F;
        Quadric::Packed& quadric = quadrics_[vertex];
        std::transform(quadric.begin(), quadric.end(), quadric.begin(), [&](float term) { return term * weight; });
    });
}

size_t CollapseMesh::used_vertices() const
{
    return leaving_.size() - std::count(leaving_.begin(), leaving_.end(), kNone);
}

bool CollapseMesh::splits_uv(int leaving) const
{
    return textured() && uvs_[leaving] != uvs_[next_of(twins_[leaving])];
}

bool CollapseMesh::is_line(int halfedge) const
{
    return twins_[halfedge] == kNone || splits_uv(halfedge) || splits_uv(twins_[halfedge]);
}

bool CollapseMesh::is_crease(int halfedge, const Vector3d& faceNormal) const
{
    const int twin = twins_[halfedge];
    if (twin == kNone)
        return false;
    const Vector3d other = area_normal<Vector3d>(points_[origin_of(faces_, twin)].cast<double>(),
                                                 points_[target_of(faces_, twin)].cast<double>(),
                                                 points_[apex_of(faces_, twin)].cast<double>());
    return faceNormal.dot(other) < kCreaseCosine * faceNormal.norm() * other.norm();
}

double CollapseMesh::line_weight(int halfedge, const Vector3d& faceNormal) const
{
    const double squaredLength =
        (points_[target_of(faces_, halfedge)] - points_[origin_of(faces_, halfedge)]).cast<double>().squaredNorm();
    if (twins_[halfedge] == kNone)
        return param_.borderWeight * kBorderWidth * squaredLength / 2;
    if (is_line(halfedge))
        return param_.borderWeight * kSeamWidth * squaredLength / 2;
    return is_crease(halfedge, faceNormal) ? kCreaseShare * faceNormal.norm() / 2 : 0;
}

void CollapseMesh::add_line(int halfedge, double weight, Quadric& quadric) const
{
    const Vector3d origin = points_[origin_of(faces_, halfedge)].cast<double>();
    const Vector3d edge = points_[target_of(faces_, halfedge)].cast<double>() - origin;
    const Vector3d inwards = edge.cross(points_[apex_of(faces_, halfedge)].cast<double>() - origin).cross(edge);
    quadric.add_plane(inwards.normalized(), weight);
}

Quadric CollapseMesh::quadric_of(int vertex) const
{
    Quadric quadric;
    walk_fan(twins_, leaving_[vertex], [&](int leaving) {
        const Vector3d normal =
            area_normal<Vector3d>(points_[vertex].cast<double>(), points_[target_of(faces_, leaving)].cast<double>(),
                                  points_[apex_of(faces_, leaving)].cast<double>());
        const double share = normal.norm() / 6;
        quadric.add_plane(normal.normalized(), share);
        quadric.area += share;
        for (const int side : {previous_of(leaving), leaving}) {
            if (const double weight = line_weight(side, normal); weight > 0)
                add_line(side, weight, quadric);
        }
    });
    return quadric;
}

CollapseMesh::Freedom CollapseMesh::freedom_of(int vertex) const
{
    int seams = 0;
    bool onBorder = false;
    bool endsSeam = false;
    walk_fan(twins_, leaving_[vertex], [&](int leaving) {
        if (twins_[leaving] == kNone) {
            onBorder = true;
        } else if (is_line(leaving)) {
            ++seams;
            // Where the two sides of a seam meet in one texture coordinate, the seam ends.
            endsSeam |= !splits_uv(leaving);
        }
    });
    if (onBorder)
        return seams > 0 || param_.lockBorders ? Freedom::Fixed : Freedom::AlongLine;
    if (seams == 0)
        return Freedom::Surface;
    return seams == 2 && !endsSeam ? Freedom::AlongLine : Freedom::Junction;
}

void CollapseMesh::assess_all()
{
    for_each_index(points_.size(), [&](int vertex) {
        if (leaving_[vertex] != kNone)
            freedom_[vertex] = freedom_of(vertex);
    });
    for_each_index(costs_.size(), [&](int halfedge) {
        if (faces_[face_of(halfedge)][0] != kNone && halfedge > twins_[halfedge])
            costs_[halfedge] = cost_of(halfedge);
    });
}

CollapseMesh::Placement CollapseMesh::place(int halfedge) const
{
    const int origin = origin_of(faces_, halfedge);
    const int target = target_of(faces_, halfedge);
    const Vector3d edge = points_[target].cast<double>() - points_[origin].cast<double>();

    Placement placement;
    Quadric& quadric = placement.quadric = Quadric(quadrics_[target]).seen_from(-edge);
    quadric += Quadric(quadrics_[origin]);
    if (freedom_[origin] != freedom_[target]) {
        placement.along = freedom_[origin] < freedom_[target] ? 1 : 0;
    } else if (!param_.optimalPlacement || freedom_[origin] == Freedom::Junction) {
        placement.along = quadric(edge) < quadric.c ? 1 : 0;
    } else if (freedom_[origin] == Freedom::AlongLine) {
        placement.along = quadric.minimum_towards(edge);
    } else {
        placement.offset = quadric.minimum(edge / 2);
        placement.along = placement.offset.dot(edge) > edge.squaredNorm() / 2 ? 1 : 0;
        placement.onEdge = false;
        return placement;
    }
    placement.offset = placement.along * edge;
    return placement;
}

float CollapseMesh::cost_of(int halfedge) const
{
    const int origin = origin_of(faces_, halfedge);
    const int target = target_of(faces_, halfedge);
    const Freedom freer = std::min(freedom_[origin], freedom_[target]);
    if (freer == Freedom::Fixed || (freer != Freedom::Surface && !is_line(halfedge)))
        return kNever;
    const double squaredLength = (points_[target] - points_[origin]).squaredNorm();
    if (squaredLength > param_.maxEdgeLength * param_.maxEdgeLength)
        return kNever;

    const Placement placement = place(halfedge);
    const double area = placement.quadric.area;
    const double error = std::max(placement.quadric(placement.offset), 0.0);
    if (error > param_.maxError * area * param_.maxError)
        return kNever;
    double squaredPenalty = kLengthAsError * kLengthAsError * squaredLength;
    if (!colours_.empty())
        squaredPenalty += colourWeight_ * std::min(1.0F, (colours_[target] - colours_[origin]).squaredNorm()) / 4;
    const double cost = error + area * squaredPenalty;
    return cost < kRefused ? static_cast<float>(cost) : kNever;
}

void CollapseMesh::update_cost(int halfedge)
{
    const int twin = twins_[halfedge];
    if (twin != kNone)
        costs_[std::min(halfedge, twin)] = kNever;
    const int kept = std::max(halfedge, twin);
    costs_[kept] = cost_of(kept);
    if (offered_ && costs_[kept] < kRefused)
        offered_->push_back(kept);
}

void CollapseMesh::reconsider(double minQuality)
{
    param_.minQuality = minQuality;
    // A chart that has vanished took its seams along.
    if (textured())
        return assess_all();
    for_each_index(costs_.size(), [&](int halfedge) {
        if (costs_[halfedge] == kRefused)
            costs_[halfedge] = cost_of(halfedge);
    });
}

void CollapseMesh::gather_fan(int vertex, Fan& fan) const
{
    fan.leaving.clear();
    fan.neighbours.clear();
    walk_fan(twins_, leaving_[vertex], [&](int leaving) {
        fan.leaving.push_back(leaving);
        fan.neighbours.push_back(target_of(faces_, leaving));
        if (twins_[previous_of(leaving)] == kNone)
            fan.neighbours.push_back(apex_of(faces_, leaving));
    });
}

/// Whether `leaving` belongs to one of the faces that go with the edge.
bool CollapseMesh::is_on_edge(int leaving, int halfedge) const
{
    return face_of(leaving) == face_of(halfedge) ||
           (twins_[halfedge] != kNone && face_of(leaving) == face_of(twins_[halfedge]));
}

bool CollapseMesh::keeps_topology(int halfedge, Neighbourhood& around) const
{
    int sides = 0;
    for (const int side : {halfedge, twins_[halfedge]}) {
        if (side == kNone)
            continue;
        if (twins_[next_of(side)] == kNone && twins_[previous_of(side)] == kNone)
            return false;
        ++sides;
    }
    const bool tetrahedron = sides == 2 && around[0].neighbours.size() == 3 && around[1].neighbours.size() == 3 &&
                             around[0].leaving.size() == 3 && around[1].leaving.size() == 3;

    // The link condition: the ends share no neighbour but the apexes of the faces between them.
    const bool firstIsSmaller = around[0].neighbours.size() < around[1].neighbours.size();
    const std::vector<int>& few = around[firstIsSmaller ? 0 : 1].neighbours;
    std::vector<int>& many = around[firstIsSmaller ? 1 : 0].neighbours;
    constexpr size_t kWorthSorting = 32;
    const bool sorted = few.size() > kWorthSorting;
    if (sorted)
        std::sort(many.begin(), many.end());
    const auto shared = [&](int vertex) {
        return sorted ? std::binary_search(many.begin(), many.end(), vertex)
                      : std::find(many.begin(), many.end(), vertex) != many.end();
    };
    return !tetrahedron && std::count_if(few.begin(), few.end(), shared) == sides;
}

double CollapseMesh::needle_error(double area, const Vector3f& normal, const Vector3f& point, int b, int c) const
{
    // Where the surface bends steadily from one end of an edge to the other, the middle of the edge lies off it by a
    // quarter of the height of the far end over the plane at the near one. An edge that runs straight along a pipe or
    // a strip, however long, lies on it; the quadrics of the ends would count how far it runs along their planes.
    double most = 0;
    for (const int corner : {b, c}) {
        const double off = normal.dot(points_[corner] - point) / 4;
        most = std::max(most, off * off);
    }
    return area * most;
}

bool CollapseMesh::keeps_shape(int halfedge, const Neighbourhood& around, const Vector3f& point, double area,
                               double& needleError) const
{
    needleError = 0;
    const auto each_face = [&](const auto& holds) {
        return std::all_of(around.begin(), around.end(), [&](const Fan& fan) {
            return std::all_of(fan.leaving.begin(), fan.leaving.end(), [&](int leaving) {
                return holds(leaving, points_[origin_of(faces_, leaving)], points_[target_of(faces_, leaving)],
                             points_[apex_of(faces_, leaving)]);
            });
        });
    };
    Vector3f meanNormal = Vector3f::Zero();
    auto thinnest = static_cast<float>(param_.minQuality);
    each_face([&](int, const Vector3f& a, const Vector3f& b, const Vector3f& c) {
        meanNormal += area_normal(a, b, c);
        thinnest = std::min(thinnest, triangle_quality(a, b, c));
        return true;
    });
    const float qualityFloor = std::max(kThinning * thinnest, std::min(thinnest, kNeedleQuality));
    return each_face([&](int leaving, const Vector3f& a, const Vector3f& b, const Vector3f& c) {
        if (a == point || is_on_edge(leaving, halfedge))
            return true;
        const float quality = triangle_quality(point, b, c);
        if (!(quality >= qualityFloor)) {
            if (!(quality >= kFlatNeedleQuality))
                return false;
            needleError = std::max(needleError, needle_error(area, meanNormal.normalized(), point,
                                                             target_of(faces_, leaving), apex_of(faces_, leaving)));
        }
        // A needle that stays one may turn as it likes, but not over.
        const bool wasNeedle = thinnest < kNeedleQuality && triangle_quality(a, b, c) < kNeedleQuality;
        const Vector3f before = wasNeedle ? meanNormal : area_normal(a, b, c);
        const Vector3f after = area_normal(point, b, c);
        const float turn = wasNeedle && quality < kNeedleQuality ? 0.0F : maxTurn_;
        return before.dot(after) > turn * before.norm() * after.norm() &&
               !folds_against(next_of(leaving), halfedge, point, area_normal(a, b, c), after) &&
               !folds_against(previous_of(leaving), halfedge, point, area_normal(a, b, c), after);
    });
}

bool CollapseMesh::folds_against(int side, int halfedge, const Vector3f& point, const Vector3f& before,
                                 const Vector3f& after) const
{
    const int twin = twins_[side];
    if (twin == kNone)
        return false;
    const std::array<int, 3> corners{origin_of(faces_, twin), target_of(faces_, twin), apex_of(faces_, twin)};
    const int ends[] = {origin_of(faces_, halfedge), target_of(faces_, halfedge)};
    std::array<Vector3f, 3> moved;
    int changed = 0;
    for (int k = 0; k < 3; ++k) {
        const bool isEnd = corners[k] == ends[0] || corners[k] == ends[1];
        changed += isEnd;
        moved[k] = isEnd ? point : points_[corners[k]];
    }
    if (changed > 1)
        return false; // that face goes
    const auto cosine = [](const Vector3f& u, const Vector3f& v) { return u.dot(v) / (u.norm() * v.norm()); };
    const float now = cosine(after, area_normal(moved[0], moved[1], moved[2]));
    if (!(now < kFold))
        return false;
    const Vector3f otherBefore = area_normal(points_[corners[0]], points_[corners[1]], points_[corners[2]]);
    return !(cosine(before, otherBefore) <= now);
}

bool CollapseMesh::keeps_volume(int halfedge, const std::vector<int>& part, const Vector3f& point) const
{
    const int origin = origin_of(faces_, halfedge);
    const int target = target_of(faces_, halfedge);
    const auto at = [&](int vertex) { return vertex == origin || vertex == target ? point : points_[vertex]; };
    double volume = 0;
    double area = 0;
    for (const int vertex : part) {
        walk_fan(twins_, leaving_[vertex], [&](int leaving) {
            const int b = target_of(faces_, leaving);
            const int c = apex_of(faces_, leaving);
            // Each face once, from its first corner; those of the edge go.
            if (vertex > b || vertex > c || is_on_edge(leaving, halfedge))
                return;
            const Vector3d normal =
                area_normal<Vector3d>(at(vertex).cast<double>(), at(b).cast<double>(), at(c).cast<double>());
            volume += normal.dot((at(vertex) - point).cast<double>()) / 6;
            area += normal.norm() / 2;
        });
    }
    return volume > kSmallPartRoundness * kTetrahedronRoundness * std::pow(area, 1.5);
}

Vector2f CollapseMesh::Blend::uv(const std::vector<Vector2f>& uvs) const
{
    // As offsets from one corner, so that equal coordinates stay exactly equal.
    const Vector2f& base = uvs[corners[0]];
    return base + weights[1] * (uvs[corners[1]] - base) + weights[2] * (uvs[corners[2]] - base);
}

CollapseMesh::Blend CollapseMesh::nearest_blend(const Neighbourhood& around, const Vector3f& point) const
{
    Blend nearest{Eigen::Vector3i::Constant(around[0].leaving[0]), Vector3f::UnitX()};
    float nearestDistance = kNever;
    for (const Fan& fan : around) {
        for (const int leaving : fan.leaving) {
            const Vector3f& a = points_[origin_of(faces_, leaving)];
            const Vector3f& b = points_[target_of(faces_, leaving)];
            const Vector3f& c = points_[apex_of(faces_, leaving)];
            const Vector3f weights = weights_within(a, b, c, point);
            const float distance = (a - point + weights[1] * (b - a) + weights[2] * (c - a)).squaredNorm();
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = {{leaving, next_of(leaving), previous_of(leaving)}, weights};
            }
        }
    }
    return nearest;
}

CollapseMesh::UvChanges CollapseMesh::uv_changes(int halfedge, const Placement& placement, const Blend& blend) const
{
    const auto change = [&](int atOrigin, int atTarget) {
        const Vector2f& from = uvs_[atOrigin];
        const Vector2f& to = uvs_[atTarget];
        if (!placement.onEdge)
            return UvChange{{from, to}, blend.uv(uvs_)};
        return UvChange{{from, to},
                        placement.along == 1 ? to : from + static_cast<float>(placement.along) * (to - from)};
    };
    const int twin = twins_[halfedge];
    const UvChange left = change(halfedge, next_of(halfedge));
    return {left, twin == kNone ? left : change(next_of(twin), twin)};
}

/// Corners in other charts keep their coordinates: their texture stretches with a junction that moves.
const Vector2f& CollapseMesh::changed(const Vector2f& uv, int end, const UvChanges& changes)
{
    return uv == changes[0].before[end] ? changes[0].after : uv == changes[1].before[end] ? changes[1].after : uv;
}

bool CollapseMesh::keeps_charts(int halfedge, const Neighbourhood& around, const UvChanges& changes) const
{
    for (int end = 0; end < 2; ++end) {
        for (const int leaving : around[end].leaving) {
            const Vector2f& b = uvs_[next_of(leaving)];
            const Vector2f& c = uvs_[previous_of(leaving)];
            const bool before = signed_area(uvs_[leaving], b, c) < 0;
            const bool after = signed_area(changed(uvs_[leaving], end, changes), b, c) < 0;
            if (before != after && !is_on_edge(leaving, halfedge))
                return false;
        }
    }
    return true;
}

bool CollapseMesh::try_collapse(int halfedge, Neighbourhood& around, const std::vector<int>& smallPart)
{
    costs_[halfedge] = kRefused;
    if (!keeps_topology(halfedge, around))
        return false;
    const int origin = origin_of(faces_, halfedge);
    const int target = target_of(faces_, halfedge);
    const Placement placement = place(halfedge);
    const int kept = placement.along > 0.5 ? target : origin;
    const bool stays = placement.onEdge && (placement.along == 0 || placement.along == 1);
    const Vector3f point = stays ? points_[kept] : (points_[origin].cast<double>() + placement.offset).cast<float>();
    const Vector3d offset = point.cast<double>() - points_[origin].cast<double>();
    double needleError = 0;
    if (!keeps_shape(halfedge, around, point, placement.quadric.area, needleError) ||
        (!smallPart.empty() && !keeps_volume(halfedge, smallPart, point)))
        return false;
    const Quadric merged = placement.quadric.seen_from(offset);
    // A thin face may add as much error as the collapse itself, or as the dearest of the pass; else the collapse waits
    // for a pass that takes collapses as dear as that error. Rounded up, so that it does not wait again for the same.
    if (needleError > std::max(merged.c, passCost_)) {
        const float waiting = std::nextafter(static_cast<float>(needleError), kNever);
        if (waiting < kRefused)
            costs_[halfedge] = waiting;
        return false;
    }

    const auto along = static_cast<float>(placement.along);
    Blend blend{{halfedge, next_of(halfedge), halfedge}, {1 - along, along, 0}};
    if (!placement.onEdge && (textured() || !colours_.empty()))
        blend = nearest_blend(around, point);
    if (textured()) {
        const UvChanges changes = uv_changes(halfedge, placement, blend);
        if (!keeps_charts(halfedge, around, changes))
            return false;
        for (int end = 0; end < 2; ++end) {
            for (const int leaving : around[end].leaving)
                uvs_[leaving] = changed(uvs_[leaving], end, changes);
        }
    }
    if (!colours_.empty()) {
        const auto part = [&](int k) { return blend.weights[k] * colours_[origin_of(faces_, blend.corners[k])]; };
        colours_[kept] = Vector3f(part(0) + part(1) + part(2));
    }
    quadrics_[kept] = merged.packed();
    points_[kept] = point;
    merge_ends(halfedge, around, kept);
    update_costs_around(kept);
    return true;
}

void CollapseMesh::merge_ends(int halfedge, const Neighbourhood& around, int kept)
{
    const Fan& lost = around[kept == origin_of(faces_, halfedge) ? 1 : 0];
    const int gone = origin_of(faces_, lost.leaving[0]);
    leaving_[gone] = kNone;
    mergedInto_[gone] = kept;
    for (const int leaving : lost.leaving)
        faces_[face_of(leaving)][leaving % 3] = kept;

    for (const int side : {halfedge, twins_[halfedge]}) {
        if (side == kNone)
            continue;
        // The face goes, and its two other neighbours meet. At most one of them is missing.
        const int fromApex = twins_[next_of(side)];
        const int toApex = twins_[previous_of(side)];
        if (fromApex != kNone)
            twins_[fromApex] = toApex;
        if (toApex != kNone)
            twins_[toApex] = fromApex;
        leaving_[apex_of(faces_, side)] = fromApex != kNone ? fromApex : next_of(toApex);
        leaving_[kept] = toApex != kNone ? toApex : next_of(fromApex);
        faces_[face_of(side)][0] = kNone;
        std::fill_n(&costs_[3 * static_cast<size_t>(face_of(side))], 3, kNever);
    }
}

bool CollapseMesh::folds_back() const
{
    const auto normal_of = [&](int face) {
        const BaseTriFace& corners = faces_[face];
        return area_normal(points_[corners[0]], points_[corners[1]], points_[corners[2]]).normalized();
    };
    for (int halfedge = 0; halfedge < static_cast<int>(twins_.size()); ++halfedge) {
        const int twin = twins_[halfedge];
        if (twin > halfedge && faces_[face_of(halfedge)][0] != kNone &&
            normal_of(face_of(halfedge)).dot(normal_of(face_of(twin))) < kFold)
            return true;
    }
    return false;
}

double CollapseMesh::volume() const
{
    double sum = 0;
    for (const BaseTriFace& corners : faces_) {
        if (corners[0] == kNone)
            continue;
        const Eigen::Vector3d a = points_[corners[0]].cast<double>();
        sum += (points_[corners[1]].cast<double>() - a).cross(points_[corners[2]].cast<double>() - a).dot(a);
    }
    return sum / 6;
}

bool CollapseMesh::may_turn(int halfedge) const
{
    const int twin = twins_[halfedge];
    if (twin == kNone || is_line(halfedge))
        return false;
    const int a = origin_of(faces_, halfedge);
    const int b = target_of(faces_, halfedge);
    const int c = apex_of(faces_, halfedge);
    const int d = apex_of(faces_, twin);
    if (c == d || has_edge(c, d) || !turn_keeps_shape(halfedge))
        return false;
    const Vector3f& pa = points_[a];
    const Vector3f& pb = points_[b];
    const Vector3f& pc = points_[c];
    const Vector3f& pd = points_[d];
    const Vector3f first = area_normal(pa, pb, pc);
    const Vector3f second = area_normal(pb, pa, pd);
    if (!(first.dot(second) >= kCreaseCosine * first.norm() * second.norm()))
        return false;
    const Vector3f normal = first + second;
    const std::array<Vector3f, 2> turned{area_normal(pd, pc, pa), area_normal(pc, pd, pb)};
    if (!(turned[0].dot(normal) > 0 && turned[1].dot(normal) > 0))
        return false;
    // The faces outside, across c-a and a-d from the first that the turn makes, and across d-b and b-c from the second.
    const std::array<std::pair<int, int>, 4> across{std::pair{previous_of(halfedge), 0}, std::pair{next_of(twin), 0},
                                                    std::pair{previous_of(twin), 1}, std::pair{next_of(halfedge), 1}};
    return std::all_of(across.begin(), across.end(), [&](const std::pair<int, int>& side) {
        const int outer = twins_[side.first];
        if (outer == kNone)
            return true;
        const BaseTriFace& corners = faces_[face_of(outer)];
        const Vector3f other = area_normal(points_[corners[0]], points_[corners[1]], points_[corners[2]]);
        const Vector3f& mine = turned[side.second];
        return mine.dot(other) >= kFold * mine.norm() * other.norm();
    });
}

bool CollapseMesh::turn_keeps_shape(int halfedge) const
{
    const int a = origin_of(faces_, halfedge);
    const int b = target_of(faces_, halfedge);
    for (const int end : {a, b}) {
        int edges = 0;
        walk_fan(twins_, leaving_[end], [&](int) { ++edges; });
        if (edges <= 3)
            return false;
    }
    const Vector3f& pa = points_[a];
    const Vector3f& pb = points_[b];
    const Vector3f& pc = points_[apex_of(faces_, halfedge)];
    const Vector3f& pd = points_[apex_of(faces_, twins_[halfedge])];
    const float thinnest = std::min(triangle_quality(pa, pb, pc), triangle_quality(pb, pa, pd));
    return std::min(triangle_quality(pd, pc, pa), triangle_quality(pc, pd, pb)) >= std::min(thinnest, kNeedleQuality);
}

int CollapseMesh::turnable_edge(int from, int to) const
{
    int found = kNone;
    walk_fan(twins_, leaving_[from], [&](int leaving) {
        if (target_of(faces_, leaving) == to && may_turn(leaving))
            found = leaving;
    });
    return found;
}

void CollapseMesh::update_costs_around(int vertex)
{
    walk_fan(twins_, leaving_[vertex], [&](int leaving) {
        update_cost(leaving);
        if (twins_[previous_of(leaving)] == kNone)
            update_cost(previous_of(leaving));
    });
}

bool CollapseMesh::try_collapse_turning(int halfedge)
{
    const int origin = origin_of(faces_, halfedge);
    const int target = target_of(faces_, halfedge);
    if (!collapse_turning(halfedge))
        return false;
    if (loops_)
        relist_loops_near({origin, target});
    return true;
}

bool CollapseMesh::collapse_turning(int halfedge)
{
    const int origin = origin_of(faces_, halfedge);
    const int target = target_of(faces_, halfedge);
    Neighbourhood around;
    std::vector<int> part;
    const auto gather = [&] {
        gather_fan(origin, around[0]);
        gather_fan(target, around[1]);
        gather_part(
            around, [](int) { return true; }, part);
    };
    gather();
    if (textured() || keeps_topology(halfedge, around))
        return try_collapse(halfedge, around, part);

    const int twin = twins_[halfedge];
    const std::array<int, 2> apexes{apex_of(faces_, halfedge), twin == kNone ? kNone : apex_of(faces_, twin)};
    std::vector<int> shared;
    for (const int neighbour : around[0].neighbours) {
        if (neighbour != target && neighbour != apexes[0] && neighbour != apexes[1] &&
            std::find(around[1].neighbours.begin(), around[1].neighbours.end(), neighbour) !=
                around[1].neighbours.end())
            shared.push_back(neighbour);
    }
    std::vector<Turn> turns;
    bool sound = true;
    std::vector<int> touched{origin, target};
    for (const int neighbour : shared) {
        int edge = turnable_edge(origin, neighbour);
        if (edge == kNone)
            edge = turnable_edge(target, neighbour);
        if (edge == kNone) {
            sound = false;
            break;
        }
        touched.insert(touched.end(), {neighbour, apex_of(faces_, edge), apex_of(faces_, twins_[edge])});
        turns.push_back(turn(edge));
    }
    if (sound) {
        gather();
        sound = keeps_topology(halfedge, around) && try_collapse(halfedge, around, part);
    }
    if (!sound) {
        for (auto done = turns.rbegin(); done != turns.rend(); ++done)
            turn_back(*done);
        costs_[halfedge] = kRefused;
        return false;
    }
    for (const int vertex : touched) {
        if (leaving_[vertex] != kNone)
            update_costs_around(vertex);
    }
    return true;
}

/// Corners of one vertex with equal texture coordinates share an entry.
void CollapseMesh::write_texture(BaseTriMesh& mesh) const
{
    std::vector<Vector2f> coordinates;
    for (const int start : leaving_) {
        if (start == kNone)
            continue;
        const auto first = static_cast<ptrdiff_t>(coordinates.size());
        walk_fan(twins_, start, [&](int corner) {
            const auto id =
                std::find(coordinates.begin() + first, coordinates.end(), uvs_[corner]) - coordinates.begin();
            if (id == static_cast<ptrdiff_t>(coordinates.size()))
                coordinates.push_back(uvs_[corner]);
            mesh.fTexIds[face_of(corner)][corner % 3] = static_cast<int>(id);
        });
    }
    mesh.uvCoords = std::move(coordinates);
}

std::vector<int> CollapseMesh::write_to(BaseTriMesh& mesh)
{
    // Frees more than the steps below need, so that they do not run out of memory half-way.
    std::vector<Quadric::Packed>().swap(quadrics_);
    std::vector<float>().swap(costs_);

    if (textured())
        write_texture(mesh);
    else if (!param_.keepTexture)
        mesh.disable_texture();
    std::vector<uint8_t> collapsed(faces_.size());
    for_each_index(faces_.size(), [&](int face) { collapsed[face] = faces_[face][0] == kNone; });
    append_cut_copies(mesh);
    mesh.faces = std::move(faces_);
    mesh.vCoords = std::move(points_);
    if (!colours_.empty())
        mesh.vColors = std::move(colours_);
    drop_faces(mesh, collapsed);
    std::vector<int> survivors = drop_unused(mesh);
    if (!copiedFrom_.empty()) {
        for (int& vertex : survivors) {
            if (vertex >= static_cast<int>(firstAdded_))
                vertex = copiedFrom_[vertex - firstAdded_];
        }
    }
    refresh_normals(mesh);
    return survivors;
}

} // namespace VelmAlgorithm
