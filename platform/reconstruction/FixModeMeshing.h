#pragma once

// The meshing engine for the scans of a fixed scanner. The result codes are those of OrvenixPost.h.

#include "platform/data/Markers.h"
#include "platform/data/MeshingParams.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;
class Cloud;
class RangeData;

/// Makes `out` the surface of the scans, each placed by its `RT`; null entries and removed points are skipped. The
/// markers are the scans' own and `refPoints`, which are in the common frame. The scans are not changed, and neither is
/// `out` after a failure. `meshingParam` is carried, and `progress` may be empty.
int fix_mode_meshing(const std::vector<RangeData*>& scans, BaseTriMesh& out, const MeshingParam& meshingParam,
                     const OrvenixPostParam& postParam, const std::vector<RefPtsData>& refPoints,
                     const std::function<int(int)>& progress);

/// Sets `request` to the bytes that meshing the clouds needs at its peak, on top of the clouds themselves; a failure
/// leaves it alone. Clouds that are RangeData are placed by their `RT`. The other two arguments are the job's
/// `_pointDist` and `_poissonDepth`.
int poisson_memory_estimate(const std::vector<Cloud*>& clouds, float pointDistance, int depth, std::uint64_t& request);

} // namespace VelmAlgorithm
