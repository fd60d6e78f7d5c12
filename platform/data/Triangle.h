#pragma once

#include <Eigen/Geometry>

#include <vector>

namespace VelmAlgorithm {

/// The normal of a triangle, twice as long as its area.
template <typename Vector>
Vector area_normal(const Vector& a, const Vector& b, const Vector& c)
{
    return (b - a).cross(c - a);
}

/// The length of a closed polygon.
inline double polygon_perimeter(const std::vector<Eigen::Vector3f>& corners)
{
    double length = 0;
    for (size_t i = 0; i < corners.size(); ++i)
        length += (corners[(i + 1) % corners.size()] - corners[i]).norm();
    return length;
}

template <typename Vector>
typename Vector::Scalar squared_edge_sum(const Vector& a, const Vector& b, const Vector& c)
{
    return (b - a).squaredNorm() + (c - b).squaredNorm() + (a - c).squaredNorm();
}

/// 1 for an equilateral triangle, 0 for a line or a point.
template <typename Vector>
typename Vector::Scalar triangle_quality(const Vector& a, const Vector& b, const Vector& c)
{
    using Scalar = typename Vector::Scalar;
    constexpr auto kTwiceRootOfThree = static_cast<Scalar>(3.4641016151377544);
    const Scalar edges = squared_edge_sum(a, b, c);
    return edges > 0 ? kTwiceRootOfThree * area_normal(a, b, c).norm() / edges : Scalar(0);
}

} // namespace VelmAlgorithm
