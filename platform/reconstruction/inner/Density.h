#pragma once

#include <cmath>
#include <vector>

namespace VelmAlgorithm {

class PointIndex;

/// How closely points lie on the surface they sample, measured by the disc that holds a point's nearest neighbours.
class Density {
public:
    explicit Density(const PointIndex& index);

    /// Millimetres; 0 for a point that lies far from all others, or has too few.
    float radius(std::size_t point) const { return radii_[point]; }
    float medianRadius() const { return medianRadius_; }

    /// The square millimetres that a point stands for.
    float area(std::size_t point) const { return kAreaPerSquaredRadius * radii_[point] * radii_[point]; }

    double totalArea() const;

    /// The pitch, in millimetres, of a square grid as dense as the points typically are.
    float spacing() const { return std::sqrt(kAreaPerSquaredRadius) * medianRadius_; }

private:
    static constexpr int kNeighbours = 8;
    static constexpr float kAreaPerSquaredRadius = 3.14159265F / kNeighbours;

    std::vector<float> radii_;
    float medianRadius_ = 0;
};

} // namespace VelmAlgorithm
