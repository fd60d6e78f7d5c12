#pragma once

#include <Eigen/LU>

#include <algorithm>
#include <array>

namespace VelmAlgorithm {

/// A weighted sum of squared distances to planes: x'Ax + 2b'x + c, where x is an offset from an origin that the owner
/// knows. With a vertex as that origin the terms stay small, so single precision is enough to store them.
struct Quadric {
    using Packed = std::array<float, 11>;

    Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
    double c = 0;
    double area = 0; ///< Of the surface that it stands for.

    Quadric() = default;

    explicit Quadric(const Packed& p) : a(symmetric(p)), b(p[6], p[7], p[8]), c(p[9]), area(p[10]) {}

    Packed packed() const
    {
        const auto f = [](double value) { return static_cast<float>(value); };
        return {f(a(0, 0)), f(a(0, 1)), f(a(0, 2)), f(a(1, 1)), f(a(1, 2)), f(a(2, 2)),
                f(b[0]),    f(b[1]),    f(b[2]),    f(c),       f(area)};
    }

    /// Adds a plane through the origin.
    void add_plane(const Eigen::Vector3d& unitNormal, double weight)
    {
        a += weight * unitNormal * unitNormal.transpose();
    }

    [[gnu::always_inline]] Quadric& operator+=(const Quadric& other)
    {
        a += other.a;
        b += other.b;
        c += other.c;
        area += other.area;
        return *this;
    }

    double operator()(const Eigen::Vector3d& x) const { return x.dot(a * x + 2 * b) + c; }

    /// The same function, with `origin` as its origin. Inline even where the compiler would rather call it: the cost of
    /// every collapse asks for it.
    [[gnu::always_inline]] Quadric seen_from(const Eigen::Vector3d& origin) const
    {
        Quadric moved = *this;
        moved.c = (*this)(origin);
        moved.b += a * origin;
        return moved;
    }

    /// The minimum. In directions in which the function hardly changes, as along a plane or a crease, it stays at
    /// `near`.
    Eigen::Vector3d minimum(const Eigen::Vector3d& near) const
    {
        const double trace = a.trace();
        if (!(trace > 0))
            return near;
        const Eigen::Matrix3d stiffened = a / trace + kAnchor * Eigen::Matrix3d::Identity();
        return near - stiffened.inverse() * ((a * near + b) / trace);
    }

    /// The share of the way from the origin to `end`, 0 to 1, at which the function is smallest.
    double minimum_towards(const Eigen::Vector3d& end) const
    {
        const double anchor = kAnchor * a.trace() * end.squaredNorm();
        const double curvature = end.dot(a * end) + anchor;
        return curvature > 0 ? std::clamp((anchor / 2 - b.dot(end)) / curvature, 0.0, 1.0) : 0.5;
    }

private:
    /// Element by element, which the compiler inlines, as it does not a comma initialiser: the cost of every collapse
    /// unpacks two quadrics.
    static Eigen::Matrix3d symmetric(const Packed& p)
    {
        Eigen::Matrix3d m;
        m(0, 0) = p[0];
        m(0, 1) = m(1, 0) = p[1];
        m(0, 2) = m(2, 0) = p[2];
        m(1, 1) = p[3];
        m(1, 2) = m(2, 1) = p[4];
        m(2, 2) = p[5];
        return m;
    }

    /// Of the trace. Enough above the rounding of the packed floats to keep the weak directions of a crease from
    /// drifting, and so little that a corner or a crease still draws the point to itself.
    static constexpr double kAnchor = 1e-6;
};

} // namespace VelmAlgorithm
