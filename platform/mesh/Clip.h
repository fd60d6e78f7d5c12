#pragma once

#include <Eigen/Core>

#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

namespace ClipClosedSurfaceHelpper {
struct Edge {
    int from = 0;
    int to = 0;
};
} // namespace ClipClosedSurfaceHelpper

/// Cuts a mesh by a plane and keeps the side that the normal points to.
class ClipClosedSurface {
public:
    /// Replaces `output`, which may be `input`, by what is left of the mesh: manifold, in the old order, and empty when
    /// nothing lies on the kept side. Triangles that cross the plane are split, with their colours and texture
    /// coordinates. `normal` may have any length but 0.
    ///
    /// With `close` the cut is capped, rings within rings included, so a closed mesh stays closed. Where a hole of the
    /// mesh crosses the plane, the cap bridges the gap with a straight edge. A cap adds no vertices: it takes its
    /// colours from the rim, and on a textured mesh each of its faces shows the texel of its nearest corner.
    ///
    /// The last four parameters are carried. Returns 0; or, with `output` unchanged, 2 (illegal input) or 7 (not enough
    /// memory).
    int RequestData(const BaseTriMesh& input, BaseTriMesh& output, const Eigen::Vector3d& normal,
                    const Eigen::Vector3d& point, bool close, bool outlineOnly = false,
                    const std::vector<ClipClosedSurfaceHelpper::Edge>& outline = {}, bool paintCap = false,
                    const Eigen::Vector3d& capColor = Eigen::Vector3d::Zero()) const;

    /// Vertices this near, in millimetres, count as lying in the plane; so do those that single precision cannot tell
    /// from it.
    double tolerance = 1.0000000002e-9;
};

} // namespace VelmAlgorithm
