#pragma once

#include "platform/texture/inner/View.h"

namespace VelmAlgorithm::Texturing {

/// A sample that a view sees, and the view's promise there.
struct Sighting {
    int sample;
    float quality;
};

/// What every view sees of a few thousand samples of the surface: enough to choose among views without their pixels.
struct Coverage {
    Coverage(const Surface& surface, const std::vector<View>& views);

    std::vector<SurfaceSample> samples;
    std::vector<std::vector<Sighting>> sightings; ///< For each view, in the order of the samples.
};

struct Selection {
    std::vector<int> needed; ///< Together they see every sample that any view sees, and nearly as well.
    std::vector<int> spare;  ///< A second choice for most of the surface, should a needed view be blurred.

    /// Both, ascending.
    std::vector<int> all() const;
};

Selection select_views(const Coverage& coverage);

} // namespace VelmAlgorithm::Texturing
