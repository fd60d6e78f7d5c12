/*
 * Turns host messages into changes of the data object. subscribe() sends a matrix change on by
 * model type and passes the end of a chunk's reading to the data object. Each move decodes its
 * matrix before it touches anything, then updates the stored markers, placements or scans. The
 * result leaves either as a notice through the controller or as a transform written to the project
 * manager.
 */
#include "Exchange/UIControllerProxy.h"

#include "Core/Conversions.h"
#include "Core/FrameMarker.h"
#include "Core/Log.h"
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "VelmPostProcessFactory.h"
#include "platform/data/RangeData.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/VelmProjectsManager.h"

#include <algorithm>
#include <optional>

namespace VelmPostProcess {
namespace {

using VelmAlgorithm::RigidMatrix;

// Eigen stores a matrix by column by default, as the message does, so the values are copied in
// list order: 0 to 2 are the first column of the rotation, and 12 to 14 are the translation. The
// bottom row of the matrix is not used.
std::optional<RigidMatrix> changeIn(const QVariantMap& data)
{
    const QVariantList values = data.value("matrixRT").toList();
    Eigen::Matrix4d matrix;
    if (values.size() != matrix.size())
        return std::nullopt;
    std::transform(values.begin(), values.end(), matrix.data(), [](const QVariant& value) { return value.toDouble(); });
    const RigidMatrix change(matrix.topLeftCorner<3, 3>(), matrix.topRightCorner<3, 1>());
    return change.is_finite() ? std::optional(change) : std::nullopt;
}

/// The places, below `limit`, of the ids that the message names.
std::vector<std::size_t> namedModels(const QVariantMap& data, const QStringList& ids, std::size_t limit)
{
    const QStringList named = data.value("models").toStringList();
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < std::min(std::size_t(ids.size()), limit); ++i) {
        if (named.contains(ids[int(i)]))
            places.push_back(i);
    }
    return places;
}

// The notice is taken by value, so the common keys go into a copy of the caller's map. Without a
// controller nothing is published, but the move itself stands.
void announceMove(const char* command, QVariantMap notice)
{
    notice["cmd"] = command;
    notice["mod"] = "mesh";
    notice["updateBy"] = "align";
    if (PostProcessController* controller = getMeshGenerateController())
        controller->publish({}, {}, {}, notice, false, nullptr);
}

void announceMarkers(const char* command, const FrameMarker& markers, QVariantMap notice = {})
{
    // The keys below are set after the markers are converted, so they win over entries of the same
    // name.
    VariantsUtils::variantFromFrameMarkers(notice, markers);
    notice["dataType"] = "frameMarker";
    notice["prjFullPath"] = markers.path;
    announceMove(command, notice);
}

void moveMarkers(FrameMarker& markers, const RigidMatrix& change, const QVariantMap& data)
{
    // The markers move before they are announced, because the notice carries their positions.
    // Markers that are neither fixed nor handheld move without a notice.
    RigidMatrixUtils::frameMarkerRigidRotationTransform(markers, change);
    if (markers.loadFixed()) {
        announceMarkers("updateRt", markers);
    } else if (markers.loadhd()) {
        VELM_LOG(0) << "updateHandheldRt begin";
        announceMarkers("updateHandheldRt", markers,
                        {{"matrixRT", data.value("matrixRT")}, {"rt", QVariant::fromValue(change)}});
        VELM_LOG(0) << "updateHandheldRt end";
    }
}

} // namespace

int VelmPostProcessUIControllerProxy::subscribe(QVariantMap data)
{
    // A move hands its result code back to the publisher; every other message gives 0.
    if (changesModel(data))
        return updateModelRt(data);
    if (data.value("method").toString() == "meshDataReadFinshed") // as hosts spell it
        dat()->notifyReadFinished();
    return 0;
}

bool VelmPostProcessUIControllerProxy::changesModel(const QVariantMap& data) const
{
    return data.value("method").toString() == "model_matrix_change";
}

int VelmPostProcessUIControllerProxy::updateModelRt(const QVariantMap& data)
{
    switch (dat()->getModelType()) {
    case FrameMarkerModel:
    case ProjectMeshesModel:
        return updateHandheldModelRt(data);
    case RangeDataModel:
        return updateRangeDataModelRt(data);
    default:
        return 0;
    }
}

int VelmPostProcessUIControllerProxy::updateHandheldModelRt(const QVariantMap& data)
{
    const std::optional<RigidMatrix> change = changeIn(data);
    if (!change)
        return 1;

    FrameMarker& markers = *dat()->getFrameMarker();
    const QStringList ids = dat()->getAllUUIDs();
    // Markers take precedence over projects. With neither markers nor ids, the bare change is
    // written under a null id, as there is no placement to combine it with.
    if (!markers.points.empty()) {
        moveMarkers(markers, *change, data);
    } else if (ids.isEmpty()) {
        writePrjRt({}, *change);
    } else {
        // This is a reference into the data object, so each new placement is kept there and the
        // next move builds on it. Ids beyond the end of the placements are left out.
        std::vector<RigidMatrix>& placements = dat()->getAllMatrixs();
        for (const std::size_t i : namedModels(data, ids, placements.size())) {
            // The change stands on the left, so it acts on the model as already placed. Swapping
            // the factors would apply it in the model's own coordinates and turn a placed model
            // about the wrong origin.
            placements[i] = *change * placements[i];
            writePrjRt(ids[int(i)], placements[i]);
        }
    }
    return 0;
}

int VelmPostProcessUIControllerProxy::updateRangeDataModelRt(const QVariantMap& data)
{
    const std::optional<RigidMatrix> change = changeIn(data);
    if (!change)
        return 1;

    const std::vector<QString>& paths = dat()->getAllRangeDataFullPath();
    const std::vector<VelmAlgorithm::RangeData*>& scans = dat()->getAllTempRangeData();
    QVariantMap moved;
    // The ids, paths and scans are matched by index, so the shortest of the three lists sets the
    // limit.
    for (const std::size_t i : namedModels(data, dat()->getAllRangeDataUUIDs(), std::min(paths.size(), scans.size()))) {
        if (scans[i]) {
            scans[i]->RT = *change * scans[i]->RT;
            // The scan is passed on as its address in a number, which is meaningful only within
            // this process and while the scan lives. Null scans are skipped, and the notice goes
            // out even if the map stays empty.
            moved[paths[i]] = qlonglong(quintptr(scans[i]));
        }
    }
    // The capital T tells hosts this notice from that of the markers.
    announceMove("updateRT", {{"type", "request"}, {"rangeDataMap", moved}});
    return 0;
}

void VelmPostProcessUIControllerProxy::writePrjRt(const QString& uuid, const RigidMatrix& transform)
{
    VelmProjectsManager* manager = getMultiPrjManager(dat());
    const QVariantList values = toVariantList(transform);
    // The values from index 3 on are passed first and the leading three last. A failed write is
    // only logged: the callers still return 0, and the placement in memory stays moved.
    if (manager && !manager->writeProjectRt(uuid, values.mid(3), values.mid(0, 3)))
        VELM_LOG(0) << "update project rt failure";
}

} // namespace VelmPostProcess
