/*
 * Carries a meshing request from the host's message to the finished mesh on screen. apply() wraps
 * generate(), which runs the worker between a started and a finished notice, then renders,
 * measures and announces the committed mesh. The data object's mesh revision, compared before and
 * after the worker, tells whether a new mesh was committed, even by a job that failed.
 * Registrations take the same path but end after generateFinished() with a notice of their own.
 * The methods that touch the data object hold the MeshSlotLock and call each other while holding
 * it, so one thread must be able to take it repeatedly.
 */
#include "Generate/MeshGenerateController.h"

#include "Core/ConfigStrategies.h"
#include "Core/Guard.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Core/ProtocolKeys.h"
#include "Exchange/RenderRequest.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingChoice.h"
#include "Generate/MeshingSteps.h"
#include "Optimization/Preview.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/framework/Pause.h"
#include "platform/framework/VelmKRGlobalStateMgr.h"
#include "platform/reconstruction/OrvenixPost.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>

namespace VelmPostProcess {

using VelmAlgorithm::BaseTriMesh;

namespace {

/// The values of "paramType".
enum ParameterSet : int { kDefaultParameters = 0, kLastParameters = 1 };

bool isRegistration(const QVariantMap& request)
{
    // A request without the key reads as false and so counts as a meshing job.
    return request["globalRegistration"].toBool();
}

// Runs the worker and leaves its result in the request under "executeRet", where
// generateFinished() picks it up. A texture job keeps the alignment, because it works on the mesh
// that has been aligned.
int runWorker(MeshPost& worker, PostProcessDat& dat, QVariantMap& request)
{
    // A preview of the old mesh must not be confirmed over the new one, and its alignments are not the committed
    // mesh's.
    if (!isRegistration(request))
        Preview(dat).drop();
    // Read after the preview is dropped, so that only the worker's own commits count as a change.
    const quint64 revision = dat.meshRevision();
    const int result = worker.execute(&dat, request);
    // A new mesh lies where it was scanned, however its predecessor had been aligned.
    if (dat.meshRevision() != revision && !request.value("textureMap").toBool())
        dat.getFinalAlignMatrix() = {};
    VELM_LOG(0) << "generate ret = " << result;
    request["executeRet"] = result;
    return result;
}

Eigen::Vector3f measureSize(BaseTriMesh& mesh)
{
    VELM_LOG(0) << "calculateBoundBox mesh begin.";
    // Zeroed so that the size is defined, as 0, even if the call writes nothing.
    Eigen::Vector3f min = Eigen::Vector3f::Zero();
    Eigen::Vector3f max = Eigen::Vector3f::Zero();
    getAlgorithmProxy()->calculateBoundBox(&mesh, min, max);
    VELM_LOG(0) << "calculateBoundBox mesh end.";
    return max - min;
}

// Builds the host's description of the committed mesh, which must exist by now. `mode` is the
// worker's decoded mode; when it is empty, a new mesh is reported as not watertight.
QVariantMap finishMeshNotice(PostProcessDat& dat, const Eigen::Vector3f& size, const QVariantMap& request,
                             std::optional<VelmAlgorithm::MeshingMode> mode)
{
    BaseTriMesh& mesh = *dat.getMesh(CommittedSlot);
    // For a new mesh, hosts expect what they asked for. Only a mesh that may have been edited since is tested.
    const bool watertight = request["textureMap"].toBool() ? getAlgorithmProxy()->isWatertight(&mesh)
                                                           : mode == VelmAlgorithm::MeshingMode::Closed;
    // The sizes are the x, y and z extents of the bounding box. The counts are cast because
    // QVariant has no constructor for size_t on every platform.
    QVariantMap notice{
        {"method", "finishMesh"},
        {"render", true},
        {"triangles", static_cast<qulonglong>(mesh.faces.size())},
        {"vertexs", static_cast<qulonglong>(mesh.vCoords.size())},
        {"modelLength", size.x()},
        {"modelWidth", size.y()},
        {"modelHeight", size.z()},
        {"isWatertight", watertight},
        {"hasTexture", mesh.textureEnabled},
        {"scaleTexture", dat.hasProperty(PropertyName::resolutionRatio)},
        {"resolutionRatio", dat.getDoubleValue(PropertyName::resolutionRatio)},
        {"watertightMesh", true},
        {"meshId", static_cast<qlonglong>(dat.getId(true))},
    };
    if (request.contains("textureMap"))
        notice["textureMap"] = request["textureMap"];
    // The image size is sent for a textured mesh only, so a reader has to look at "hasTexture"
    // first. Columns are the width and rows the height.
    if (mesh.textureEnabled) {
        notice["imageWidth"] = mesh.textureImage.cols();
        notice["imageHeight"] = mesh.textureImage.rows();
    }
    return notice;
}

} // namespace

int MeshGenerateController::onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                                            std::shared_ptr<AbstractSerializableObject> payload)
{
    if (data.value("controller").toString() == ControllerName::laserMeshGenerate)
        return RequestFailed;
    return PostProcessController::onSubscribeData(std::move(topic), std::move(source), std::move(target),
                                                  std::move(data), std::move(payload));
}

