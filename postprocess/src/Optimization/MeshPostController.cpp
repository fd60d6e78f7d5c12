// The controller's entry and the edit cycle. Its other requests are in the files MeshPost*.cpp beside this one.

#include "Optimization/MeshPostController.h"

#include "Core/ConfigStrategies.h"
#include "Core/Conversions.h"
#include "Core/Guard.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Exchange/RenderRequest.h"
#include "Exchange/SdkSubscriber.h"
#include "Optimization/MeshOpt.h"
#include "Optimization/MeshStatistics.h"
#include "Optimization/Preview.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "VelmPostProcessFactory.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/framework/Pause.h"

using namespace VelmAlgorithm;
using CommonLib::pauseFor;

namespace VelmPostProcess {
namespace {

// Turns the statistics of a result into the "finishMesh" message. The keys of the first list are
// in every notice, with an invalid value where the result lacks them; the others appear only when
// the result has them, so the host can test for their presence.
QVariantMap finishMeshNotice(const QVariantMap& result, bool rendered)
{
    QVariantMap notice{{"method", "finishMesh"}, {"render", rendered}};
    for (const char* key :
         {"triangles", "vertexs", "modelLength", "modelWidth", "modelHeight", "scaleTexture", "resolutionRatio"})
        notice[key] = result.value(key);
    for (const char* key : {"isWatertight", "cancel", "hasColorData", "meshId"}) {
        if (result.contains(key))
            notice[key] = result[key];
    }
    // The image size travels with "hasTexture" and is left out together with it.
    if (result.contains("hasTexture")) {
        for (const char* key : {"hasTexture", "imageWidth", "imageHeight"})
            notice[key] = result.value(key);
    }
    if (result.value("loadMesh").toBool())
        notice["loadMesh"] = true;
    return notice;
}

} // namespace

MeshPostController::MeshPostController(QObject* parent) : PostProcessController(parent) {}

// A topic that has a subscriber is handled there, and the payload is then not used. Everything
// else, such as the requests that this class overrides, goes through the base class.
int MeshPostController::onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                                        std::shared_ptr<AbstractSerializableObject> payload)
{
    if (const auto subscriber = createSubscriber(topic, this))
        return subscriber->subscribe(data);
    return PostProcessController::onSubscribeData(topic, source, target, data, payload);
}

QString MeshPostController::controllerName() const
{
    return ControllerName::meshPost;
}

int MeshPostController::controllerType() const
{
    return PostKind;
}

bool MeshPostController::isLaserChosen()
{
    return getConfig("ChooseMode", ConfigStrategy::instance()).toInt() == 1;
}

// Returns null when the object does not exist, so each request has to check the result before it
// takes a lock or touches a slot.
PostProcessDat* MeshPostController::getDat()
{
    auto* dat = getPostProcessObject<PostProcessDat>(isLaserChosen() ? ObjectName::laserDat : ObjectName::dat);
    if (!dat)
        VELM_LOG(0) << "No " << ObjectName::dat;
    return dat;
}

// The open laser project wins over "ChooseMode". The general lookup still runs first, so its
// message can be logged even when the laser object is the one returned.
PostProcessDat* MeshPostController::getProjectDat()
{
    PostProcessDat* dat = getDat();
    auto* laserDat = isLaserProjectOpen(this) ? getPostProcessObject<PostProcessDat>(ObjectName::laserDat) : nullptr;
    return laserDat ? laserDat : dat;
}

// The name is ignored. The render controller is made on first use, unlike the data object, which
// has to exist already.
PostProcessController* MeshPostController::getRender(QString)
{
    return getOrCreatePostProcessObject<PostProcessController>(isLaserChosen() ? ObjectName::laserRender
                                                                               : ObjectName::render);
}

void MeshPostController::publishSync(const QVariantMap& message)
{
    publish({}, {}, {}, message, false, nullptr);
}

void MeshPostController::sendToRender(const QVariantMap& request)
{
    if (PostProcessController* render = getRender({}))
        render->onSubscribeData({}, {}, {}, request, nullptr);
}

