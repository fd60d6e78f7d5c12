#pragma once

#include <QVariantMap>

namespace VelmAlgorithm {
class OrvenixPost;
}

namespace VelmPostProcess {

/// Sets the engine's parameters for a laser run, and logs them. With "isKR4" the request uses the keys of the other
/// kinds of scan, and otherwise those that begin with "vq_mem_".
void configureLaserEngine(VelmAlgorithm::OrvenixPost& engine, const QVariantMap& request);

/// The `_meshingType` of a request's "watertight"; `open` for a mode that closes nothing.
int laserMeshingType(int watertight, int open);

} // namespace VelmPostProcess