QString MeshGenerateController::controllerName() const
{
    return ControllerName::meshGenerate;
}

int MeshGenerateController::controllerType() const
{
    return GenerateKind;
}

int MeshGenerateController::getDataType() const
{
    return kRangeData;
}

VelmConfigStrategy* MeshGenerateController::getStrategyInst()
{
    return PostProcessConfigStrategy::getInst();
}

// The job

int MeshGenerateController::apply(QVariantMap& request)
{
    // Held over both readings of the revision, so that no other holder of the lock can change the
    // mesh between them and be taken for this job.
    const MeshSlotLock lock;
    // Replaces whatever the sender put there, so the worker sees the type this controller serves.
    request["dataType"] = getDataType();
    PostProcessDat* dat = getDat();
    // The ratio belongs to the previous mesh. Left in place, it would make finishMeshNotice()
    // report the new one with "scaleTexture" set.
    if (dat)
        dat->removeProperty(PropertyName::resolutionRatio);
    const quint64 revision = dat ? dat->meshRevision() : 0;
    const int result = generate(request);
    // What was shown before a failed job is still what the user has.
    if (dat && (result == kJobDone || dat->meshRevision() != revision))
        dat->getModelType() = MeshModel;

    // Goes out after generate() has returned, so hosts get "postProcessFinished" before
    // "meshResult".
    publishResult("meshResult", result);
    if (VelmKRGlobalStateMgr::instance()->softwareWorkMode() != 0)
        publishResult("SDKFinishMesh", result);
    return result;
}

int MeshGenerateController::generate(QVariantMap& request)
{
    const MeshSlotLock lock;
    // Started once the lock is held, so the reported time leaves out the wait for other jobs but
    // includes showing the mesh.
    QElapsedTimer timer;
    timer.start();
    publishPostProcessStarted();

    bool endedWithoutMesh = false;
    // The lambda can return early at several points, and the finished notice below still goes out
    // for each of them with the code it returned.
    const int errorCode = resultOrFailure("generate", [&]() -> int {
        PostProcessDat* dat = getDat();
        const auto worker = createWatertightWrapObject(getDataType());
        if (!worker)
            VELM_LOG(2) << "invalid meshPost";
        if (!worker || !dat)
            return kJobFailed;
        const quint64 revision = dat->meshRevision();
        const int result = runWorker(*worker, *dat, request);
        // Called after a failure too, so that a failed registration can clean up. If the worker
        // returns kRegistrationRejected, "postProcessFinished" carries error code 3, while
        // generate() returns 0 and "meshResult" reports success.
        if (generateFinished(request) == kEndsWithoutMesh) {
            hideProgress();
            endedWithoutMesh = true;
            return result;
        }
        // The result of showing replaces the worker's: a job whose mesh cannot be rendered ends as
        // kJobFailed, although the mesh stays committed.
        if (result == kJobDone)
            return showMesh(*dat, request, worker->meshingMode());
        // A job that made its mesh and then failed, in its texture say, has committed that mesh: the viewer must
        // show what a save would write.
        if (dat->meshRevision() != revision && renderMesh(request) != kJobDone)
            VELM_LOG(0) << "render mesh failed.";
        return result;
    });

    publishPostProcessFinished(errorCode, timer.elapsed());
    // A registration has sent its result in a notice of its own; hosts expect its "meshResult" to be 0 either way.
    return endedWithoutMesh ? kJobDone : errorCode;
}

// For a mesh, any value but kEndsWithoutMesh lets generate() go on to show it, and
// changeTextureRatio() has then run before the mesh is rendered and announced.
int MeshGenerateController::generateFinished(QVariantMap& request)
{
    if (!isRegistration(request)) {
        changeTextureRatio();
        return 0;
    }
    const int result = request.value("executeRet").toInt();
    notifyAll({{"cmd", "globalRegistrationFinished"}, {"method", "globalRegistrationFinished"}, {"ret", result}});
    // A failed registration empties the list of scans, after the host has been told. After a
    // successful one they stay, for confirm() to publish or undo() to drop.
    if (PostProcessDat* dat = getDat(); dat && result != kJobDone)
        dat->clearAllRangeData();
    return kEndsWithoutMesh;
}

