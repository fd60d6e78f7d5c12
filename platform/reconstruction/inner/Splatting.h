#pragma once

#include "platform/reconstruction/inner/DistanceField.h"
#include "platform/reconstruction/inner/SurfelGrid.h"

namespace VelmAlgorithm {

class Density;
class PointIndex;

/// The signed distance from the surfels, in a band of a few voxels around them. There must be surfels, and `index`
/// holds their positions.
///
/// A node takes the weighted mean of its distances from the nearby surfels' planes (Kolluri, "Provably good moving
/// least squares", 2005), less the bulge that this gives a curved surface. Each surfel reaches as far as its
/// neighbours lie apart, so thin data has no gaps and dense data stays sharp. Layers within the band become one, but
/// across a cleft, each wall's surfels reach only halfway to the other's, so that neither outweighs the other.
DistanceField splat_distances(const Surfels& surfels, const PointIndex& index, const Density& density, float voxel);

} // namespace VelmAlgorithm
