/*
 * Feeds the meshes of laser projects to one reconstruction engine, together with their markers,
 * and cuts the markers out of the meshes. The engine reads the meshes only when it runs, so they
 * must stay alive and in place until then. For the same reason a cut made after the handover still
 * counts.
 */
#include "LaserScan/src/inner/LaserMeshAlgoImpl.h"

#include "LaserScan/src/inner/LaserSupport.h"
#include "km_common/src/DebugArchive.h"
#include "platform/data/Result.h"
#include "platform/mesh/MarkerHoles.h"

namespace VelmPostProcess::_inner_ns {

using namespace VelmAlgorithm;

namespace {

constexpr int kProjectMesh = 1;

/// Of a marker's radius: how far above and below its plane the surface is cut.
constexpr float kMarkerDepth = 0.8F;

void removeMarkers(BaseTriMesh& mesh, const MarkerData& markers)
{
    // For a radius of 3, the cut reaches 2.4 above and below the marker's plane.
    if (!markers.markerCoord.empty())
        remove_marker_mesh(mesh, markers.markerCoord, markers.markerNormal, markers.markerRadius, true, 0.0,
                           kMarkerDepth);
}

} // namespace

// The result mesh must not be null, as it is dereferenced here. It stays the caller's: the
// destructor does not delete it.
LaserMeshAlgoImpl::LaserMeshAlgoImpl(Mesh* result) : mesh(result), algorthPost(*result)
{
    LASER_LOG("LaserMeshAlgoImpl") << "obj: LaserMeshAlgoImpl";
    configSQLite.init();
    configSQLite.setConfigStrategy(QSharedPointer<LaserPostConfigStrategy>::create());
    setUpDebugArchive(configSQLite);
}

LaserMeshAlgoImpl::~LaserMeshAlgoImpl()
{
    LASER_LOG("~LaserMeshAlgoImpl") << "obj: ~LaserMeshAlgoImpl";
}

bool LaserMeshAlgoImpl::appendMeshToAlgo(const Mesh& input, const MarkerData& markers)
{
    // Nothing to append counts as success, so an empty mesh does not fail the run.
    if (input.vCoords.empty())
        return true;
    // Markers are used only with both positions and normals; if either list is empty, the mesh
    // goes in without them.
    const int result =
        markers.markerCoord.empty() || markers.markerNormal.empty()
            ? algorthPost.append_input_mesh(&input, kProjectMesh, markers.rt)
            : algorthPost.append_input_mesh_with_marker(&input, markers.markerCoord, markers.markerNormal,
                                                        markers.markerRadius, kProjectMesh, markers.rt);
    VELM_LOG(0) << "appendMeshToAlgo append_input_mesh result: " << result;
    return result == kSuccess;
}

bool LaserMeshAlgoImpl::handOver(Mesh* normal, Mesh* sophy, float sophyDistance, const MarkerData& markers)
{
    if (normal && sophy) {
        LASER_LOG("mergeMeshes") << "normalMesh & sophyMesh";
        markers.print("vq:");
        VELM_LOG(0) << "before append_input_mesh_detail_region";
        const int detailResult =
            algorthPost.append_input_mesh_detail_region(sophy, markers.cvtToRefPtsDataVec(), sophyDistance, markers.rt);
        VELM_LOG(0) << "after  append_input_mesh_detail_region";
        const bool appended = appendMeshToAlgo(*normal, markers);
        removeMarkers(*normal, markers);
        removeMarkers(*sophy, markers);
        // The two results are joined only here, so a refusal of one mesh keeps neither the other
        // from being appended nor the markers from being cut.
        return appended && detailResult == kSuccess;
    }
    Mesh* only = normal ? normal : sophy;
    if (!only)
        return true;
    LASER_LOG("mergeMeshes") << (normal ? "normalMesh" : "sophyMesh");
    // The cut comes first here, so the test for vertices in appendMeshToAlgo() sees the mesh that
    // is left.
    removeMarkers(*only, markers);
    return appendMeshToAlgo(*only, markers);
}

} // namespace VelmPostProcess::_inner_ns
