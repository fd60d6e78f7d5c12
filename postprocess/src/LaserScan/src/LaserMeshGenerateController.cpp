/*
 * Runs a laser meshing job from the request to the published result. apply() asks the host for the
 * project meshes and sleeps until commonExecute() receives them in a later message; latest_,
 * guarded by mutex_, carries the delivery across and arrived_ wakes the sleeper. The delivery then
 * moves to current_, the scene is adjusted to it, and the generation base does the meshing on the
 * shared laser data object. The remaining methods answer smaller requests, mostly by sending
 * notices.
 */
#include "LaserScan/include/LaserMeshGenerateController.h"

#include "Core/Guard.h"
#include "Core/MeshSlotLock.h"
#include "Exchange/SdkSubscriber.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingSteps.h"
#include "LaserScan/include/LaserMeshData.h"
#include "LaserScan/src/inner/LaserSupport.h"
#include "platform/framework/Pause.h"
#include "platform/framework/ProgressManager.h"

#include <QScopeGuard>

#include <utility>

namespace VelmPostProcess {

int LaserMeshGenerateController::onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                                                 std::shared_ptr<AbstractSerializableObject> payload)
{
    // A subscriber made for the topic takes the message whole; the method and command below are
    // looked at when there is none.
    if (const auto subscriber = createSubscriber(topic, this, ScanLightType::Laser))
        return subscriber->subscribe(data);
    // An undo message ends here with 0 whatever undo() returned, and is not offered to the base.
    if (data.value("method").toString() == "undo") {
        resultOrFailure("undo", [&] { return undo(data); });
        return 0;
    }
    // A result other than 0 means that the command was consumed. With 0 the message was not meant
    // for commonExecute() and goes on to the base.
    if (data.contains("cmd") && resultOrFailure("commonExecute", [&] { return commonExecute(data); }) != 0)
        return 0;
    // Past the generation base, which drops what is addressed to this controller.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    return PostProcessController::onSubscribeData(std::move(topic), std::move(source), std::move(target),
                                                  std::move(data), std::move(payload));
}

QString LaserMeshGenerateController::controllerName() const
{
    return ControllerName::laserMeshGenerate;
}

int LaserMeshGenerateController::getDataType() const
{
    return kLaserMeshes;
}

PostProcessDat* LaserMeshGenerateController::getDat()
{
    // The query serves the log alone. A missing data object is reported, and the next statement
    // then creates it.
    if (!queryPostProcessObject(ObjectName::laserDat))
        VELM_LOG(0) << "No " << ObjectName::laserDat;
    return getOrCreatePostProcessObject<PostProcessDat>(ObjectName::laserDat);
}

PostProcessController* LaserMeshGenerateController::getRender(QString /*name*/)
{
    return getOrCreatePostProcessObject<PostProcessController>(ObjectName::laserRender);
}

void LaserMeshGenerateController::setProgress(int percent)
{
    LASER_LOG("setProgress") << "progressVars:" << percent;
    notifyAll(meshingProgressNotice(percent));
}

int LaserMeshGenerateController::apply(QVariantMap& request)
{
    // Setting the flag and reading its old value is one atomic step, so of two simultaneous calls
    // just one gets through. The refused call leaves before the guard below exists and thus cannot
    // clear the flag of the running job. It publishes no result either.
    if (running_.exchange(true)) {
        LASER_LOG("apply") << "apply ignored, laser mesh generation is already running";
        return RequestFailed;
    }
    // Clears the flag on every way out, an exception included; otherwise later jobs would be
    // refused for good.
    const auto idleAgain = qScopeGuard([this] { running_ = false; });

    const int result = resultOrFailure("apply", [&] { return meshProjects(request); });
    // Drops the delivered meshes before the result is announced, so they are not kept in memory
    // until the next job.
    current_ = {};
    LASER_LOG("apply") << "ret:" << result;
    publishResult("meshResult", result);
    return result;
}

int LaserMeshGenerateController::meshProjects(QVariantMap& request)
{
    // Writes the default back into the request, so the key is there for later steps, and the
    // setting stored next has the same value.
    request["ignore_memory_check"] = request.value("ignore_memory_check", false);
    storeLaserSetting("ignore_memory_check", request["ignore_memory_check"].toBool());

    // Two failures are told apart: no answer in time gives RequestFailed, while an answer without
    // usable meshes passes on its own result. The scene is not touched in either case.
    std::optional<LaserDelivery> delivery = requestProjects();
    if (!delivery)
        return RequestFailed;
    if (delivery->result != LaserDelivery::Complete)
        return delivery->result;
    current_ = std::move(*delivery);

    changeShowHideStatus(current_.shownModels, true);
    changeShowHideStatus(current_.hiddenModels, false);
    hideAllMarkers();
    return generate(request);
}

/// Nothing when the host does not answer in time. What it delivered unasked is not taken for the answer.
std::optional<LaserDelivery> LaserMeshGenerateController::requestProjects()
{
    std::unique_lock lock(mutex_);
    latest_.reset();
    // The mutex must be free while the request goes out. If the host answered within notifyAll(),
    // receiveProjectsData() would need this same mutex and could not go on.
    lock.unlock();

    LASER_LOG("apply") << "want to get mesh from VelmProjectsManager";
    notifyAll({{"cmd", "getMeshData"},
               {"target", "VelmProjectsManager"},
               {"from", "PostProcessUIController"},
               {"newProjectKR4", true}});

    lock.lock();
    LASER_LOG("apply") << ":before wait projects size:" << storedProjects_;
    // The condition is tested before sleeping, so a delivery that came before the wait began is
    // not missed, and a wake-up without one does not end the wait. When the time is up, latest_ is
    // still empty.
    arrived_.wait_for(lock, deliveryTimeLimit, [this] { return latest_.has_value(); });
    LASER_LOG("apply") << ":after wait projects size:" << storedProjects_;
    // Takes the delivery out and leaves latest_ empty, so that the meshes are not held there
    // during the job.
    return std::exchange(latest_, std::nullopt);
}