// Runs one edit from the progress display to the reply. Two locks work together: the one of the
// data object refuses a second edit at once, and the slot lock makes this one wait for other
// requests that use the slots. Taking the slot lock first would make a second edit wait where it
// should be refused.
int MeshPostController::apply(QVariantMap& request)
{
    // Has to be set before the first setProgress(), because it belongs to this request and not to
    // the one before.
    progressHidden = request.value("hideProgress").toBool();
    setProgress(10);
    PostProcessDat* dat = getDat();
    // A failure ends the progress that the start showed. A refused edit leaves it to the one that runs.
    if (!dat) {
        hideProgress();
        return RequestFailed;
    }
    if (!dat->lock()) {
        VELM_LOG(0) << "dat already locked";
        return RequestFailed;
    }
    // The lock is already held from the call above; adopting it only makes sure that every way out
    // releases it.
    std::unique_lock busy(*dat, std::adopt_lock);
    // confirm() already holds such a lock when it comes here through applyAndConfirm(), so the
    // same thread must be able to take it twice.
    const MeshSlotLock lock;

    const std::optional<int> result = runEdit(*dat, request);
    if (!result) {
        VELM_LOG(2) << "invalid mesh";
        busy.unlock();
        hideProgress();
        return RequestFailed;
    }
    if (showEdit(dat, *result))
        return RequestDone;

    // From here another edit is no longer refused, but on another thread it still waits for the
    // slot lock, which is held until the return.
    busy.unlock();
    hideProgress();
    // Stored settings change nothing that can be shown, yet they are no failure. The separate code
    // lets applyAndConfirm() tell the two apart.
    if (*result == TextureSettingsStored)
        return TextureSettingsStored;
    VELM_LOG(2) << "mesh optimization, " << *result;
    return RequestFailed;
}

// None means that the request names no edit; an edit that ran and failed gives EditFailed. Both
// end as RequestFailed in apply(), but only the second can have touched the preview.
std::optional<int> MeshPostController::runEdit(PostProcessDat& dat, const QVariantMap& request)
{
    const std::unique_ptr<MeshOpt> edit = createMeshOpt(request);
    if (!edit)
        return std::nullopt;

    setProgress(20);
    int result = resultOrFailure("mesh optimization", [&] { return edit->optimization(&dat); });
    // An edit that restarted the preview and then failed leaves nothing worth keeping. If it had
    // not restarted it, the preview of the earlier edits stays.
    if (result == EditFailed && edit->restartedPreview())
        Preview(dat).drop();
    // Without a model there is nothing to show, and an edit of it is no success.
    const bool showsPreview = result == EditDone || result == HolesFound || result == PlaneAligned;
    if (showsPreview && dat.getMesh(CommittedSlot)->vCoords.empty()) {
        VELM_LOG(2) << "invalid mesh";
        Preview(dat).drop();
        result = EditFailed;
    }
    // Huge factors and distances overflow the coordinates, and such a mesh could neither be edited nor saved.
    if ((result == EditDone || result == PlaneAligned) && !dat.getMesh(PreviewSlot)->is_legal()) {
        Preview(dat).drop();
        dat.clearMesh(PreviewSlot);
        result = EditFailed;
    }
    setProgress(80);
    pauseFor(300);
    return result;
}

// Chooses the messages for each result. EditFailed and TextureSettingsStored reach the default
// branch, and apply() decides what they mean.
bool MeshPostController::showEdit(PostProcessDat* dat, int editResult)
{
    switch (editResult) {
    case EditDone:
        finishOptimization(dat);
        return true;
    case HolesFound:
        // The mesh goes out before the rims, which are drawn on it, and showHoles() ends the
        // progress.
        finishOptimization(dat);
        showHoles(dat);
        return true;
    case HolePatched:
        showFillingHoles(dat);
        return true;
    case PlanePlaced:
    case PlaneReversed:
        finishIntersectPlane(dat);
        return true;
    case PlaneAligned:
        // The host gets the matrix before the mesh that was moved by it.
        finishAlign(dat);
        finishOptimization(dat);
        return true;
    default:
        return false;
    }
}

// Normals and bounding box are brought up to date before the mesh is rendered, since the edit may
// have moved or replaced points. Corners (-5, 0, 2) and (5, 20, 7), for example, give a model size
// of 10 x 20 x 5.
int MeshPostController::finishOptimization(PostProcessDat* dat)
{
    BaseTriMesh& mesh = *dat->getMesh(PreviewSlot);
    mesh.update_VNrv();
    mesh.update_FNrv();

    Eigen::Vector3f min;
    Eigen::Vector3f max;
    mesh.get_boundBox(min, max);
    dat->setBoundBox(min, max);

    QVariantMap result = meshStatistics(mesh, max - min);
    result["meshId"] = dat->getId(false);
    setProgress(90);
    pauseFor(100);
    finish(result);
    return RequestDone;
}

