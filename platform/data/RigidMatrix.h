#pragma once

#include <Eigen/Core>

namespace VelmAlgorithm {

/// The motion p -> rotation * p + translation, in millimetres. The default is the identity.
class RigidMatrix {
public:
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();

    RigidMatrix() = default;
    RigidMatrix(const Eigen::Matrix3d& r, const Eigen::Vector3d& t) : rotation(r), translation(t) {}

    /// Takes `rotation` to be one, and transposes it.
    RigidMatrix inverse() const;

    /// The motion that is `first`, then this.
    RigidMatrix operator*(const RigidMatrix& first) const;

    /// Moves a point. Single precision is widened for the computation.
    Eigen::Vector3d apply(const Eigen::Vector3d& point) const { return rotation * point + translation; }
    Eigen::Vector3f apply(const Eigen::Vector3f& point) const
    {
        return apply(Eigen::Vector3d(point.cast<double>())).cast<float>();
    }

    /// Turns a direction.
    Eigen::Vector3d rotate(const Eigen::Vector3d& direction) const { return rotation * direction; }
    Eigen::Vector3f rotate(const Eigen::Vector3f& direction) const
    {
        return (rotation * direction.cast<double>()).cast<float>();
    }

    /// In homogeneous coordinates.
    Eigen::Matrix4d matrix() const;

    bool is_finite() const;
    bool is_identity() const;
};

/// The rotation about `axis` by its length in radians (Rodrigues' formula), and back.
void rodrigures(const Eigen::Vector3d& axis, Eigen::Matrix3d& rotation);
void rodrigures(const Eigen::Matrix3d& rotation, Eigen::Vector3d& axis);

} // namespace VelmAlgorithm
