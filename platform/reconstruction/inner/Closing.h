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
/// from both sides stays a hole. Nor is anything built in the hollow of `bores`, those at the rims of the gaps: their
/// walls run on across the gaps as far as the bores reach, so that a bore seen only in part is not plugged; but beyond
/// the length of a wall that was seen, a place that the measured surface beside a gap puts behind it stays material.
/// The field holds its own surface only where `measured` kept it: a speck that was too small to keep, such as a few
/// points seen deep in a pocket through its mouth, is settled as the gaps are, and the pocket is lidded. So is surface
/// kept that faces into a pocket which the winding number takes as enclosed, where no scanner of `sight` looked: the
/// pocket is filled up to the lid, and no second face is built a couple of voxels in front of what was seen.
///
/// Closing may give a faint node of the field the other side, where the winding number says so, and so move a face of
/// `measured` that lies over it. With Held::kNodesUnderMeasured the faint nodes of every cell that a face of `measured`
/// lies in keep their distances, for a surface that is to keep all of `measured` where it was measured.
enum class Held { kFirmNodes, kNodesUnderMeasured };
void close_gaps(DistanceField& field, const BaseTriMesh& measured, const SightLines& sight,
                const std::vector<Bore>& bores, Held held = Held::kFirmNodes);

} // namespace VelmAlgorithm
