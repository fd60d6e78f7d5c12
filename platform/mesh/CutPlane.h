#pragma once

#include <Eigen/Core>

namespace VelmAlgorithm {

class Cloud;
class RigidMatrix;

/// The frame of the plane through `centre`: `toPlane` takes the plane to z = 0, its centre to the origin, `normal` to
/// +Z and `right` as near to +X as it can. Neither direction needs to be of unit length; a `right` that is zero or
/// parallel to the normal is replaced by the coordinate axis that lies flattest in the plane.
///
/// The other outputs are the rectangle that the cloud covers when seen along the normal: its middle, as a point of the
/// plane in the cloud's coordinates, and its sides along the plane's x and y in millimetres.
///
/// Returns 0; or, with the outputs unchanged, 2 (a zero normal, a value that is not finite) or 13 (no points).
int get_mesh_cut_plane_info(const Cloud& cloud, const Eigen::Vector3f& centre, const Eigen::Vector3f& normal,
                            const Eigen::Vector3f& right, Eigen::Vector3f& middle, float& width, float& height,
                            RigidMatrix& toPlane);

} // namespace VelmAlgorithm
