/*
 * Builds an orthonormal frame for a plane from a normal and a rough right direction, then measures
 * the rectangle that a cloud covers when projected onto it.
 */
#include "platform/mesh/CutPlane.h"

#include "platform/data/Cloud.h"
#include "platform/data/Result.h"
#include "platform/data/RigidMatrix.h"

#include <Eigen/Geometry>

namespace VelmAlgorithm {
namespace {

/// The rows are the plane's x, y and z axes.
Eigen::Matrix3d planeAxes(const Eigen::Vector3d& normal, const Eigen::Vector3d& right)
{
    constexpr double kParallelSine = 1e-5;
    const Eigen::Vector3d z = normal.normalized();
    Eigen::Vector3d y = z.cross(right);
    // The cross product's length is that of `right` times the sine of the angle between them, so
    // the test holds at any scale and also catches a zero `right`, where both sides are 0.
    if (y.norm() <= kParallelSine * right.norm()) {
        Eigen::Index flattest = 0;
        // The smallest component of z marks the axis farthest from parallel: z = (0, 0.6, 0.8)
        // picks X, which gives y = (0, 0.8, -0.6) and an x axis of (1, 0, 0).
        z.cwiseAbs().minCoeff(&flattest);
        y = z.cross(Eigen::Vector3d::Unit(flattest));
    }
    y.normalize();

    Eigen::Matrix3d axes;
    axes << y.cross(z).transpose(), y.transpose(), z.transpose();
    return axes;
}

} // namespace

int get_mesh_cut_plane_info(const Cloud& cloud, const Eigen::Vector3f& centre, const Eigen::Vector3f& normal,
                            const Eigen::Vector3f& right, Eigen::Vector3f& middle, float& width, float& height,
                            RigidMatrix& toPlane)
{
    if (!centre.allFinite() || !normal.allFinite() || !right.allFinite() || normal.isZero(0.0F))
        return kIllegalInput;
    if (cloud.vCoords.empty())
        return kEmptyData;

    const Eigen::Vector3d origin = centre.cast<double>();
    const Eigen::Matrix3d axes = planeAxes(normal.cast<double>(), right.cast<double>());
    Eigen::AlignedBox2d covered;
    for (const Eigen::Vector3f& point : cloud.vCoords)
        covered.extend(axes.topRows<2>() * (point.cast<double>() - origin));

    // The box is relative to `origin`; the transposed axes turn its centre back into a point in
    // space.
    middle = (origin + axes.topRows<2>().transpose() * covered.center()).cast<float>();
    width = static_cast<float>(covered.sizes().x());
    height = static_cast<float>(covered.sizes().y());
    toPlane = RigidMatrix(axes, -(axes * origin));
    return kSuccess;
}

} // namespace VelmAlgorithm
