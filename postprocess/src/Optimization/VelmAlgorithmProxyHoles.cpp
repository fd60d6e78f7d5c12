// The proxy's work on holes, apart from the rest because the half-edge mesh is slow to compile.

#include "Optimization/VelmAlgorithmProxy.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "platform/data/Result.h"
#include "platform/data/Triangle.h"
#include "platform/mesh/HoleRegions.h"

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

Eigen::Vector3f toEigen(const OpenMesh::Vec3f& vector)
{
    return {vector[0], vector[1], vector[2]};
}

// Gives one point for each half-edge, the vertex it ends at, in loop order. In a closed loop each
// half-edge ends where the next starts, so four half-edges give four corners and the first is not
// repeated at the end.
std::vector<Eigen::Vector3f> rimOf(const TriMesh& mesh, const HalfedgeLoop& hole)
{
    std::vector<Eigen::Vector3f> rim;
    rim.reserve(hole.size());
    for (const OpenMesh::HalfedgeHandle halfedge : hole)
        rim.push_back(toEigen(mesh.point(mesh.to_vertex_handle(halfedge))));
    return rim;
}

// A std::map iterates in key order, so the ids come out ascending and without duplicates.
std::vector<int> keysOf(const std::map<int, int>& map)
{
    std::vector<int> keys;
    keys.reserve(map.size());
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return keys;
}

/// Appends three corners a face to the lists that the host is shown.
void showPatch(TriMesh& region, PostProcessDat& dat)
{
    // The normals are optional properties in OpenMesh: update_normals() fills just those that have
    // been requested, and it computes the vertex normals from the face normals, so both requests
    // come first.
    region.request_face_normals();
    region.request_vertex_normals();
    region.update_normals();

    // The two new lists run in parallel, with three entries a triangle: a region of 10 faces adds
    // 30 corners and 30 normals. A vertex shared by several faces is repeated for each of them.
    std::vector<Eigen::Vector3f>& corners = dat.getFillingHolesVertexs().emplace_back();
    std::vector<Eigen::Vector3f>& normals = dat.getFillingHolesNormals().emplace_back();
    for (const OpenMesh::FaceHandle face : region.faces()) {
        for (const OpenMesh::VertexHandle vertex : region.fv_range(face)) {
            corners.push_back(toEigen(region.point(vertex)));
            normals.push_back(toEigen(region.normal(vertex)));
        }
    }
}

// Region i belongs to holeIds[i], and the shorter list sets the end. With ids 7, 9 and 12 and a
// second region that was not filled, 7 and 12 are stored and 9 is passed over. The maps replace
// what an id held before, while the four patch lists grow by one entry each, so that position k
// means the same patch in all of them.
void storePatches(HoleRegions& patches, const std::vector<int>& holeIds, PostProcessDat& dat)
{
    for (size_t i = 0; i < std::min(patches.regions.size(), holeIds.size()); ++i) {
        if (patches.statuses[i] != HoleFilled)
            continue;
        dat.getHoleRegions()[holeIds[i]] = patches.regions[i];
        dat.getOrgVertexList()[holeIds[i]] = patches.vertexMaps[i];
        dat.getOrgFacesList()[holeIds[i]] = patches.faceMaps[i];
        dat.getFillingPatchVertexs().push_back(keysOf(patches.vertexMaps[i]));
        dat.getFillingPatchFaces().push_back(keysOf(patches.faceMaps[i]));
        showPatch(patches.regions[i], dat);
    }
}

