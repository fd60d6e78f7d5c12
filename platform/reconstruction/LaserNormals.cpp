/*
 * Gives laser points normals in two passes. The first thins all placed frames into one common
 * cloud and fits a plane around each thinned point; the second lets every usable point take the
 * plane of its nearest thinned point, turned into its own frame. The fit must be complete before
 * the second pass, because a single frame's lines do not determine a surface.
 */
#include "platform/reconstruction/LaserNormals.h"

#include "platform/data/Parallel.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/PlaneFit.h"
#include "platform/reconstruction/inner/Sources.h"

namespace VelmAlgorithm {

namespace {

/// Of the thinned points: enough to reach the laser lines to both sides.
constexpr int kNeighbours = 24;

/// One point a cell, so that the neighbours of a point on a dense line are not all on that line.
std::vector<Eigen::Vector3f> thinned_points(const Sources& frames, float cellSize)
{
    SurfelGrid grid(cellSize);
    for (const Source& frame : frames) {
        grid.add(frame.cloud->vCoords.size(), [&](std::size_t i, Surfels& samples) {
            if (is_usable(frame, i))
                samples.push_back({frame.placement.apply(frame.cloud->vCoords[i]), Eigen::Vector3f::UnitZ(), 1});
        });
    }
    return positions_of(grid.surfels());
}

} // namespace

int get_laser_normal(const std::vector<Cloud*>& frames, const std::vector<RigidMatrix>& poses, float pointDistance,
                     const RigidMatrix& /*leftCamera*/, const RigidMatrix& /*rightCamera*/, BoundingBox& box,
                     bool /*isRegistration*/, const Eigen::Vector3f& /*viewOffset*/, bool /*orient*/, float /*quality*/,
                     int /*rounds*/)
{
    return attempt([&] {
        // isnormal() also turns away infinity and subnormal distances, which would make no usable
        // cell size.
        require(pointDistance > 0 && std::isnormal(pointDistance), kIllegalInput);
        const PointIndex index(thinned_points(frame_sources({frames.begin(), frames.end()}, poses), pointDistance));
        std::vector<Eigen::Vector3f> planes(index.points().size());
        for_each_index(planes.size(), [&](int i) {
            planes[i] = fitted_normal(index.points(), index.nearest(index.points()[i], kNeighbours));
        });

        // Clouds and box are written only from here on, so input refused above leaves them as they
        // were.
        box = {};
        for (std::size_t f = 0; f < frames.size(); ++f) {
            if (!frames[f])
                continue;
            Cloud& cloud = *frames[f];
            const Source frame{&cloud, poses[f]};
            const RigidMatrix toFrame = poses[f].inverse();
            // Points that are skipped below keep this zero normal, and vNrvs stays parallel to
            // vCoords.
            cloud.vNrvs.assign(cloud.vCoords.size(), Eigen::Vector3f::Zero());
            cloud.vNrvEnabled = true;
            for_each_index(cloud.vCoords.size(), [&](int i) {
                if (!is_usable(frame, i))
                    return;
                const PointIndex::Neighbours cell = index.nearest(poses[f].apply(cloud.vCoords[i]), 1);
                if (cell.count > 0) {
                    const Eigen::Vector3f normal = toFrame.rotate(planes[cell.indices[0]]);
                    // The frame's origin is at zero, so the coordinates are also the direction
                    // from the origin to the point. For a point (0, 0, 500) and a normal (0, 0, 1)
                    // the product is 500, so the normal becomes (0, 0, -1) and faces the origin.
                    cloud.vNrvs[i] = normal.dot(cloud.vCoords[i]) > 0 ? Eigen::Vector3f(-normal) : normal;
                }
            });
            // Kept apart from the body above, where each call writes only its own normal, because
            // all points extend the one box.
            for (std::size_t i = 0; i < cloud.vCoords.size(); ++i) {
                if (is_usable(frame, i))
                    box.extend(poses[f].apply(cloud.vCoords[i]));
            }
        }
    });
}

} // namespace VelmAlgorithm
