#pragma once

#include <functional>

namespace VelmAlgorithm {

class BaseTriMesh;

/// Carried: charts always keep their gutters, and the space between them is a plain colour.
struct AtlasGenerationOpt {
    bool possionFill = false;
    bool keepResolution = false;
};

/// Repacks the charts of a textured mesh and drops the parts of the image that no face uses. Texels are moved, never
/// resampled, so the mesh looks the same; an atlas that would not get smaller stays as it is.
///
/// Returns 0, 13 (no face or no texture), 2 (indices or texture coordinates out of range) or 7; on failure the mesh is
/// untouched. `progress` may be empty; it is given 0 to 100 on the calling thread.
int atlas_generation(BaseTriMesh& mesh, AtlasGenerationOpt option = {}, const std::function<int(int)>& progress = {});

} // namespace VelmAlgorithm
