#pragma once

#include "platform/data/ScanImages.h"

namespace VelmSpeckleFusion {

/// Makes `points` the depth image seen through a pinhole camera: one point a pixel, row by row, in the camera's
/// coordinates. A pixel without a depth gives the point (0, 0, 0) with weight 0; the others have weight 1.
///
/// \param intrinsics cx, cy, fx, fy in pixels of the sensor.
/// \param sensorSize Columns and rows of the sensor, which the depth image covers with fewer or as many pixels.
/// \param imageSize Columns and rows of the depth image.
/// \param cameraOffset Carried.
/// \return 0; 2 when the sizes do not fit the depths or a focal length is not positive; 7 when memory runs out.
///         `points` is empty after a failure.
int depthImage_generate_pointImage(const VelmAlgorithm::DepthImage& depths, const Eigen::Vector4d& intrinsics,
                                   const Eigen::Vector2i& sensorSize, const Eigen::Vector2i& imageSize,
                                   const Eigen::Vector3f& cameraOffset, VelmAlgorithm::PointImage& points);

} // namespace VelmSpeckleFusion
