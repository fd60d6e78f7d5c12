/*
 * Works out the infrared dialog's proposals and handles its requests. The defaults are built in
 * layers: the base class's values, then those for the current scan's point distance and type, then
 * part size and marker holes from a survey of the projects, with later layers replacing earlier
 * ones. Generation is passed to the base class with the request marked as asynchronous. The KM
 * variant saves in two steps, first keeping an applied request in memory and then writing the
 * user's choice from it on confirmation, with a mutex around both.
 */
#include "Generate/Infrared/IrControllers.h"

#include "Core/ConfigStrategies.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Exchange/SdkSubscriber.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingChoice.h"
#include "Generate/MeshingSteps.h"
#include "VelmPostProcessFactory.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/OrvenixPost.h"

#include <QElapsedTimer>
#include <QThread>

#include <cmath>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr int kLooksForMeshes = 1000;
constexpr int kMicrosecondsBetweenLooks = 200;

struct CurrentScan {
    float pointDistance;
    int scanType;
};

CurrentScan askCurrentScan(VelmProjectsManager& manager)
{
    // These are start values, which stand if the manager leaves them as they are.
    QVariantMap values{{"solutionMeshPointDis", 0.0}, {"scanType", 1}};
    VELM_LOG(0) << "getCurrentPrjValue begin.";
    manager.getCurrentPrjValue(values);
    VELM_LOG(0) << "getCurrentPrjValue end.";

    CurrentScan scan{values["solutionMeshPointDis"].toFloat(), values["scanType"].toInt()};
    if (values.contains("SCAN_OPTION")) {
        const int option = values["SCAN_OPTION"].toInt();
        // When the option is present it overrides `scanType`, and bit 0x02 is tested before 0x10:
        // 0x12 gives 0, 0x10 gives 2, and neither bit gives 1.
        scan.scanType = (option & 0x02) != 0 ? 0 : (option & 0x10) != 0 ? 2 : 1;
    }
    VELM_LOG(0) << "pointDis:" << scan.pointDistance << ", scanType:" << scan.scanType;
    return scan;
}

QVariantMap defaultsFor(const CurrentScan& scan)
{
    // The small margin makes a float distance of 0.5 count as dense, giving 40 with simplification
    // on, while 0.6 gives 20 with it off. A distance of 0 is dense as well.
    const bool dense = scan.pointDistance <= 0.5001;
    QVariantMap defaults{{"simplify", dense ? 40.0 : 20.0}, {"simplification", dense}};
    // For type 1 or 2 a distance of 0.2 gives filter 3 and 0.3 gives filter 1. Any other type adds
    // neither key, so the base class's values remain.
    if (scan.scanType == 0)
        defaults.insert({{"filter", 2}, {"smooth", 3}});
    else if (scan.scanType == 1 || scan.scanType == 2)
        defaults.insert({{"filter", scan.pointDistance >= 0.20001 ? 1 : 3}, {"smooth", 1}});
    return defaults;
}

/// Looks again while the data object knows of no project meshes, since they may be on their way; after that, sees no
/// projects. Takes no lock: the summary is what the last job left.
PostProcessDat::ProjectSummary surveyProjects(const PostProcessDat& dat)
{
    VELM_LOG(0) << "getAllTriMeshs begin.";
    PostProcessDat::ProjectSummary projects = dat.projectSummary();
    // Blocks the calling thread. A thousand looks with pauses of 200 microseconds make at least
    // 0.2 seconds when no mesh turns up.
    for (int look = 0; look < kLooksForMeshes && projects.meshes == 0; ++look) {
        QThread::usleep(kMicrosecondsBetweenLooks);
        projects = dat.projectSummary();
    }
    VELM_LOG(0) << "getAllTriMeshs end.";
    VELM_LOG(0) << "getBoundBox begin.";
    VELM_LOG(0) << "getBoundBox end.";
    return projects;
}

/// The engine's smallest part as the dialog offers it: a whole percentage of the square of a tenth of the diagonal, or,
/// for a model too small for that, the area itself.
QVariant removeSmallPartFor(float pointDistance, float diagonal)
{
    // The engine needs a mesh to be constructed, but here it serves only to derive its default
    // part area from the point distance.
    BaseTriMesh unused;
    OrvenixLaserPost engine(unused);
    engine.set_default_param(pointDistance);
    const float area = engine.param._minSmallPartArea;
    // Written as a negation so that a diagonal that is not a number ends up here too. An area of 0
    // is offered as 1.
    if (!(diagonal > 10))
        return area == 0 ? 1.0F : area;
    // An area of 3 and a diagonal of 110 give 300 / 121 = 2.47, which is returned as 2. A diagonal
    // above 10 keeps the divisor at 1 or more, and the cap keeps the cast within the range of int.
    const double percent = std::floor(100 * area) / std::floor(std::pow(0.1 * diagonal, 2));
    return percent >= 1 ? static_cast<int>(std::min<double>(percent, std::numeric_limits<int>::max())) : 1;
}

} // namespace

