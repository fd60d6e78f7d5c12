#pragma once

#include <cmath>
#include <vector>

namespace VelmAlgorithm {

class PointIndex;

/// How closely points lie on the surface they sample, measured by the disc that holds a point's nearest neighbours.
/// Scans of one job may be ten times as dense as each other, so a point is judged beside its own neighbours, and
/// beside its own scan: where a scan meets the surface at a grazing angle it leaves strips and islands of a few points,
/// millimetres apart, which are each other's neighbours.
class Density {
public:
    /// `scanSpacings` holds, for each point, how far apart the points of its scan typically lie, or 0 where no scan
    /// says; it may be empty.
    explicit Density(const PointIndex& index, const std::vector<float>& scanSpacings = {});

    /// Millimetres; 0 for a point that lies far from all others, or has too few. A point of a small cluster has that of
    /// the cluster's density, whatever data lies beyond it.
    float radius(std::size_t point) const { return radii_[point]; }
    float medianRadius() const { return medianRadius_; }

    /// Millimetres: the radius that is usual among the point's neighbours, and no more than its scan gives. It is what
    /// `radius` is measured against.
    float usualRadius(std::size_t point) const { return usualRadii_[point]; }
    /// The pitch of a square grid as dense as the points usually are around the point.
    float usualSpacing(std::size_t point) const { return std::sqrt(kAreaPerSquaredRadius) * usualRadii_[point]; }

    /// The square millimetres that a point stands for.
    float area(std::size_t point) const { return kAreaPerSquaredRadius * radii_[point] * radii_[point]; }

    double totalArea() const;

    /// The pitch, in millimetres, of a square grid as dense as the points typically are.
    float spacing() const { return std::sqrt(kAreaPerSquaredRadius) * medianRadius_; }

    /// The same where the points lie densest, as a tenth of them do at least.
    float denseSpacing() const { return std::sqrt(kAreaPerSquaredRadius) * denseRadius_; }

private:
    static constexpr int kNeighbours = 8;
    static constexpr float kAreaPerSquaredRadius = 3.14159265F / kNeighbours;

    std::vector<float> radii_;
    std::vector<float> usualRadii_;
    float medianRadius_ = 0;
    float denseRadius_ = 0;
};

} // namespace VelmAlgorithm
