#pragma once

// The markers of all projects in the common frame, as the engine takes them. Every project must have its placement.

#include "platform/data/Markers.h"

#include <functional>
#include <vector>

namespace VelmPostProcess {

class PostProcessDat;

/// Millimetres: the radius of every marker, on the paths that do not look at its size.
inline constexpr float kFixedMarkerRadius = 7.0F;

/// Those with a unit normal, excluded or not, numbered from 0. `radiusOf` is told a marker's size; without it all
/// have kFixedMarkerRadius.
std::vector<VelmAlgorithm::RefPtsData> getMarkerData(PostProcessDat& dat,
                                                     const std::function<float(float)>& radiusOf = {});

/// Those that are not excluded, whatever their normal, numbered from 0 and with kFixedMarkerRadius.
std::vector<VelmAlgorithm::RefPtsData> getUsableMarkerData(PostProcessDat& dat);

} // namespace VelmPostProcess
