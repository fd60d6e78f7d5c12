/*
 * Decides for each controller which kind of data it meshes, which strategy it uses and which
 * defaults its dialog shows. The controller that works both ways holds its mode twice: a lasting
 * atomic flag, and a thread-local record that takes precedence while a message is handled.
 * onSubscribeData() and request() set that record before they call the base class, so the virtual
 * getters which the base calls on that thread answer for the name in the message.
 */
#include "Generate/GenerateControllers.h"

#include "Core/ConfigStrategies.h"
#include "Core/PostProcessDat.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingSteps.h"

#include <QScopedValueRollback>

#include <optional>

namespace VelmPostProcess {
namespace {

/// True for "$$meshGen", false for "$$genenalGen", none for any other name.
std::optional<bool> meshGenModeOf(const QString& name)
{
    if (name != ControllerName::meshGenerate && name != ControllerName::generalMeshGenerate)
        return std::nullopt;
    return name == ControllerName::meshGenerate;
}

/// The mode that a message names, and the controller that is handling it on this thread.
struct MessageMode {
    // The record is shared by all controllers on a thread. Comparing this pointer keeps one
    // controller's message from deciding the mode of another that is asked meanwhile.
    const MeshQ7GenerateController* controller = nullptr;
    std::optional<bool> meshGen;
};

thread_local MessageMode messageMode;

} // namespace

int TextureMeshGenerateController::getDataType() const
{
    return kTexturedRangeData;
}

QString GenenalMeshGenerateController::controllerName() const
{
    return ControllerName::generalMeshGenerate;
}

int GenenalMeshGenerateController::getDataType() const
{
    return kPointCloud;
}

VelmConfigStrategy* GenenalMeshGenerateController::getStrategyInst()
{
    return PostProcessGenenalConfigStrategy::getInst();
}

QVariantMap GenenalMeshGenerateController::getDefaultParameters(QVariantMap& request)
{
    // The base class fills the map first, and the lines below replace its values for the same
    // keys.
    QVariantMap defaults = MeshGenerateController::getDefaultParameters(request);
    defaults["filter"] = 1;
    defaults["simplify"] = 20.0;
    defaults["simplification"] = false;
    const PostProcessDat* dat = getDat();
    defaults["fillMarkerHole"] = dat && dat->projectSummary().hasMarkers;
    return defaults;
}

int MeshQ7GenerateController::onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                                              std::shared_ptr<AbstractSerializableObject> payload)
{
    // The name must be read before `data` is moved into the base call.
    const QString name = data.value("controller").toString();
    setControllerName(name);
    // The rollback restores the previous record on every way out, exceptions included, so a
    // message handled inside another gives the outer one its mode back.
    const QScopedValueRollback<MessageMode> pinned(messageMode, {this, meshGenModeOf(name)});
    return GenenalMeshGenerateController::onSubscribeData(std::move(topic), std::move(source), std::move(target),
                                                          std::move(data), std::move(payload));
}

int MeshQ7GenerateController::request(QVariantMap& data)
{
    // Unlike onSubscribeData(), this leaves the lasting flag alone. A request without one of the
    // two names pins an empty mode, and isMeshGenController() then falls back to the flag.
    const QScopedValueRollback<MessageMode> pinned(messageMode,
                                                   {this, meshGenModeOf(data.value("controller").toString())});
    return GenenalMeshGenerateController::request(data);
}

void MeshQ7GenerateController::setControllerName(QString name)
{
    if (const auto meshGen = meshGenModeOf(name))
        meshGenMode_ = *meshGen;
}

bool MeshQ7GenerateController::isMeshGenController() const
{
    // Outside a message the flag is loaded anew on each call, so two calls may differ if another
    // thread sets a name in between.
    return messageMode.controller == this && messageMode.meshGen ? *messageMode.meshGen : meshGenMode_.load();
}

QString MeshQ7GenerateController::controllerName() const
{
    return isMeshGenController() ? ControllerName::meshGenerate : ControllerName::generalMeshGenerate;
}

int MeshQ7GenerateController::getDataType() const
{
    return isMeshGenController() ? kTexturedRangeData : kPointCloud;
}

QVariantMap MeshQ7GenerateController::getDefaultParameters(QVariantMap& request)
{
    if (!isMeshGenController())
        return GenenalMeshGenerateController::getDefaultParameters(request);
    // Goes past the direct parent on purpose, because its simplification and marker-hole values
    // are meant for project meshes.
    QVariantMap defaults =
        MeshGenerateController::getDefaultParameters(request); // NOLINT(bugprone-parent-virtual-call)
    defaults["smooth"] = 1;
    defaults["filter"] = 1;
    return defaults;
}

int JBMeshQ7GenerateController::getDataType() const
{
    return isMeshGenController() ? kTexturedRangeData : kJBPointCloud;
}

} // namespace VelmPostProcess
