#pragma once

#include <Eigen/Core>

#include <limits>

namespace VelmAlgorithm {

/// An axis-aligned box. The default is the empty box, which any point extends.
struct BoundingBox {
    Eigen::Vector3f min = Eigen::Vector3f::Constant(std::numeric_limits<float>::max());
    Eigen::Vector3f max = Eigen::Vector3f::Constant(-std::numeric_limits<float>::max());

    void extend(const Eigen::Vector3f& point)
    {
        min = min.cwiseMin(point);
        max = max.cwiseMax(point);
    }

    void extend(const BoundingBox& other)
    {
        min = min.cwiseMin(other.min);
        max = max.cwiseMax(other.max);
    }

    bool empty() const { return (min.array() > max.array()).any(); }

    /// Zeros for the empty box.
    Eigen::Vector3f size() const { return empty() ? Eigen::Vector3f::Zero() : Eigen::Vector3f(max - min); }
};

} // namespace VelmAlgorithm
