/*
 * Takes messages from the host, decides which are meant for this controller, and turns each into
 * at most one handler call. An accepted message goes from onSubscribeData through requestInTurn
 * when it is "sync", and otherwise through requestOnNewThread; both lead to request, which looks
 * the "method" up in a table and writes the outcome into the message's own map. Work that needs
 * the meshes passes through MeshSlotLock's line, and runningRequests_ counts the jobs handed over
 * and not yet finished. The other functions serve the handlers: they find shared objects, publish
 * answers, read settings and fit the texture scale to the committed mesh.
 */
#include "Core/PostProcessController.h"

#include "Core/ConfigStrategies.h"
#include "Core/ErrorCode.h"
#include "Core/Guard.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "VelmPostProcessFactory.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/framework/RequestThreads.h"

#include <algorithm>
#include <optional>

namespace VelmPostProcess {
namespace {

// Counted over all controllers, for the log.
std::atomic<qint64> deliveryCount{0};
std::atomic<int> requestCount{0};

struct Method {
    const char* name;
    int (PostProcessController::*handler)(QVariantMap&);
    // Empty lets controllers of every kind use the method.
    std::optional<ControllerKind> onlyFor;
};

using Controller = PostProcessController;
// "save" stands twice because an entry can name one kind at most. A RenderKind controller matches
// neither, and reaches just the entries that name no kind.
constexpr Method methods[] = {
    {"apply", &Controller::apply, {}},
    {"undo", &Controller::undo, {}},
    {"confirm", &Controller::confirm, {}},
    {"cancel", &Controller::cancel, {}},
    {"render", &Controller::render, {}},
    {"clear", &Controller::clear, {}},
    {"getParameters", &Controller::getParameters, GenerateKind},
    {"save", &Controller::save, GenerateKind},
    {"load", &Controller::load, PostKind},
    {"save", &Controller::save, PostKind},
    {"applyEdit", &Controller::applyEdit, PostKind},
    {"deleteFace", &Controller::deleteFace, PostKind},
    {"getMeshData", &Controller::getMeshData, PostKind},
    {"updateModelRt", &Controller::updateModelRt, PostKind},
    {"launch", &Controller::launch, PostKind},
    {"launchResult", &Controller::launchResult, PostKind},
};

// Null when the name is unknown or belongs to another kind: "load" is found for PostKind, but not
// for GenerateKind.
const Method* findMethod(const QString& name, int kind)
{
    for (const Method& method : methods) {
        if (name == method.name && (!method.onlyFor || *method.onlyFor == kind))
            return &method;
    }
    return nullptr;
}

bool isOneOf(const QString& text, std::initializer_list<const char*> choices)
{
    return std::any_of(choices.begin(), choices.end(), [&](const char* choice) { return text == choice; });
}

QString textOf(const QVariantMap& data, const char* key)
{
    return data.value(key).toString();
}

/// A request that needs nothing that the lock guards, and need not wait for what this thread has put in line.
bool needsNoTurn(const QVariantMap& data)
{
    return textOf(data, "method") == "getParameters" && !MeshSlotLock::hasQueuedWork();
}

/// The factor that brings the longer side to just under `limit`. None without a limit, and none unless both sides
/// reach it.
std::optional<double> textureRatio(const VelmAlgorithm::BaseTriMesh& mesh, double limit)
{
    const double shorter = std::min(mesh.textureImage.rows(), mesh.textureImage.cols());
    const double longer = std::max(mesh.textureImage.rows(), mesh.textureImage.cols());
    // The negated form also turns away a limit that is NaN. An image without pixels has a shorter
    // side of 0, which no positive limit fits, so the division below never meets a zero.
    if (!(limit > 0 && limit <= shorter))
        return std::nullopt;
    // The same as limit / longer - 0.001. For 4096 x 2048 pixels and a limit of 2048 this is
    // 0.499, which brings the longer side to about 2044.
    const double ratio = 1 - ((longer - limit) / longer + 0.001);
    // A tiny limit can fall below the margin: 4 on a side of 8000 gives 0.0005 - 0.001, which is
    // no usable scale.
    return ratio > 0 ? std::optional(ratio) : std::nullopt;
}

} // namespace

PostProcessController::PostProcessController(QObject* parent) : VelmQObject(parent) {}

void PostProcessController::create(const QVariantMap&) {}

// Accepting and running requests

int PostProcessController::onSubscribeData(QString topic, QString, QString, QVariantMap data,
                                           std::shared_ptr<AbstractSerializableObject>)
{
    ++deliveryCount;
    // Handlers receive the map alone, so the topic travels inside it. The map is this call's own
    // copy, and the sender does not see the change.
    data["qztopic"] = topic;
    if (!isRequest(topic, data) && !isKRSTLPostProcess(data) && !isKRThirdPartyLaser(data))
        return 0;

    // A message without "sync" reads as false and so runs on another thread.
    const bool sync = data["sync"].toBool();
    const int number = ++requestCount;
    VELM_LOG(0) << "request(" << number << "), sync(" << sync << "), total(" << deliveryCount << ")";
    return sync ? requestInTurn(data) : requestOnNewThread(std::move(data));
}

bool PostProcessController::isRequest(const QString& topic, const QVariantMap& data)
{
    const QString addressee = textOf(data, "controller");
    const QString name = controllerName();
    // The mesh post controller also answers to the laser one's name; the reverse is not accepted
    // here.
    if (addressee != name && !(addressee == ControllerName::laserMeshPost && name == ControllerName::meshPost))
        return false;

    const QString method = textOf(data, "method");
    const bool onRequestTopic = isOneOf(
        topic, {"MeshGenerate", "MeshPost", "VelmFileDialogFileOpened", "MeasurementResult", "VelmTextureMapperTopic"});
    // These three methods are accepted on any topic, so "render" on an unlisted topic passes while
    // "apply" there does not.
    if (!onRequestTopic && !isOneOf(method, {"getMeshData", "updateModelRt", "render"}))
        return false;
    VELM_LOG(0) << "Request, topic, " << topic << ", method, " << method;
    return true;
}

// Looks at neither topic nor method, so such an edit is accepted where isRequest turns it down.
// The "method" still picks the handler afterwards.
bool PostProcessController::isKRSTLPostProcess(const QVariantMap& data) const
{
    return textOf(data, "_SB") == "KR4IRBranch" && controllerName() == ControllerName::meshPost &&
           textOf(data, "controller") == ControllerName::laserMeshPost &&
           isOneOf(textOf(data, "optimization"), {"simplify", "optimization", "smooth", "removeSmallPart", "flipNormal",
                                                  "planeAlign", "mirror", "zoom"});
}

bool PostProcessController::isKRThirdPartyLaser(const QVariantMap& data) const
{
    return controllerName() == ControllerName::laserMeshPost &&
           textOf(data, "controller") == ControllerName::meshPost && textOf(data, "method") == "save" &&
           textOf(data, "from") == "thirdparty";
}

/// The requests of one thread run in the order of their delivery, and so do model messages: all that waits for the
/// mesh slots takes its place in one line when it is delivered. A sync request runs on the delivering thread when that
/// may wait for its turn, and otherwise only takes its place; see MeshSlotLock::runInTurn.
int PostProcessController::requestInTurn(QVariantMap& data)
{
    if (needsNoTurn(data)) {
        requestAndLog(data);
        return RequestDone;
    }
    // Counted before the hand-over, because the job may finish, and count itself off, before
    // runInTurn returns.
    ++runningRequests_;
    // The job holds its own copy of the data, since it may outlive this call. It holds the
    // controller by bare pointer, so the controller must live until the count has dropped; the job
    // does not touch it after that.
    const auto outcome = MeshSlotLock::runInTurn([this, data]() mutable {
        requestAndLog(data);
        --runningRequests_;
    });
    if (outcome == MeshSlotLock::Outcome::Queued) {
        VELM_LOG(0) << "request(" << requestCount << ") queued: it waits for the mesh on a thread of its own";
        return RequestQueued;
    }
    // The job has not run and will not count itself off, so it is done here.
    if (outcome == MeshSlotLock::Outcome::NoThread) {
        --runningRequests_;
        return refuseForWantOfThread();
    }
    return RequestDone;
}

int PostProcessController::requestOnNewThread(QVariantMap data)
{
    // Asked before the data is moved away, and on the delivering thread, whose own queued work it
    // depends on.
    const bool inLine = !needsNoTurn(data);
    ++runningRequests_;
    auto job = [this, data = std::move(data)]() mutable {
        requestAndLog(data);
        --runningRequests_;
    };
    // For runInLine, Queued is the success case: the job has its place in the line. A job that
    // needs no turn gets a plain thread instead.
    const bool started = inLine ? MeshSlotLock::runInLine(std::move(job)) == MeshSlotLock::Outcome::Queued
                                : CommonLib::RequestThreads::start(std::move(job));
    if (!started) {
        --runningRequests_;
        return refuseForWantOfThread();
    }
    return RequestDone;
}

int PostProcessController::refuseForWantOfThread()
{
    setLastError(EC_RequestNoThread);
    VELM_LOG(0) << "fatal, occur exception, failed to reply request, code, " << RequestNoThread;
    return RequestNoThread;
}

void PostProcessController::requestAndLog(QVariantMap& data)
{
    request(data);
    VELM_LOG(0) << "request(" << requestCount << ") End";
}

int PostProcessController::request(QVariantMap& data)
{
    const int kind = controllerType();
    // The answer when no handler is found. "launch" sent to a GenerateKind controller counts as
    // done, while a RenderKind one reports code 1 and no success.
    int code = kind == GenerateKind ? RequestDone : RequestFailed;
    if (const Method* const method = findMethod(textOf(data, "method"), kind))
        code = resultOrFailure(method->name, [&] { return (this->*method->handler)(data); });
    data["code"] = code;
    data["success"] = code == RequestDone;
    return 0;
}

// What handlers use

PostProcessDat* PostProcessController::getDat()
{
    auto* const dat = getPostProcessObject<PostProcessDat>(ObjectName::dat);
    if (!dat)
        VELM_LOG(0) << "No " << ObjectName::dat;
    return dat;
}

PostProcessController* PostProcessController::getRender(QString name)
{
    return getOrCreatePostProcessObject<PostProcessController>(name.isEmpty() ? ObjectName::render : name);
}

void PostProcessController::notifyAll(const QString& topic, const QVariantMap& data)
{
    publish(topic, {}, {}, data, false, nullptr);
}

void PostProcessController::notifyAll(const QVariantMap& data)
{
    notifyAll({}, data);
}

void PostProcessController::setProgress(int percent)
{
    if (!progressHidden)
        notifyAll({{"cmd", "setProgressValue"}, {"value", static_cast<float>(percent) / 100.0F}});
}

void PostProcessController::hideProgress()
{
    // Published directly, so neither progressHidden nor an override of notifyAll affects it.
    publish({}, {}, {}, {{"cmd", "hideProgress"}, {"data", QVariantMap{{"visible", false}}}}, false, nullptr);
}

bool PostProcessController::getBoolValue(const char* key)
{
    return key && getConfig(key, PostProcessConfigStrategy::getInst()).toBool();
}

double PostProcessController::getDoubleValue(const char* key, VelmConfigStrategy* strategy)
{
    return key && strategy ? getConfig(key, strategy).toDouble() : 0.0;
}

void PostProcessController::changeTextureRatio()
{
    PostProcessDat* const dat = getDat();
    if (!dat)
        return;

    // Held until the property is written, so that the ratio belongs to the mesh that is in the
    // slot at that time.
    const MeshSlotLock lock;
    std::optional<double> ratio;
    if (const auto* const mesh = dat->getMesh(CommittedSlot); mesh && mesh->is_enable_texture()) {
        const double limit = getDoubleValue("textureResolutionLimitWidth", PostProcessGenenalConfigStrategy::getInst());
        ratio = textureRatio(*mesh, limit);
    }
    // Reached without a mesh, a texture or a fitting limit. Removing the property keeps the ratio
    // of an earlier mesh from being applied to this one.
    if (!ratio) {
        dat->removeProperty(PropertyName::resolutionRatio);
        return;
    }
    dat->setProperty(PropertyName::resolutionRatio, *ratio);
    VELM_LOG(0) << "texture ratio: " << QString::number(*ratio);
}

} // namespace VelmPostProcess