/// Hands the committed mesh to the host's viewer, measures it and announces it as made in the worker's `mode`.
int MeshGenerateController::showMesh(PostProcessDat& dat, const QVariantMap& request,
                                     std::optional<VelmAlgorithm::MeshingMode> mode)
{
    // Sends pending scan transforms before the mesh is rendered.
    update();
    dat.setLoadModel(false);
    // The pauses at 80, 90 and 99 percent add half a second in total to each mesh that is shown.
    publishProgressAndPause(80, 100);

    BaseTriMesh& mesh = *dat.getMesh(CommittedSlot);
    if (mesh.textureEnabled)
        VELM_LOG(0) << "gen mesh, imgw: " << mesh.textureImage.cols() << ", imgh: " << mesh.textureImage.rows();
    // Without a renderer the job stops here, so the host gets no "finishMesh" and the stored point
    // distance keeps its old value.
    if (renderMesh(request) != kJobDone)
        return kJobFailed;
    publishProgressAndPause(90, 200);

    const Eigen::Vector3f size = measureSize(mesh);
    VELM_LOG(0) << "estimatePointDis begin.";
    // The getter returns a reference, so this stores the estimate for the new mesh in the data
    // object.
    dat.getPointDisFroHole() = getAlgorithmProxy()->estimatePointDis(&mesh);
    VELM_LOG(0) << "estimatePointDis end.";
    publishProgressAndPause(99, 200);

    const QVariantMap notice = finishMeshNotice(dat, size, request, mode);
    VELM_LOG(0) << "publish finishMesh begin.";
    notifyAll(notice);
    VELM_LOG(0) << "gen mesh end.";
    return kJobDone;
}

int MeshGenerateController::renderMesh(const QVariantMap& request)
{
    VELM_LOG(0) << "render mesh begin.";
    PostProcessController* renderer = getRender({});
    if (!renderer)
        return kJobFailed;
    QVariantMap render = renderRequest(RenderType::Mesh);
    if (request.contains("role"))
        render["role"] = request["role"];
    // Calls the renderer directly instead of notifying all listeners. kJobDone below says that the
    // request was handed over, not what became of it.
    renderer->onSubscribeData({}, {}, {}, render, {});
    VELM_LOG(0) << "render mesh end.";
    return kJobDone;
}

// The other requests

int MeshGenerateController::undo(QVariantMap& request)
{
    const MeshSlotLock lock;
    PostProcessDat* dat = getDat();
    // Only one of the two is dropped: undoing a registration leaves the committed mesh alone, and
    // undoing a mesh leaves the scans.
    if (dat && isRegistration(request))
        dat->clearAllRangeData();
    else if (dat)
        dat->clearMesh(CommittedSlot);
    return RequestDone;
}

int MeshGenerateController::confirm(QVariantMap& request)
{
    // Sends nothing if the transforms have been published since they last changed.
    if (isRegistration(request))
        update();
    return RequestDone;
}

void MeshGenerateController::fitView()
{
    VELM_LOG(0) << "sendCurStateToSceneController confirm";
    notifyAll({{"cmd", "setConfig"},
               {"target", "laserSendDataToClientController"},
               {"type", "fitView"},
               {"setDefaultView", false}});
    CommonLib::pauseFor(500);
}

int MeshGenerateController::clear(QVariantMap& request)
{
    // A request without "all" is accepted and changes nothing.
    if (!request.value("all").toBool())
        return RequestDone;
    const MeshSlotLock lock;
    if (PostProcessDat* dat = getDat())
        dat->clearAll();
    return RequestDone;
}

int MeshGenerateController::infoCollecting(QVariantMap& request)
{
    request["cmd"] = "vqInfoCollectCmd";
    // Looks idle but is not: a missing key is inserted with an invalid value, so the report
    // carries all six keys.
    for (const char* key : {"meshingType", "no", "width", "length", "height", "faceNum"})
        request[key] = request.value(key);
    notifyAll(request);
    return RequestDone;
}

void MeshGenerateController::update()
{
    const MeshSlotLock lock;
    PostProcessDat* dat = getDat();
    if (!dat || !dat->getUpdate())
        return;
    // Cleared before publishing, so that an update() called while the notice is being delivered
    // does not send it again.
    dat->setUpdate(false);
    publishUpdateRt();
}

// The meshing options

