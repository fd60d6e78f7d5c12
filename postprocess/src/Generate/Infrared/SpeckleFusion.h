#pragma once

#include "platform/data/BaseTriMesh.h"

#include <QStringList>

class VelmProjectsManager;

namespace VelmPostProcess {

struct MeshingChoice;

/// Makes `fused` the open surface of all frames of the named projects, at the first project's point distance and the
/// chosen depth. Frames are read and released a batch at a time, so memory follows the surface and not their number.
/// Returns an algorithm's result; a frame that cannot be read fails the fusion. `measured` gets a few of the frames'
/// points in each voxel, with their normals, for the fit of the creases of a mesh of `fused`.
int watertightRunFunsion(VelmProjectsManager* projMgr, const QStringList& projectNames,
                         const std::vector<VelmAlgorithm::RigidMatrix>& placements, const MeshingChoice& choice,
                         VelmAlgorithm::Cloud referenceCloud, VelmAlgorithm::BaseTriMesh& fused,
                         VelmAlgorithm::CloudWithWeight& measured);

} // namespace VelmPostProcess
