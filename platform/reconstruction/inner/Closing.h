#pragma once

#include "platform/reconstruction/inner/Bores.h"

namespace VelmAlgorithm {

class BaseTriMesh;
class DistanceField;
class SightLines;

/// Gives the field the distances that it lacks for its surface to be closed. `measured` is its surface over the data.
///
/// Across a gap the surface runs where the winding number of `measured` is 1/2, which is how Poisson reconstruction
/// would close it. That level is followed cell by cell from the rims, so the work follows the area of the gaps. Data
/// that encloses nothing, such as one side of a plate, gets a back about two voxels behind it. Nothing is built where
/// the scanners of `sight` saw through, so a bore keeps its depth as far as it was seen into, and a through-hole seen
/// from both sides stays a hole. Where the rims of a gap show the wall of a cylindrical bore in `surfels`, the wall
/// runs on across the gap as far as the surfels on it reach, so that a bore seen only in part is not plugged; those
/// bores are returned. `index` holds the surfels' positions.
std::vector<Bore> close_gaps(DistanceField& field, const BaseTriMesh& measured, const SightLines& sight,
                             const Surfels& surfels, const PointIndex& index);

} // namespace VelmAlgorithm
