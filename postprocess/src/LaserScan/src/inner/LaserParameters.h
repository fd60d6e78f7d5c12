#pragma once

#include "platform/data/MeshingParams.h"

#include <QVariantMap>

#include <optional>

namespace VelmAlgorithm {
class OrvenixPost;
}

namespace VelmPostProcess {

/// Sets the engine's parameters for a laser run in the request's `mode`, none for a value of "watertight" that names no
/// mode, and logs them. With "isKR4" the request uses the keys of the other kinds of scan, and otherwise those that
/// begin with "vq_mem_".
void configureLaserEngine(VelmAlgorithm::OrvenixPost& engine, const QVariantMap& request,
                          std::optional<VelmAlgorithm::MeshingMode> mode);

/// The `_meshingType` of a request's mode; `open` for one that closes nothing, or none.
VelmAlgorithm::MeshingMode laserMeshingType(std::optional<VelmAlgorithm::MeshingMode> mode,
                                            VelmAlgorithm::MeshingMode open);

} // namespace VelmPostProcess