int IrMeshGenerateController::onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                                              std::shared_ptr<AbstractSerializableObject> payload)
{
    // A topic with a subscriber of its own is finished here, and the base class does not see the
    // message. `data` is moved only on that path, so it is still intact below.
    if (const auto subscriber = createSubscriber(topic, this))
        return subscriber->subscribe(std::move(data));
    if (data.contains("controller"))
        VELM_LOG(0) << "controllerName: " << data.value("controller").toString();
    return MeshGenerateController::onSubscribeData(std::move(topic), std::move(source), std::move(target),
                                                   std::move(data), std::move(payload));
}

QString IrMeshGenerateController::controllerName() const
{
    return ControllerName::irMeshGenerate;
}

int IrMeshGenerateController::getDataType() const
{
    return kInfraredCloud;
}

VelmConfigStrategy* IrMeshGenerateController::getStrategyInst()
{
    return PostProcessIrConfigStrategy::getInst();
}

QVariantMap IrMeshGenerateController::getDefaultParameters(QVariantMap& request)
{
    VELM_LOG(0) << "getDefaultParameters start";
    QElapsedTimer clock;
    clock.start();
    QVariantMap defaults = MeshGenerateController::getDefaultParameters(request);

    float pointDistance = kFallbackPointDistance;
    if (VelmProjectsManager* manager = getMultiPrjManager(this)) {
        const CurrentScan scan = askCurrentScan(*manager);
        // Inserting a map replaces the values of keys that are already there, so the scan's
        // proposals win over the base class's.
        defaults.insert(defaultsFor(scan));
        pointDistance = scan.pointDistance;
    }
    const PostProcessDat* dat = getDat();
    // Without a data object there is nothing to wait for, and an empty summary is used.
    const PostProcessDat::ProjectSummary projects = dat ? surveyProjects(*dat) : PostProcessDat::ProjectSummary();
    defaults["removeSmallPart"] = removeSmallPartFor(pointDistance, projects.diagonal);
    defaults["fillMarkerHole"] = projects.hasMarkers;
    VELM_LOG(0) << "getDefaultParameters end, takes:" << clock.elapsed();
    return defaults;
}

QVariantMap IrMeshGenerateController::getLastParameters(QVariantMap& request)
{
    VELM_LOG(0) << "getLastParameters start";
    QElapsedTimer clock;
    clock.start();
    QVariantMap last = MeshGenerateController::getLastParameters(request);
    last["simplify"] = getConfig("last_simplify", getStrategyInst()).toFloat();
    VELM_LOG(0) << "getLastParameters end, takes: " << clock.elapsed();
    return last;
}

int IrMeshGenerateController::generate(QVariantMap& request)
{
    // The request is the caller's own map, so the caller sees this key afterwards.
    request["async"] = true;
    return MeshGenerateController::generate(request);
}

int IrKMMeshGenerateController::confirm(QVariantMap& /*request*/)
{
    fitView();
    return RequestDone;
}

int IrKMMeshGenerateController::save(QVariantMap& request)
{
    const QString mode = request.value("saveMode").toString();
    // Held until the helper returns, so a confirmation on one thread cannot read `kept_` while
    // another replaces it. The helpers take no lock themselves.
    const std::lock_guard lock(keptMutex_);
    if (mode == "applied")
        return saveApplied(request);
    return mode == "confirmed" ? saveConfirmed(kept_) : kUnknownSaveMode;
}

int IrKMMeshGenerateController::saveApplied(const QVariantMap& request)
{
    // A later apply replaces the earlier one. Confirming does not clear it, so a second
    // confirmation writes the same choice again.
    kept_ = request;
    return RequestDone;
}

int IrKMMeshGenerateController::saveConfirmed(const QVariantMap& kept)
{
    const QVariantMap lastChoice = kept["lastChoice"].toMap();
    // A recommended choice stores two flags and none of its parameters. If nothing was applied,
    // `kept` is empty, nothing is written and the request still counts as done.
    if (lastChoice["isRecommend"].toBool())
        setConfigs({{"last_is_recommend", true}, {"is_last_choice", false}}, getStrategyInst());
    else if (!kept.isEmpty())
        writeLastChoice(lastChoice, *this, getStrategyInst());
    return RequestDone;
}

QVariantMap IrKMMeshGenerateController::getDefaultParameters(QVariantMap& request)
{
    QVariantMap defaults = IrMeshGenerateController::getDefaultParameters(request);
    // Replaces the share that the parent worked out from the model's size, though the parent's
    // survey and its wait still take place.
    defaults["removeSmallPart"] = 1;
    return defaults;
}

} // namespace VelmPostProcess
