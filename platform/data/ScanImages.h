#pragma once

// What a depth camera delivers, in its three forms.

#include "platform/data/Cloud.h"
#include "platform/data/Markers.h"

namespace VelmAlgorithm {

/// Depths along the camera's axis, row by row.
class DepthImage : public BaseData {
public:
    static constexpr int kType = 5;

    int width = 0;
    int height = 0;
    std::vector<float> depths; ///< Millimetres; 0 where nothing was measured.
    bool flagEnabled = false;
    std::vector<std::uint8_t> flags; ///< One a pixel; kDeletedFlag drops it.
    std::map<std::string, BaseTypeAttribute> attributes;
    std::map<std::string, Property> properties;

    DepthImage() { type = kType; }
    int get_type() const override { return kType; }
};

/// Points that know the pixel they came from. A weight of 0 marks a pixel without a measurement.
class PointImage : public CloudWithWeight {
public:
    static constexpr int kType = 6;

    int width = 0;
    int height = 0;
    std::vector<int> pointOfPixel; ///< Row by row: the index of a pixel's point, or -1.
    RigidMatrix pose;

    PointImage() { type = kType; }
    int get_type() const override { return kType; }

    /// No points, on a grid of this size. A negative size counts as 0.
    void ini(int columns, int rows);
};

/// Points with their places on the sensor, finer than a pixel, and the markers seen with them.
class RangeImage : public Cloud {
public:
    static constexpr int kType = 4;
    using UVCoord = Eigen::Vector2f;

    int width = 0;
    int height = 0;
    std::vector<UVCoord> vUVs;
    std::vector<RefPtsData> refPts;
    RigidMatrix pose;

    RangeImage() { type = kType; }
    int get_type() const override { return kType; }
};

} // namespace VelmAlgorithm
