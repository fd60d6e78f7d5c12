#pragma once

#include "km_common/src/km_post_common.h"
#include "platform/data/MeshingParams.h"
#include "platform/framework/VelmConfigSQLite.h"
#include "platform/reconstruction/OrvenixPost.h"

#include <optional>

namespace VelmPostProcess::_inner_ns {

/// The state of a LaserMeshAlgo.
class LaserMeshAlgoImpl {
public:
    using Mesh = VelmAlgorithm::BaseTriMesh;

    explicit LaserMeshAlgoImpl(Mesh* result);
    ~LaserMeshAlgoImpl();

    /// Passes over a mesh without vertices. False when the engine refuses.
    bool appendMeshToAlgo(const Mesh& mesh, const MarkerData& markers);

    /// Gives the engine a project's copies, null where there is none or it is empty, and cuts the markers out of them.
    bool handOver(Mesh* normal, Mesh* sophy, float sophyDistance, const MarkerData& markers);

    Mesh* const mesh;
    VelmAlgorithm::OrvenixLaserPost algorthPost;
    std::optional<VelmAlgorithm::MeshingMode> mode; ///< The request's, as the parameters took it.

    // By project. The engine reads the meshes when it runs.
    std::map<QString, Mesh> normalMeshMap;
    std::map<QString, Mesh> sophyMeshMap;
    std::map<QString, MarkerData> markerDataMap;

    VelmConfigSQLite configSQLite;
};

} // namespace VelmPostProcess::_inner_ns
