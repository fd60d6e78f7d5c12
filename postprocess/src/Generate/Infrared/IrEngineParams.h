#pragma once

// From a request and the configuration to the engine's parameters, for both infrared workers.

#include "Generate/MeshingChoice.h"
#include "platform/data/MeshingParams.h"
#include "platform/reconstruction/MultiFusionParam.h"

#include <QVariantMap>

namespace VelmPostProcess {

class PostProcessDat;

/// The solution's point distance, which is asked for twice before kFallbackPointDistance stands in for it.
float irPointDistance(PostProcessDat& dat);

/// These store the user's options in the configuration, and fill and log the records. The first leaves `_meshingType`
/// open, for the path to set; `fast` says that several projects will come as one quick mesh.
void configureIrEngine(PostProcessDat& dat, const MeshingChoice& choice, bool fast,
                       VelmAlgorithm::OrvenixPostParam& post, VelmAlgorithm::TriMeshMergeParam& merge);
void configureKMEngine(PostProcessDat& dat, const MeshingChoice& choice, VelmAlgorithm::OrvenixPostParam& post,
                       VelmAlgorithm::TriMeshMergeParam& merge);

VelmAlgorithm::MultiFusionParam multiFusionParamsFor(float pointDistance, int scanType);

} // namespace VelmPostProcess