int MeshGenerateController::getParameters(QVariantMap& request)
{
    CommonLib::pauseFor(200);
    const int wanted = request.value("paramType").toInt();
    // An unknown type fails without a reply to the host. A missing "paramType" reads as 0 and asks
    // for the defaults.
    if (wanted != kDefaultParameters && wanted != kLastParameters)
        return RequestFailed;

    QVariantMap reply{{"method", "getParameters"}, {"code", 0}, {"paramType", wanted}};
    bool withDefaults = true;
    if (wanted == kLastParameters) {
        const QVariantMap last = getLastParameters(request);
        reply["lastChoice"] = last;
        // The defaults go along when the last choice was the recommended one or when none was ever
        // saved. A saved choice of the user's own is sent without them.
        withDefaults = last["isRecommend"].toBool() || !last["hasLastChoice"].toBool();
    }
    if (withDefaults)
        reply["parameters"] = getDefaultParameters(request);
    notifyAll(reply);
    return RequestDone;
}

int MeshGenerateController::save(QVariantMap& request)
{
    writeLastChoice(request.value("lastChoice").toMap(), *this, getStrategyInst());
    return RequestDone;
}

QVariantMap MeshGenerateController::getLastParameters(QVariantMap& /*request*/)
{
    return readLastChoice(*this, getStrategyInst());
}

QVariantMap MeshGenerateController::getDefaultParameters(QVariantMap& /*request*/)
{
    // The engine is built over an empty mesh just to read its default parameters; nothing is
    // meshed. The mesh is declared first so that it outlives the engine.
    BaseTriMesh unused;
    VelmAlgorithm::OrvenixLaserPost engine(unused);
    engine.set_default_param(kFallbackPointDistance);
    // The engine holds the share of faces to keep and the dialog the percentage to remove: a rate
    // of 0.7 is shown as 30, which MeshingChoice::applyTo() turns back into 0.7. The clamp keeps
    // the percentage between 0 and 100.
    QVariantMap defaults{
        {"filter", engine.param._optStg},
        {"simplification", true},
        {"simplify", (1 - std::clamp(engine.param._simpRate, 0.0F, 1.0F)) * 100},
        {"removeSmallPart", 1.0F},
        {"multiBoundBox", 0},
        {"smooth", 1},
    };
    // These come from the configuration and not from the engine, so a subclass with its own
    // strategy offers its own values.
    for (const char* key : {"watertightMaxFillParam", "unwatertightMaxFillParam", "fillSmallHole"})
        defaults[key] = getConfig(key, getStrategyInst()).toInt();
    for (const char* key : {"smallHolePerimeter", "fillMarkerHole"})
        defaults[key] = getConfig(key, getStrategyInst()).toFloat();
    return defaults;
}

// Notices

void MeshGenerateController::publishPostProcessStarted()
{
    notifyAll(QVariantMap{{ProtocolKeys::cmd, "postProcessStarted"}});
    qDebug() << "publishPostProcessStarted";
}

void MeshGenerateController::publishPostProcessFinished(int errorCode, qint64 milliseconds)
{
    qDebug() << "publishPostProcessFinished";
    notifyAll({{ProtocolKeys::cmd, "postProcessFinished"}, {"errorCode", errorCode}, {"elapsedTimer", milliseconds}});
}

void MeshGenerateController::publishProgressAndPause(int percent, int milliseconds)
{
    notifyAll(meshingProgressNotice(percent));
    CommonLib::pauseFor(milliseconds);
}

void MeshGenerateController::publishResult(const char* method, int code)
{
    notifyAll({{"method", method}, {"code", code}, {"success", code == 0}});
}

/// The host gets the address of each scan under its path, and reads the transform while the notice is delivered.
void MeshGenerateController::publishUpdateRt()
{
    // The notice carries raw addresses, so the lock has to last until it has been delivered;
    // otherwise a scan could be released while the host reads it.
    const MeshSlotLock lock;
    QVariantMap addresses;
    if (PostProcessDat* dat = getDat()) {
        const auto& scans = dat->getAllRangeData();
        const auto& paths = dat->getAllRangeDataFullPath();
        // Scan i belongs to path i. The shorter list sets the end, so neither is read past its
        // last entry.
        for (std::size_t i = 0; i < std::min(scans.size(), paths.size()); ++i) {
            if (scans[i])
                addresses[paths[i]] = QVariant::fromValue(reinterpret_cast<long>(scans[i]));
        }
    }
    // Without a data object the notice still goes out, with an empty map.
    notifyAll({{"cmd", "updateRT"}, {"type", "request"}, {"mod", "mesh"}, {"rangeDataMap", addresses}});
}

} // namespace VelmPostProcess
