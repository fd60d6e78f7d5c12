/*
 * Opens marker files and point clouds beside the meshes of the base class, choosing by the file's
 * extension. Both loaders read into a local object, replace the data object's content only after
 * the read has succeeded, and meet in finishPointLoad. The flags in the result map then steer
 * finish, which draws and announces points itself and hands everything else to the base class.
 */
#include "Optimization/PointCloudPostController.h"

#include "Core/AscPointCloud.h"
#include "Core/ErrorCode.h"
#include "Core/FrameMarker.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Exchange/RenderRequest.h"
#include "Files/Reader.h"
#include "platform/framework/Pause.h"

#include <algorithm>

namespace VelmPostProcess {
namespace {

// The host knows these two, rather than OpenP3Failure and OpenAscFailure.
constexpr unsigned markerFileError = 0x1400002E;
constexpr unsigned pointCloudFileError = 0x1400002F;

} // namespace

PointCloudPostController::PointCloudPostController(QObject* parent) : MeshPostController(parent) {}

int PointCloudPostController::load(QVariantMap& request)
{
    const MeshSlotLock lock;
    setProgress(10);
    const QString path = request.value("filePath").toString();
    VELM_LOG(0) << "load, " << path;
    PostProcessDat* dat = getDat();
    if (!dat)
        return RequestFailed;

    // The case of the extension does not matter, and any other extension, or none, is left to the
    // mesh loader.
    if (path.endsWith(".p3", Qt::CaseInsensitive))
        return loadMarkers(*dat, path);
    if (path.endsWith(".asc", Qt::CaseInsensitive))
        return loadPointCloud(*dat, path);
    return MeshPostController::load(request);
}

void PointCloudPostController::discardModel(PostProcessDat& dat)
{
    dat.clearAll();
}

int PointCloudPostController::loadMarkers(PostProcessDat& dat, const QString& path)
{
    setProgress(20);
    FrameMarker markers;
    // A failed read returns before discardModel, so the model that was open stays as it is.
    if (!Reader::getInst()->readP3(path, &markers))
        return failLoad(markerFileError);

    markers.loadP3(true);
    // Counted before the move below, after which the points may be gone from the local object.
    const QVariantMap result{{"markersCount", static_cast<int>(markers.points.size())},
                             {"isFrameMarker", true},
                             {"hasMarker", true},
                             {"hasPointCloud", false}};
    discardModel(dat);
    *dat.getFrameMarker() = std::move(markers);
    // Set after discardModel, which clears the whole data object.
    dat.getModelType() = FrameMarkerModel;
    return finishPointLoad(dat, result);
}

int PointCloudPostController::loadPointCloud(PostProcessDat& dat, const QString& path)
{
    int progress = 20;
    setProgress(progress);
    // The bar moves by one for each call, whatever time is passed in. From 20 it reaches 80 after
    // 60 calls and then waits there for finishPointLoad.
    const auto onProgress = [&](int /*milliseconds*/) {
        progress = std::min(progress + 1, 80);
        setProgress(progress);
    };
    AscPointCloud cloud;
    if (!Reader::getInst()->readASC(path, &cloud, onProgress))
        return failLoad(pointCloudFileError);

    const QVariantMap result{{"vertexs", qulonglong{cloud.vCoords.size()}},
                             {"isPointCloud", true},
                             {"hasMarker", false},
                             {"hasPointCloud", true},
                             {"hasTexture", cloud.vColorEnabled}};
    discardModel(dat);
    *dat.getAscPointCloud() = std::move(cloud);
    dat.getModelType() = PointCloudModel;
    return finishPointLoad(dat, result);
}

int PointCloudPostController::failLoad(unsigned lastError)
{
    // Sets the error before the request fails, so that the cause is on record when the caller sees
    // RequestFailed.
    setLastError(lastError);
    hideProgress();
    return RequestFailed;
}

int PointCloudPostController::finishPointLoad(PostProcessDat& dat, const QVariantMap& result)
{
    setProgress(80);
    dat.setLoadModel(true);
    setProgress(99);
    CommonLib::pauseFor(200);
    finish(result);
    return RequestDone;
}

int PointCloudPostController::finish(const QVariantMap& result)
{
    const bool isPointCloud = result.value("isPointCloud").toBool();
    // A result with neither flag describes a mesh.
    if (!isPointCloud && !result.value("isFrameMarker").toBool())
        return MeshPostController::finish(result);

    // A result without "render" is drawn; only an explicit false prevents it.
    const bool rendered = result.value("render", true).toBool();
    if (rendered)
        sendToRender(renderRequest(isPointCloud ? RenderType::PointCloud : RenderType::FrameMarkers));

    // Markers bring no "vertexs", so that entry is then an invalid QVariant, whereas a missing
    // "markersCount" is sent as 0.
    QVariantMap notice{{"method", "finishPointCloud"},
                       {"render", rendered},
                       {"vertexs", result.value("vertexs")},
                       {"markersCount", result.value("markersCount").toInt()},
                       {"hasTexture", result.value("hasTexture", false)}};
    // Flags that the result lacks are sent as false, so the host finds all four keys in every
    // notice.
    for (const char* key : {"isFrameMarker", "isPointCloud", "hasPointCloud", "hasMarker"})
        notice[key] = result.value(key).toBool();
    publishSync(notice);
    return RequestDone;
}

} // namespace VelmPostProcess
