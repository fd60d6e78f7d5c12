#pragma once

#include <array>

namespace VelmAlgorithm {

/// Tuning of a fusion at several resolutions. Carried: frames are fused at one resolution, the job's point distance.
struct MultiFusionParam {
    bool enabled = true;
    float pointDistance = 0.5F;
    int levels = 2;
    float levelWeight = 4.0F;
    float minWeight = 15.0F;
    float minCurvature = 0.0F;
    float curvatureScale = 1.0F;
    bool keepCoarsePoints = false;

    // Values that no caller changes.
    std::array<float, 10> reservedNumbers{0.5F, 1.5F, 6.0F, 1.0F, 0.2F, 0.025F, -0.8F, 1.0F, 1.0F, 1.1F};
    std::array<int, 7> reservedCounts{10, 0, 0, 1, 0, 500, 2};
    std::array<bool, 11> reservedSwitches{false, false, false, true, false, false, false, true, false, true, false};
};

} // namespace VelmAlgorithm
