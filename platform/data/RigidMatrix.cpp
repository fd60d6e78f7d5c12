/*
 * Inverts, chains and tests rigid motions in double precision, and converts a rotation to and from
 * a vector along its axis.
 */
#include "platform/data/RigidMatrix.h"

#include <Eigen/Geometry>

namespace VelmAlgorithm {

RigidMatrix RigidMatrix::inverse() const
{
    // Solving q = R * p + t for p gives R^T * q - R^T * t.
    return {rotation.transpose(), -(rotation.transpose() * translation)};
}

RigidMatrix RigidMatrix::operator*(const RigidMatrix& first) const
{
    return {rotation * first.rotation, apply(first.translation)};
}

Eigen::Matrix4d RigidMatrix::matrix() const
{
    Eigen::Matrix4d whole;
    whole << rotation, translation, Eigen::RowVector4d::UnitW();
    return whole;
}

bool RigidMatrix::is_finite() const
{
    return rotation.allFinite() && translation.allFinite();
}

bool RigidMatrix::is_identity() const
{
    // The comparison is exact, so a motion times its inverse may fail it through rounding.
    return rotation == Eigen::Matrix3d::Identity() && translation == Eigen::Vector3d::Zero();
}

void rodrigures(const Eigen::Vector3d& axis, Eigen::Matrix3d& rotation)
{
    const double angle = axis.norm();
    // A zero vector has no direction, and dividing by its length would give NaN.
    rotation = angle > 0.0 ? Eigen::AngleAxisd(angle, axis / angle).toRotationMatrix() : Eigen::Matrix3d::Identity();
}

void rodrigures(const Eigen::Matrix3d& rotation, Eigen::Vector3d& axis)
{
    const Eigen::AngleAxisd turn(rotation);
    axis = turn.angle() * turn.axis();
}

} // namespace VelmAlgorithm
