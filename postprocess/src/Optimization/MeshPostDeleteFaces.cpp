/*
 * Deletes the faces that the user has selected, from the committed mesh and not from a preview.
 * The selection arrives in portions, each a request that adds face numbers to a list in the data
 * object and is answered with "faceDataReadFinished". The portion with "finish" true starts the
 * deletion, which takes the whole list, commits the remaining mesh, drops the preview and
 * publishes the new statistics. The slot lock is held for one portion at a time, so other requests
 * can run between two portions.
 */
#include "Optimization/MeshPostController.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Exchange/Cluster.h"
#include "Generate/MeshingSteps.h"
#include "Optimization/MeshStatistics.h"
#include "Optimization/Preview.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/framework/Pause.h"

#include <utility>

namespace VelmPostProcess {

// Actions other than "faceDataReady" are accepted and do nothing.
int MeshPostController::applyEdit(QVariantMap& request)
{
    if (request.value("action").toString() != "faceDataReady")
        return RequestDone;

    const MeshSlotLock lock;
    publishSync(meshingProgressNotice(30));
    PostProcessDat* dat = getProjectDat();
    if (!dat) {
        hideProgress();
        return RequestFailed;
    }

    // Half a selection is not what the user chose. Later portions find no room in the emptied list.
    if (!Cluster(request).getFaces(dat))
        dat->getCurrentDeleteFaceIds().clear();
    showDeletionProgress(55);
    publishSync({{"method", "faceDataReadFinished"}});
    return request.value("finish").toBool() ? deleteSelectedFaces(*dat) : RequestDone;
}

int MeshPostController::deleteSelectedFaces(PostProcessDat& dat)
{
    showDeletionProgress(63);
    // Takes the list and leaves an empty one behind, so that the next selection starts afresh even
    // when this deletion fails.
    std::vector<int> doomed = std::exchange(dat.getCurrentDeleteFaceIds(), {});
    // Without a model there is nothing to delete from, and a deletion from it is no success.
    if (dat.getMesh(CommittedSlot)->vCoords.empty()) {
        VELM_LOG(2) << "invalid mesh";
        hideProgress();
        return RequestFailed;
    }
    const VelmAlgorithmProxy* proxy = getAlgorithmProxy();
    const auto rest = proxy->deleteFaces(dat.getMesh(CommittedSlot), doomed);
    // Without a result the committed mesh stays as it is. Its statistics are published all the
    // same, and only the return value tells of the failure.
    if (rest)
        dat.commitMesh(std::move(*rest));
    // A preview of the mesh before the deletion would bring the deleted faces back when confirmed.
    Preview(dat).drop();
    showDeletionProgress(90);

    const VelmAlgorithm::BaseTriMesh* mesh = dat.getMesh(CommittedSlot);
    VELM_LOG(0) << "clear temp mesh," << mesh->faces.size();
    QVariantMap result = meshStatistics(*mesh, proxy->sizeOf(mesh));
    showDeletionProgress(98);

    // The mere presence of "isPost" makes finish() ask for the committed mesh.
    result.insert({{"cancel", false}, {"isPost", false}});
    finish(result);
    return rest ? RequestDone : RequestFailed;
}

// Pauses before it publishes, so the previous percentage stays visible for a while. The last
// portion passes 55, 63, 90 and 98, which makes four pauses.
void MeshPostController::showDeletionProgress(int percent)
{
    CommonLib::pauseFor(500);
    publishSync(meshingProgressNotice(percent));
}

} // namespace VelmPostProcess
