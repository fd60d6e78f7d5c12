#pragma once

#include <array>

namespace VelmAlgorithm {

/// A pinhole camera, in pixels: x right, y down, z forward, pixel centres at whole numbers.
struct CameraInParam {
    double cx = 0.0;
    double cy = 0.0;
    double fx = 0.0;
    double fy = 0.0;
};

/// A range scanner's calibration is that of its smallest photographs. This is the factor on the intrinsics for one of
/// `rows` rows.
inline int calibration_scale(int rows)
{
    if (rows < 1300)
        return 1;
    return rows > 1300 && rows < 1900 ? 3 : 2;
}

/// One camera as the host's calibration sends it. The layout, 23 doubles, is the host's.
struct CalibParam {
    double error = 0.0;
    double fcx = 0.0;
    double fcy = 0.0;
    double ccx = 0.0;
    double ccy = 0.0;
    std::array<double, 6> distortion{};
    std::array<double, 9> rotation{}; ///< By row or by column: the sender's topic decides.
    std::array<double, 3> translation{};
};
static_assert(sizeof(CalibParam) == 23 * sizeof(double));

} // namespace VelmAlgorithm

/// The calibration of a scanner.
struct tagCALIPARAM {
    /// The left scanning camera. Unlike in CameraInParam, the focal lengths come first.
    struct {
        double fx = 0.0;
        double fy = 0.0;
        double cx = 0.0;
        double cy = 0.0;
    } left;
    VelmAlgorithm::CameraInParam texture; ///< The camera that takes the photographs.
};

/// The size of a scanning camera's images, in pixels.
struct ImageSizeInfo {
    int width = 0;
    int height = 0;
};
