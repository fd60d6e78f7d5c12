#include "platform/reconstruction/inner/GivenNormals.h"

#include "platform/data/Parallel.h"

#include <Eigen/Geometry>

#include <cmath>

namespace VelmAlgorithm {

namespace {

/// Two places are one point when they lie this close, relative to their distance from the origin: a mesh written from
/// a frame's points holds them rounded once more.
constexpr float kCoincident = 1e-5F;

} // namespace

void GivenNormals::add(const Sources& frames)
{
    for (const Source& frame : frames) {
        const Cloud& cloud = *frame.cloud;
        if (frame.hasFaces() || !cloud.has_normals())
            continue;
        const UsablePoints isUsable(frame);
        auto points = std::make_shared<std::vector<Point>>(
            collect_by_index<Point>(cloud.vCoords.size(), [&](int i, std::vector<Point>& found) {
                const Eigen::Vector3f& normal = cloud.vNrvs[i];
                if (isUsable(i) && std::isnormal(normal.squaredNorm()))
                    found.push_back({frame.placement.apply(cloud.vCoords[i]),
                                     frame.placement.rotate(Eigen::Vector3f(normal.normalized()))});
            }));
        if (!points->empty())
            points_.push_back(std::move(points));
    }
}

GivenNormals::Near GivenNormals::near(const std::function<bool(const Eigen::Vector3f&)>& isWanted) const
{
    std::vector<Eigen::Vector3f> places;
    std::vector<Eigen::Vector3f> normals;
    for (const auto& points : points_) {
        const std::vector<Point> wanted =
            collect_by_index<Point>(points->size(), [&](int i, std::vector<Point>& found) {
                if (isWanted((*points)[i].place))
                    found.push_back((*points)[i]);
            });
        for (const Point& point : wanted) {
            places.push_back(point.place);
            normals.push_back(point.normal);
        }
    }
    return {std::move(places), std::move(normals)};
}

GivenNormals::Near::Near(std::vector<Eigen::Vector3f> places, std::vector<Eigen::Vector3f> normals)
    : index_(std::move(places)), normals_(std::move(normals))
{
}

std::optional<Eigen::Vector3f> GivenNormals::Near::at(const Eigen::Vector3f& place) const
{
    const float reach = kCoincident * (1 + place.lpNorm<Eigen::Infinity>());
    const PointIndex::Neighbours found = index_.nearest(place, 1, reach);
    if (found.count == 0)
        return std::nullopt;
    return normals_[found.indices[0]];
}

} // namespace VelmAlgorithm
