#pragma once

#include "platform/data/BaseTriMesh.h"

namespace VelmAlgorithm {

/// How far a place is enclosed by a surface that may have gaps: 1 inside, 0 outside, and passing smoothly through 1/2
/// across a gap (Barill, Dickson, Schmidt, Levin and Jacobson, "Fast winding numbers for soups and clouds", 2018).
/// Any number of threads may ask.
class WindingNumber {
public:
    /// Details smaller than `resolution` millimetres are blurred.
    WindingNumber(const BaseTriMesh& mesh, float resolution);

    float operator()(const Eigen::Vector3f& place) const;

private:
    /// The faces in a cube of an octree, seen from afar as one dipole.
    struct Cluster {
        std::uint64_t key = 0;
        Eigen::Vector3f centre = Eigen::Vector3f::Zero();
        Eigen::Vector3f vectorArea = Eigen::Vector3f::Zero();
        float area = 0;
        float radius = 0;
        int firstChild = 0;
        int endChild = 0;

        void absorb(const Eigen::Vector3f& partCentre, const Eigen::Vector3f& partVectorArea, float partArea);
    };
    using Level = std::vector<Cluster>;

    static Level parentsOf(const Level& children);
    float solidAngle(const Eigen::Vector3f& place, std::size_t level, const Cluster& cluster) const;

    float blur_;
    std::vector<Level> levels_; ///< From the smallest cubes up to a single one.
};

} // namespace VelmAlgorithm
