/*
 * Has a service object of the host build one mesh from all projects and reports how that went. The
 * service is looked up by name and called through Qt's meta-object system, with its settings and
 * progress callbacks packed into one map. The callbacks translate the service's own 0 to 100 into
 * the worker's share of the progress bar. The call is synchronous, so the mesh is filled, or the
 * failure known, when unwatertightAsync() returns.
 */
#include "Generate/Infrared/FastLowQualityMesh.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Generate/PostCloud.h"
#include "km_common/src/FrameWashing.h"
#include "platform/data/Result.h"
#include "platform/framework/StateFolder.h"
#include "platform/framework/VelmBox.h"
#include "platform/framework/VelmErrorCodeTool.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/VelmProjectsManager.h"

#include <QSettings>

namespace VelmPostProcess {
namespace {

bool isSwitchedOn()
{
    // Read when the object is constructed, so an edit of the file affects only objects made later.
    const QSettings settings(CommonLib::StateFolder::resolve("./fastlowquality.ini"), QSettings::IniFormat);
    return settings.value("mesh/enablefastlowquality", false).toBool();
}

// The two messages tell a failed lookup from one that succeeded without giving an object. The
// caller just tests the pointer.
QObject* findService(VelmProjectsManager& projects)
{
    CommonLib::VelmQObject* service = nullptr;
    if (!projects.box()->queryObject("GenerateDataProcess", service))
        VELM_LOG(0) << "unwatertightAsync Query GenerateDataProcess failed";
    else if (!service)
        VELM_LOG(0) << "unwatertightAsync Convert DepthGenerataPointCloudProcess failed";
    return service;
}

/// The service casts the pointer back to exactly this function type.
template <class Signature>
QVariant asVariant(std::function<Signature> callback)
{
    // A shared_ptr<void> made this way keeps the deleter of the real type, so the function and its
    // captures are destroyed properly. The type itself is lost, hence the need for an exact
    // signature.
    return QVariant::fromValue(std::shared_ptr<void>(std::make_shared<std::function<Signature>>(std::move(callback))));
}

QVariantMap serviceParameters(PostProcessDat& dat, const PostCloud* worker, float begin, float end)
{
    // Captured by value, because the returned map carries the callbacks out of this function. The
    // worker is held as a plain pointer and must outlive their use. With begin 20 and end 60, a
    // service percentage of 50 becomes 20 + 0.5 * 40 = 40.
    const auto onTheBar = [=](float percent) { return begin + percent / 100 * (end - begin); };
    const auto progress = [=](float percent) {
        VELM_LOG(0) << "fast mesh progress " << percent << " real progress " << onTheBar(percent) << " begin " << begin
                    << " end " << end;
        // The cast cuts off the fraction, so 33.7 is shown as 33.
        worker->setProgress(static_cast<int>(onTheBar(percent)));
    };
    const auto showOrHide = [=](bool hide, float percent) {
        if (hide)
            worker->hideProgress();
        else
            worker->showProgress(onTheBar(percent));
    };
    return {
        {"handleName", "speckle"},
        {"generateType", 1},
        {"scanWithTexture", false},
        {"hairEnhance", false},
        {"approach", "endScanBtn"},
        {"projList", projectNamesOf(dat.getAllPrjFullPath())},
        {"progressFun", asVariant<void(float)>(progress)},
        {"hideProgressFun", asVariant<void(bool, float)>(showOrHide)},
        {"beginProgress", 0},
        {"endProgress", 100},
    };
}

} // namespace

FastLowQualityMesh::FastLowQualityMesh() : enabled_(isSwitchedOn()) {}

int FastLowQualityMesh::unwatertightAsync(VelmProjectsManager* projects,
                                          std::shared_ptr<VelmAlgorithm::BaseTriMesh>& mesh, PostProcessDat* dat,
                                          const PostCloud* worker, float begin, float end)
{
    // `projects` and `dat` are dereferenced without a test, so callers must pass valid pointers.
    QObject* service = findService(*projects);
    if (!service)
        return kJobFailed;
    // Qt matches the arguments by these spellings of their types.
    CommonLib::VelmErrorCode result = VelmAlgorithm::kRunningError;
    // A direct connection runs the method on this thread before the statement ends, which keeps
    // the temporary arguments alive long enough. `result` starts as an error and keeps that value
    // if no method matches the name and types.
    const bool invoked = QMetaObject::invokeMethod(
        service, "generatePointCloud", Qt::DirectConnection, Q_RETURN_ARG(CommonLib::VelmErrorCode, result),
        Q_ARG(QVariantMap, serviceParameters(*dat, worker, begin, end)),
        Q_ARG(std::shared_ptr<VelmAlgorithm::BaseTriMesh>&, mesh),
        Q_ARG(const std::vector<VelmAlgorithm::RigidMatrix>&, dat->getAllMatrixs()),
        Q_ARG(const std::vector<std::vector<VelmAlgorithm::MarkerPtCloud>>&, dat->getAllMarkers()), Q_ARG(bool, true));
    // A result of 0 with a null mesh still counts as a failure, so kJobDone means there is a mesh.
    if (invoked && result == 0 && mesh)
        return kJobDone;
    VELM_LOG(0) << "unwatertightAsync generatePointCloud failed, invoked: " << invoked << ", ret: " << result;
    return kJobFailed;
}

} // namespace VelmPostProcess