// Sends each rim as one flat list of x, y, z, so a rim of 4 points becomes 12 numbers.
int MeshPostController::showHoles(PostProcessDat* dat)
{
    QVariantList holes;
    for (const std::vector<Eigen::Vector3f>& rim : dat->getCurrentHolesVertexs()) {
        QVariantList coordinates;
        for (const Eigen::Vector3f& point : rim)
            coordinates << point.x() << point.y() << point.z();
        // The QVariant keeps the rim as a single entry. Appending the bare list would splice its
        // numbers into `holes` and lose the border between two rims.
        holes.append(QVariant(coordinates));
    }
    publishSync({{"method", "finishHoles"}, {"render", true}, {"holesList", holes}});
    hideProgress();
    return RequestDone;
}

// Points, normals and faces of the patches are needed together; if one of them is empty, nothing
// is rendered or announced and only the progress ends.
int MeshPostController::showFillingHoles(PostProcessDat* dat)
{
    if (!dat->getFillingHolesVertexs().empty() && !dat->getFillingHolesNormals().empty() &&
        !dat->getFillingPatchFaces().empty()) {
        QVariantMap request = renderRequest(RenderType::HolePatches);
        request["isPost"] = true;
        sendToRender(request);
        publishSync({{"method", "finishFillHoles"}, {"render", true}, {"holeid", dat->getCurrentFillHole()}});
    }
    hideProgress();
    return RequestDone;
}

// Only the position of the plane is published; no mesh has changed, so nothing is rendered.
int MeshPostController::finishIntersectPlane(PostProcessDat* dat)
{
    publishSync({{"method", "planeStateChanged"}, {"planePosition", dat->getPlaneUponModel()}});
    return RequestDone;
}

int MeshPostController::finishAlign(PostProcessDat* dat)
{
    publishSync({{"method", "finishAlign"}, {"rt", toVariantList(dat->getAlignMatrix())}});
    return RequestDone;
}

int MeshPostController::finish(const QVariantMap& result)
{
    // A result without "render" counts as one to be rendered.
    const bool rendered = result.value("render", true).toBool();
    if (rendered) {
        QVariantMap request = renderRequest(RenderType::Mesh);
        request["cancel"] = result.value("cancel");
        request["isPost"] = !result.contains("isPost");
        sendToRender(request);
    }
    if (!result.value("hideProgress").toBool()) {
        setProgress(99);
        pauseFor(200);
    }
    // Published last, after the render request has returned, so the host hears of the mesh when
    // its data has been handed over.
    publishSync(finishMeshNotice(result, rendered));
    return RequestDone;
}

int MeshPostController::confirm(QVariantMap& request)
{
    PostProcessDat* dat = getDat();
    if (!dat)
        return RequestFailed;
    const MeshSlotLock lock;
    if (request.value("applyAndConfirm").toBool())
        return applyAndConfirm(*dat, request);

    // Must come before the statistics, which are read from the committed slot.
    Preview(*dat).commit();
    QVariantMap result = meshStatistics(*dat->getMesh(CommittedSlot));
    result.insert({{"confirm", true}, {"render", false}, {"hideProgress", true}, {"meshId", dat->getId(false)}});
    finish(result);
    return RequestDone;
}

// apply() has already published the statistics, so no second "finishMesh" follows. The slot lock
// held by confirm() keeps other requests out between the edit and its commit.
int MeshPostController::applyAndConfirm(PostProcessDat& dat, QVariantMap& request)
{
    const int code = apply(request);
    if (code != RequestDone)
        return code == TextureSettingsStored ? RequestDone : code;
    Preview(dat).commit();
    return RequestDone;
}

// Goes back to the committed mesh and reports its statistics, so the host replaces the numbers of
// the dropped preview.
int MeshPostController::cancel(QVariantMap& request)
{
    PostProcessDat* dat = getDat();
    if (!dat)
        return RequestFailed;
    const MeshSlotLock lock;

    const QString editName = request.value("optimization").toString();
    Preview(*dat).drop();
    // finishAlign() published this matrix; it must not outlive the alignment that is taken back.
    if (editName == "planeAlign")
        dat->getAlignMatrix() = RigidMatrix();

    const BaseTriMesh* mesh = dat->getMesh(CommittedSlot);
    QVariantMap result = meshStatistics(*mesh, getAlgorithmProxy()->sizeOf(mesh));
    result.insert({{"render", editName != "manualFillHole"}, {"cancel", true}, {"hideProgress", true}});
    finish(result);
    return RequestDone;
}

// Without "all" the request succeeds and changes nothing.
int MeshPostController::clear(QVariantMap& request)
{
    PostProcessDat* dat = getDat();
    if (!dat)
        return RequestFailed;
    if (request.value("all").toBool()) {
        const MeshSlotLock lock;
        dat->clearAll();
    }
    return RequestDone;
}

} // namespace VelmPostProcess
