/*
 * Keeps the placed points and unit normals of frames that come without faces but with normals, and
 * answers two questions about them. Frames go in first, each as its own list beside a flag for
 * whether its normals were fitted. One query gathers the points that a caller wants into an index,
 * which then gives the normal at a coincident place. The other compares each frame with the points
 * that a mesh holds, and returns those it lacks as surfels turned to the mesh's side.
 */
#include "platform/reconstruction/inner/GivenNormals.h"

#include "platform/data/Parallel.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace VelmAlgorithm {

namespace {

/// Two places are one point when they lie this close, relative to their distance from the origin: a mesh written from
/// a frame's points holds them rounded once more.
constexpr float kCoincident = 1e-5F;

// Zero is a valid index, so the largest 32-bit value marks a point without a match.
constexpr std::uint32_t kNotHeld = ~std::uint32_t{0};

} // namespace

void GivenNormals::add(const Sources& frames)
{
    for (const Source& frame : frames) {
        const Cloud& cloud = *frame.cloud;
        if (frame.hasFaces() || !(cloud.has_normals() || frame.oriented))
            continue;
        const UsablePoints isUsable(frame);
        auto points = std::make_shared<std::vector<Point>>(
            collect_by_index<Point>(cloud.vCoords.size(), [&](int i, std::vector<Point>& found) {
                // Normals from `oriented` take precedence over the cloud's own.
                const Eigen::Vector3f& normal = frame.oriented ? (*frame.oriented)[i] : cloud.vNrvs[i];
                // The test drops normals whose squared length is zero, subnormal, infinite or NaN,
                // so the division in normalized() is sound.
                if (isUsable(i) && std::isnormal(normal.squaredNorm()))
                    found.push_back({frame.placement.apply(cloud.vCoords[i]),
                                     frame.placement.rotate(Eigen::Vector3f(normal.normalized()))});
            }));
        // A frame without usable points enters neither list, which keeps points_ and areFitted_ in
        // step by index.
        if (!points->empty()) {
            points_.push_back(std::move(points));
            areFitted_.push_back(normals_fitted(cloud) ? 1 : 0);
        }
    }
}

GivenNormals::Near GivenNormals::near(const std::function<bool(const Eigen::Vector3f&)>& isWanted) const
{
    std::vector<Eigen::Vector3f> places;
    std::vector<Given> normals;
    for (std::size_t frame = 0; frame < points_.size(); ++frame) {
        const std::vector<Point>& points = *points_[frame];
        const std::vector<Point> wanted = collect_by_index<Point>(points.size(), [&](int i, std::vector<Point>& found) {
            if (isWanted(points[i].place))
                found.push_back(points[i]);
        });
        // Places and normals grow together, so an index found among the places also picks the
        // normal.
        for (const Point& point : wanted) {
            places.push_back(point.place);
            normals.push_back({point.normal, areFitted_[frame] != 0});
        }
    }
    return {std::move(places), std::move(normals)};
}

// `heldNormals` must run parallel to the points of `held`, as the indices found there are used on
// it.
Surfels GivenNormals::apartFrom(const PointIndex& held, const std::vector<Eigen::Vector3f>& heldNormals) const
{
    Surfels apart;
    for (const auto& points : points_) {
        std::vector<std::uint32_t> same(points->size(), kNotHeld);
        for_each_index(points->size(), [&](int i) {
            const Eigen::Vector3f& place = (*points)[i].place;
            // The 1 keeps the reach above zero at the origin; a largest coordinate of 999 gives a
            // reach of 0.01.
            const PointIndex::Neighbours found =
                held.nearest(place, 1, kCoincident * (1 + place.lpNorm<Eigen::Infinity>()));
            if (found.count > 0)
                same[i] = found.indices[0];
        });
        const auto apartCount = static_cast<std::size_t>(std::count(same.begin(), same.end(), kNotHeld));
        // A frame contributes only if fewer than half of its points are apart: of 100, 49 go on
        // and 50 do not. This also ensures that the index below has held points to find.
        if (apartCount == 0 || 2 * apartCount >= points->size())
            continue;
        // Files may store normals turned towards the inside, and not alike all over: each point takes the side of the
        // mesh at the nearest point of its frame that the mesh holds.
        std::vector<Eigen::Vector3f> places;
        std::vector<Eigen::Vector3f> sides;
        for (std::size_t i = 0; i < same.size(); ++i) {
            if (same[i] != kNotHeld) {
                places.push_back((*points)[i].place);
                sides.push_back(heldNormals[same[i]]);
            }
        }
        const PointIndex index(std::move(places));
        const Surfels found = collect_by_index<Surfel>(points->size(), [&](int i, Surfels& kept) {
            if (same[i] != kNotHeld)
                return;
            const Point& point = (*points)[i];
            const PointIndex::Neighbours nearest = index.nearest(point.place, 1);
            // Only a normal that points against its neighbour's side is flipped; a perpendicular
            // one stays as it is.
            const bool isAway = nearest.count > 0 && point.normal.dot(sides[nearest.indices[0]]) < 0;
            kept.push_back({point.place, isAway ? Eigen::Vector3f(-point.normal) : point.normal, 1.0F});
        });
        apart.insert(apart.end(), found.begin(), found.end());
    }
    return apart;
}

GivenNormals::Near::Near(std::vector<Eigen::Vector3f> places, std::vector<Given> normals)
    : index_(std::move(places)), normals_(std::move(normals))
{
}

std::optional<GivenNormals::Given> GivenNormals::Near::at(const Eigen::Vector3f& place) const
{
    // The same tolerance as in apartFrom(); beyond it there is no answer, rather than the normal
    // of a merely close point.
    const float reach = kCoincident * (1 + place.lpNorm<Eigen::Infinity>());
    const PointIndex::Neighbours found = index_.nearest(place, 1, reach);
    if (found.count == 0)
        return std::nullopt;
    return normals_[found.indices[0]];
}

} // namespace VelmAlgorithm