HoleRegions patchBigHoles(const TriMesh& mesh, const VelmAlgorithmProxy::HoleList& holes)
{
    VELM_LOG(0) << "extract_holes  begin.";
    HoleRegions patches;
    // The result is logged and nothing more; storePatches() decides by the status of each region,
    // so one failed hole does not discard the others.
    const int result = extract_holes(mesh, holes, patches, QuickFillParam());
    VELM_LOG(0) << "VelmAlgorithm::extract_holes  end.";
    VELM_LOG(0) << "bighole VelmAlgorithm::extract_holes ret=" << result << "bigHoleList.size()=" << holes.size()
                << "hole_regions.size()=" << patches.regions.size();
    for (size_t i = 0; i < patches.regions.size(); ++i) {
        VELM_LOG(0) << "bighole VelmAlgorithm::extract_holes org_v_list[i].size()=" << patches.vertexMaps[i].size()
                    << "org_f_list[i].size()=" << patches.faceMaps[i].size()
                    << "hole_regions[i].n_faces()=" << patches.regions[i].n_faces()
                    << "status[i]=" << patches.statuses[i];
    }
    return patches;
}

HoleRegions patchOrdinaryHoles(const TriMesh& mesh, const VelmAlgorithmProxy::HoleList& holes, int smooth, int level)
{
    FillHolesParam param;
    param.rings = level;
    // Turns the caller's scale round: 0 gives 3, 1 gives 2, 2 gives 1 and 3 gives 0. Values
    // outside 0 to 3 also give 0.
    param.smooth = smooth >= 0 && smooth <= 3 ? 3 - smooth : 0;
    HoleRegions patches;
    const int result = fill_holes(mesh, holes, patches, param);
    VELM_LOG(0) << "fillHoles, ret: " << result;
    return patches;
}

} // namespace

int VelmAlgorithmProxy::getHoles(const Mesh* mesh, HoleList& holes, PointLists& holePoints, int maxHalfedges,
                                 double maxPerimeter) const
{
    TriMesh halfedges;
    HoleList all;
    // Both steps that can fail work on locals and come before the clearing below, which is what
    // keeps the caller's lists intact on failure.
    if (BaseTriMesh_convert_to_TriMesh(*mesh, halfedges) != kSuccess || find_holes(halfedges, all) != kSuccess)
        return 1;

    holes.clear();
    holePoints.clear();
    for (HalfedgeLoop& hole : all) {
        // The sign is tested before the cast, because a negative limit would turn into a huge
        // unsigned number. The limit itself is allowed: with 50, a loop of 50 half-edges stays and
        // one of 51 goes.
        if (hole.size() < 2 || (maxHalfedges >= 0 && hole.size() > static_cast<size_t>(maxHalfedges)))
            continue;
        // The rim is read before the loop is moved out. Both lists then grow together, so
        // holePoints[i] is the rim of holes[i].
        std::vector<Eigen::Vector3f> rim = rimOf(halfedges, hole);
        if (polygon_perimeter(rim) <= maxPerimeter) {
            holes.push_back(std::move(hole));
            holePoints.push_back(std::move(rim));
        }
    }
    return 0;
}

// The four lists describe the same patches position by position, so they must be emptied together.
void VelmAlgorithmProxy::clearShownPatches(PostProcessDat& dat)
{
    dat.getFillingHolesVertexs().clear();
    dat.getFillingHolesNormals().clear();
    dat.getFillingPatchVertexs().clear();
    dat.getFillingPatchFaces().clear();
}

int VelmAlgorithmProxy::fillHoles(const Mesh* mesh, int smooth, int level, const std::vector<int>& holeIds,
                                  const HoleList& bigHoles, const HoleList& ordinaryHoles, PostProcessDat& dat) const
{
    // storePatches() appends, so without this the patches of an earlier call would still be shown.
    // Big holes are stored first and so come first in the lists.
    clearShownPatches(dat);
    TriMesh halfedges;
    BaseTriMesh_convert_to_TriMesh(*mesh, halfedges); // A failure leaves it empty, and no loop is a border of that.

    if (!bigHoles.empty()) {
        HoleRegions patches = patchBigHoles(halfedges, bigHoles);
        storePatches(patches, holeIds, dat);
    }
    if (!ordinaryHoles.empty()) {
        HoleRegions patches = patchOrdinaryHoles(halfedges, ordinaryHoles, smooth, level);
        storePatches(patches, holeIds, dat);
    }
    return 0;
}

} // namespace VelmPostProcess
