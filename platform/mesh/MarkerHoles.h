#pragma once

// The spots where markers were stuck on the object. A marker is a centre, an outward normal and a radius in
// millimetres, in three lists of one length. The functions return 0, 2 (illegal input) or 7 (not enough memory).

#include <Eigen/Core>

#include <functional>
#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

/// The first two fields act; the others are carried.
struct MarkerPostParam {
    float defaultRadius = 5.0F; ///< Millimetres, for a marker whose own radius is not positive.
    float reach = 2.0F;         ///< A marker's hole lies within this many radii of its centre.
    float pointDistance = 0.5F;
    float maxAngle = 90.0F;
    float minPartArea = 25.0F;
    float confidentQuality = 100000.0F;
};

/// Deletes the faces whose centres lie within a marker's radius plus `margin` millimetres, and no further above or
/// below its plane than `depthRatio` of that. With `spareFarSide`, faces that look away from the marker's normal stay,
/// as on the back of a thin wall. A mesh without faces loses its points by the same rule. `normals` may be empty.
int remove_marker_mesh(BaseTriMesh& mesh, const std::vector<Eigen::Vector3f>& centres,
                       const std::vector<Eigen::Vector3f>& normals, const std::vector<float>& radii, bool spareFarSide,
                       double margin, float depthRatio);

/// Whether a hole with these rim points is the one that a marker left: the whole rim lies within `reach` millimetres of
/// the marker's centre, give or take two rim edges.
bool is_marker_hole(const std::vector<Eigen::Vector3f>& rim, const Eigen::Vector3f& centre, float reach);

/// Fills the holes that the markers left, and no others. `filledCentres` receives the centres of the markers that had
/// one. `progress` may be empty.
int auto_marker_post_process(BaseTriMesh& mesh, const std::vector<Eigen::Vector3f>& centres,
                             const std::vector<Eigen::Vector3f>& normals, const std::vector<float>& radii,
                             std::vector<Eigen::Vector3f>& filledCentres, const MarkerPostParam& param,
                             const std::function<int(int)>& progress = {});

} // namespace VelmAlgorithm
