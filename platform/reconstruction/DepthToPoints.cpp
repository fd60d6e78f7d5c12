/*
 * Turns a depth image into camera-space points by scaling each pixel centre to sensor pixels and
 * sending a pinhole ray through it. The result is built in a local image and moved out at the end,
 * so a failure midway leaves the cleared output empty.
 */
#include "platform/reconstruction/DepthToPoints.h"

#include "platform/reconstruction/inner/Failure.h"

#include <cmath>

namespace VelmSpeckleFusion {

using namespace VelmAlgorithm;

int depthImage_generate_pointImage(const DepthImage& depths, const Eigen::Vector4d& intrinsics,
                                   const Eigen::Vector2i& sensorSize, const Eigen::Vector2i& imageSize,
                                   const Eigen::Vector3f& /*cameraOffset*/, PointImage& points)
{
    points.clear();
    return attempt([&] {
        const Eigen::Array2d centre = intrinsics.head<2>();
        const Eigen::Array2d focal = intrinsics.tail<2>();
        require(intrinsics.allFinite() && focal.minCoeff() > 0, kIllegalInput);
        require(sensorSize.minCoeff() > 0 && imageSize.minCoeff() > 0, kIllegalInput);
        // Widened before multiplying, so that large image sizes do not overflow int.
        const std::size_t pixels = static_cast<std::size_t>(imageSize.x()) * imageSize.y();
        require(depths.depths.size() == pixels, kIllegalInput);

        PointImage made;
        made.ini(imageSize.x(), imageSize.y());
        made.vCoords.assign(pixels, Eigen::Vector3f::Zero());
        made.vWeights.assign(pixels, 0.0F);
        const Eigen::Array2d binning = sensorSize.cast<double>().array() / imageSize.cast<double>().array();
        for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
            const double depth = depths.depths[pixel];
            // The negated comparison also drops NaN, and isfinite() drops infinity; such pixels
            // keep the zero point and zero weight assigned above.
            if (!(depth > 0) || !std::isfinite(depth))
                continue;
            const Eigen::Array2i cell(static_cast<int>(pixel % made.width), static_cast<int>(pixel / made.width));
            // Pixel centres lie at whole coordinates. With 1280 sensor columns over 640 image
            // columns, binning is 2 and column 0 maps to 0.5 * 2 - 0.5 = 0.5, midway between
            // sensor columns 0 and 1. The ray has z = 1, so depth is measured along the optical
            // axis and not along the ray.
            const Eigen::Array2d ray = ((cell.cast<double>() + 0.5) * binning - 0.5 - centre) / focal;
            made.vCoords[pixel] = (depth * Eigen::Vector3d(ray.x(), ray.y(), 1)).cast<float>();
            made.vWeights[pixel] = 1;
            made.pointOfPixel[pixel] = static_cast<int>(pixel);
        }
        points = std::move(made);
    });
}

} // namespace VelmSpeckleFusion
