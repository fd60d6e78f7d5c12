#pragma once

#include <Eigen/Core>

#include <cstdint>

namespace VelmAlgorithm {

/// A round marker stuck on the object, as projects and marker files hold it.
struct MarkerPtCloud {
    /// The bit of `markerFlag` that keeps a marker out of meshing.
    static constexpr std::uint8_t kExcludedFlag = 1;

    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    double radius = 0.0; ///< Millimetres.
    int id = -1;
    std::uint8_t markerFlag = 0;

    bool is_excluded() const { return (markerFlag & kExcludedFlag) != 0; }
};

/// A marker as one scan saw it, and as the meshing engine takes it.
struct RefPtsData {
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    int corrId = 0; ///< The same marker has the same id in every scan.
    float weight = 1.0F;
    float radius = 0.0F; ///< Millimetres.
};

} // namespace VelmAlgorithm
