/*
 * Closes holes in the preview mesh, either all at once or step by step under the host's control.
 * The automatic edit searches and fills twice, then settles the orientation of closed pieces. By
 * hand, "start" lists the holes in the data object, "fillHole" makes a patch for one of them, and
 * "refillHoles" merges the chosen patches into the mesh. Hole ids are positions in the list that
 * "start" made, so that step must come first, and the later ones resume the preview instead of
 * restarting it.
 */
#include "Optimization/HoleFilling.h"

#include "Core/ConfigStrategies.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Optimization/Preview.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/Result.h"
#include "platform/mesh/HoleRegions.h"
#include "platform/mesh/Repair.h"

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

// Automatic filling takes this as it is; for filling by hand it is the value that the setting
// "bigHoleVertexCount" can replace.
constexpr int defaultBigHoleEdges = 700;

// The largest hole that is offered for filling by hand.
constexpr int maxListedEdges = 3600;
constexpr double maxListedPerimeter = 10000.0;

int fillFailure(int result)
{
    VELM_LOG(2) << "fill holes, " << result;
    return EditFailed;
}

// The finer the points, the higher the level: a distance of 1.2 gives 1, 0.5 gives 2 and 0.3 gives
// 3.
int fillLevelFor(float pointDistance)
{
    if (pointDistance >= 1.0F)
        return 1;
    return pointDistance >= 0.5F ? 2 : 3;
}

bool isBigHole(PostProcessDat& dat, size_t edges)
{
    int limit = defaultBigHoleEdges;
    dat.getConfig("bigHoleVertexCount", limit, PostProcessConfigStrategy::getInst());
    // The limit itself is still ordinary: at 700, a hole of 700 edges is ordinary and one of 701
    // is big. A negative limit makes no hole big.
    return limit >= 0 && edges > static_cast<size_t>(limit);
}

} // namespace

int MeshAutoFillHole::optimization(PostProcessDat* dat)
{
    constexpr int rings = 3;
    // The null test must stand first, since fillHole() uses the data object without one of its
    // own.
    if (!dat || fillHole(getDoubleValue("perimeter"), rings, getIntValue("smooth"), dat) != EditDone)
        return EditFailed;
    dat->getMesh(PreviewSlot)->update_VNrv();
    return EditDone;
}

int MeshAutoFillHole::fillHole(double perimeter, int rings, int smooth, PostProcessDat* dat)
{
    setProgress(15);
    BaseTriMesh& mesh = freshPreview(dat);
    // The search for holes comes after this repair, so that the loops describe the repaired mesh.
    remove_non_manifold_verts(mesh);
    setProgress(30);

    std::vector<HoleLoop> holes;
    if (const int result = find_holes(mesh, perimeter, holes); result != kSuccess)
        return fillFailure(result);
    setProgress(35);

    FillHolesParam param;
    param.bigHoleEdges = defaultBigHoleEdges;
    param.rings = rings;
    param.smooth = smooth;
    const int filled = fill_holes(mesh, holes, param);
    setProgress(58);
    if (filled != kSuccess)
        return fillFailure(filled);

    // A second pass for whatever the first has left open.
    if (const int result = find_holes(mesh, perimeter, holes); result != kSuccess)
        return fillFailure(result);
    setProgress(65);

    QuickFillParam quick;
    quick.minEdges = 10;
    quick.radius = 2.5F;
    if (const int result = quick_fill_holes(mesh, holes, quick); result != kSuccess)
        return fillFailure(result);
    // Comes after both passes, when no more faces are added. The committed mesh still shows the
    // surface as it was before the filling.
    getAlgorithmProxy()->orientClosedPieces(mesh, *dat->getMesh(CommittedSlot));
    setProgress(78);
    return EditDone;
}

int MeshManualFillHole::optimization(PostProcessDat* dat)
{
    const QString action = getValue("action").toString();
    if (action == "start")
        return start(dat);
    if (action == "fillHole")
        return fillHole(dat);
    if (action == "fillHoles")
        return fillHoles(dat);
    if (action == "refillHoles")
        return refillHoles(dat);
    Preview(*dat).resume();
    return EditDone;
}

int MeshManualFillHole::start(PostProcessDat* dat)
{
    setProgress(15);
    BaseTriMesh& mesh = freshPreview(dat);
    // A failure is only logged, and the holes are listed all the same.
    if (const int result = remove_non_manifold_verts(mesh); result != kSuccess)
        VELM_LOG(2) << "remove non manifold failure, ret:" << result;
    setProgress(30);

    // Everything kept under a hole id is dropped before the new search. Ids are given out anew, so
    // an old patch could otherwise be taken for that of another hole.
    dat->getHoleRegions().clear();
    dat->getOrgVertexList().clear();
    dat->getOrgFacesList().clear();
    dat->getCurrentHoles().clear();
    dat->getCurrentHolesVertexs().clear();
    if (getAlgorithmProxy()->getHoles(&mesh, dat->getCurrentHoles(), dat->getCurrentHolesVertexs(), maxListedEdges,
                                      maxListedPerimeter) != 0)
        return EditFailed;
    setProgress(72);
    return HolesFound;
}

int MeshManualFillHole::fillHole(PostProcessDat* dat)
{
    // A restart here would undo the repair that start() made before it listed the loops, and they
    // would no longer fit the mesh.
    const BaseTriMesh& mesh = Preview(*dat).resume();
    // A missing "holeid" reads as 0, which is the first hole.
    const int id = static_cast<int>(getValue("holeid").toUInt());
    dat->getCurrentFillHole() = id;
    // An id outside the list is no failure: it takes away the patches on show, and the host is
    // answered as after a filling.
    if (id < 0 || static_cast<size_t>(id) >= dat->getCurrentHoles().size()) {
        VelmAlgorithmProxy::clearShownPatches(*dat);
        return HolePatched;
    }

    const HalfedgeLoop& hole = dat->getCurrentHoles()[id];
    VelmAlgorithmProxy::HoleList big;
    VelmAlgorithmProxy::HoleList ordinary;
    (isBigHole(*dat, hole.size()) ? big : ordinary).push_back(hole);

    const float pointDistance = dat->getPointDisFroHole();
    VELM_LOG(0) << "load mode point dis:" << pointDistance;
    // The hole is in just one of the two lists, and the other stays empty. The mesh is passed as
    // const, so the patch goes to the data object until refillHoles() merges it.
    getAlgorithmProxy()->fillHoles(&mesh, getIntValue("smooth"), fillLevelFor(pointDistance), {id}, big, ordinary,
                                   *dat);
    return HolePatched;
}

int MeshManualFillHole::fillHoles(PostProcessDat* dat)
{
    Preview(*dat).resume();
    setProgress(30);
    setProgress(72);
    return EditDone;
}

int MeshManualFillHole::refillHoles(PostProcessDat* dat)
{
    BaseTriMesh& preview = Preview(*dat).resume();
    // The patches go into a copy, which replaces the preview only after the last one has merged. A
    // failure halfway thus leaves the preview without any of them.
    BaseTriMesh patched = preview;
    for (const QVariant& entry : getValue("holes").toList()) {
        const int id = entry.toInt();
        const int result = merge_back_hole_region(patched, dat->getHoleRegions()[id], dat->getOrgVertexList()[id]);
        VELM_LOG(0) << "merge_back_hole_region: " << result;
        if (result != kSuccess)
            return EditFailed;
    }
    // Must run before the move, because it reads the unpatched preview as well.
    getAlgorithmProxy()->orientClosedPieces(patched, preview);
    preview = std::move(patched);
    return EditDone;
}

} // namespace VelmPostProcess
