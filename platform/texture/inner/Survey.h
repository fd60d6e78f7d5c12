#pragma once

#include "platform/texture/inner/ViewSelection.h"

namespace VelmAlgorithm::Texturing {

/// The views worth painting from. Their photographs have been decoded once and compared where they overlap, which has
/// set each one's `preference` by its sharpness and, with `levelExposure`, its `gain`. A photograph that cannot be
/// decoded is replaced by the next best. Empty when no photograph sees the surface.
std::vector<View> survey_views(const Surface& surface, std::vector<View> views,
                               const TextureFusionImageDataAcquire& photographs, bool levelExposure);

} // namespace VelmAlgorithm::Texturing
