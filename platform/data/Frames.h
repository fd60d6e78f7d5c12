#pragma once

// The records in which the project manager delivers a project's frames. Any shared member may be missing. Points are
// in the scanner's coordinates, and `rt` takes them to the project's.

#include "platform/data/ScanImages.h"

#include <memory>

/// The photograph of a frame.
struct RealTexData {
    static constexpr char kCompressed = '1';

    int width = 0;
    int height = 0;
    char compressed = '0';                      ///< kCompressed when `compressedBytes` counts, and not `pixels`.
    std::vector<unsigned char> pixels;          ///< Row after row, top first; blue, green, red.
    std::vector<unsigned char> compressedBytes; ///< A PNG, JPEG or BMP file.
};

namespace ProjParser {

struct Frame {
    virtual ~Frame() = default;

    std::shared_ptr<VelmAlgorithm::RigidMatrix> rt;
    std::shared_ptr<RealTexData> tex;
};

/// A frame of a hand-held scan.
struct HandleFrameInfoV3 : virtual Frame {};

/// What is known of a depth image without reading it.
struct DepthInfo {
    int width = 0;
    int height = 0;
};

/// A hand-held frame with its points, or with depths in their place.
struct HandleFrameInfoV4 : HandleFrameInfoV3 {
    std::shared_ptr<VelmAlgorithm::Cloud> cloud;
    std::shared_ptr<DepthInfo> depthInfo;
    std::shared_ptr<VelmAlgorithm::DepthImage> depthImage;
};

/// A frame of an infrared speckle scan.
struct InfraredFrameInfoV2 : virtual Frame {
    std::shared_ptr<VelmAlgorithm::CloudWithWeight> speckleCloudWithWeight;
};

/// A frame of a laser scan.
struct KMLaserFrameInfoV2 : virtual Frame {
    std::shared_ptr<VelmAlgorithm::Cloud> cloud;
    float pointDistance = 0.0F; ///< Millimetres.
    int marker = 0;             ///< Only passed on to get_laser_normal().
};

} // namespace ProjParser