int LaserMeshGenerateController::generate(QVariantMap& request)
{
    // Declared before the cleanup guard and therefore destroyed after it: the meshes and the
    // engine are dropped while the lock is still held.
    const MeshSlotLock lock;
    // The copies of the projects' meshes, and the engine's copies of those, are of no use after the job.
    const auto release = qScopeGuard([&] {
        request.remove("projectData");
        if (auto* dat = getPostProcessObject<LaserMeshData>(ObjectName::laserDat)) {
            dat->loadPrjData({});
            dat->loadLaserAlgo(nullptr);
        }
    });
    request.insert({{"projectData", QVariant::fromValue(current_.projects)},
                    {"dataType", getDataType()},
                    {"hasSophyMesh", current_.hasSophyMesh},
                    {"isGenerateCloudFlagList", QVariant::fromValue(current_.generateCloudFlags)}});
    VELM_LOG(0) << "generate"
                << "start to generate";
    // The qualified name calls the base's steps; an unqualified call would run this method again
    // without end.
    return MeshGenerateController::generate(request);
}

int LaserMeshGenerateController::receiveProjectsData(const QVariantMap& message)
{
    // Also when the meshes do not fit into memory, the apply() that waits must learn that they will not come.
    LaserDelivery delivery;
    // Set in advance, so that a conversion that breaks off before assigning a delivery still
    // leaves a failure for apply() to find.
    delivery.result = LaserDelivery::MeshMissing;
    const int result = resultOrFailure("receiveProjectsData", [&] {
        delivery = LaserDelivery::from(message);
        return delivery.result;
    });
    if (result == LaserDelivery::Complete)
        storeLaserSetting("hasSophyMesh", delivery.hasSophyMesh);

    const std::lock_guard lock(mutex_);
    // The size has to be read before the next line moves the delivery away. It is kept for the log
    // lines around the wait.
    storedProjects_ = delivery.projects.prjs.size();
    // A failed delivery is stored as well, since its result is what tells the waiting apply() to
    // stop at once instead of sleeping until the time limit.
    latest_ = std::move(delivery);
    arrived_.notify_all();
    return result;
}

// Returns 1 for a command that it handled and 0 for an unknown one. The result of
// receiveProjectsData() is not returned, because apply() learns it from the stored delivery.
int LaserMeshGenerateController::commonExecute(QVariantMap& data)
{
    const QString command = data.value("cmd").toString();
    if (command == "sendPrjsMeshDataToVQ") {
        receiveProjectsData(data);
        VELM_LOG(0) << "commonExecute"
                    << "start to notify";
        return 1;
    }
    if (command == "releaseMeshData") {
        // The clearing goes through the lock that generate() holds during a job, so the slots are
        // not emptied while the meshing still uses them.
        MeshSlotLock::runWhenFree([this] {
            if (PostProcessDat* dat = getDat())
                dat->clearMesh(AllSlots);
        });
        return 1;
    }
    return 0;
}

int LaserMeshGenerateController::undo(QVariantMap& request)
{
    using namespace ProgressCtrl;
    LASER_LOG("undo") << "undo";
    // A request without the key shows the progress, as a missing value reads as false. The flag
    // decides on both the start and the finish, which keeps the two paired.
    const bool showProgress = !request.value("notShowProcessBar").toBool();
    if (showProgress)
        ProgressManager::getInstance()->startProgress(ProgressType::Busy, ProgressInfo::Undoing);
    CommonLib::pauseFor(100);
    hideAllMarkers();
    if (showProgress)
        ProgressManager::getInstance()->finish(1000);
    return RequestDone;
}

int LaserMeshGenerateController::confirm(QVariantMap& /*request*/)
{
    fitView();
    return RequestDone;
}

int LaserMeshGenerateController::infoCollecting(QVariantMap& request)
{
    // The caller's own request becomes the report: its command is overwritten, and whatever else
    // it contains is sent along.
    request["cmd"] = "vqInfoCollectCmd";
    request["meshingType"] = kOpenMode;
    // The report has these keys even where the request had none.
    for (const char* key : {"no", "width", "length", "height", "faceNum"})
        request.insert(key, request.value(key));
    LASER_LOG("infoCollecting") << "meshingType: " << request["meshingType"].toInt()
                                << " no: " << request["no"].toBool() << " width: " << request["width"].toDouble()
                                << " length: " << request["length"].toDouble()
                                << " height: " << request["height"].toDouble()
                                << " faceNum: " << request["faceNum"].toInt() << " ";
    notifyAll(request);
    return RequestDone;
}

void LaserMeshGenerateController::setCommonConfig(const QVariantMap& config)
{
    // Other configuration types are ignored.
    if (config["cfgType"].toString() == "setProgress")
        setProgress(config["value"].toInt());
}

void LaserMeshGenerateController::changeShowHideStatus(const QStringList& names, bool visible)
{
    notifyAll({{"cmd", "SetModelsVisible"}, {"names", names}, {"visible", visible}});
}

void LaserMeshGenerateController::hideAllMarkers()
{
    notifyAll({{"cmd", "setAllModelMarkerVisible"}, {"visible", false}});
}

void LaserMeshGenerateController::deleteMeshScene()
{
    notifyAll({{"cmd", "DeleteModelData"}, {"rgeNames", "PostProcess.Mesh"}});
}

} // namespace VelmPostProcess
