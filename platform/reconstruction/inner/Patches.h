#pragma once

#include "platform/data/BaseTriMesh.h"

namespace VelmAlgorithm {

/// Connected faces of a closed surface that were made up to close a gap in the data.
struct Patch {
    std::vector<int> faces;
    std::vector<int> rim; ///< The measured vertices around it, along its rim edges, one loop after another.
    bool isDisc = false;  ///< It has one rim and no handle.
    bool isMinor = false; ///< It is small beside the data of its part: a hole in that, and not its other side.
};

/// The patches of an extracted surface, in the order of their first faces.
std::vector<Patch> find_patches(const BaseTriMesh& mesh);

/// Removes the closed parts of a closed surface that are wound inwards: the walls of cavities, which a surface made
/// from scans does not keep (see Cavities in platform/mesh/Repair.h).
void remove_cavities(BaseTriMesh& mesh);

/// Removes the parts of an extracted surface with less than `minArea` square millimetres of measured faces, but never
/// the one with the most.
void remove_specks(BaseTriMesh& mesh, double minArea);

} // namespace VelmAlgorithm
