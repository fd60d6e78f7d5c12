#pragma once

#include <functional>

namespace VelmAlgorithm {

class BaseTriMesh;
class MarkerSet;
struct OrvenixPostParam;

/// Cleans a manifold mesh as the parameters ask: small parts, spikes, holes, noise, and then its size. Its vertex
/// normals are set. `stepDone` is told the share of the work that is done, 0 to 1.
void finish_mesh(BaseTriMesh& mesh, const OrvenixPostParam& param, const MarkerSet& markers,
                 const std::function<void(float)>& stepDone);

} // namespace VelmAlgorithm
