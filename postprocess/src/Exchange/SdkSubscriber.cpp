/*
 * Turns SDK messages into requests for the controller that received them. subscribe() logs the
 * message and picks a handler by "cmd". Applying, saving and clearing build a request map and feed
 * it back into the controller's onSubscribeData() under another topic, "MeshGenerate" or
 * "MeshPost", whereas a request for the mesh is answered with a published notice.
 */
#include "Exchange/SdkSubscriber.h"

#include "Core/ErrorCode.h"
#include "Core/Guard.h"
#include "Core/Log.h"
#include "Core/Names.h"
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "Exchange/MeshCopy.h"

namespace VelmPostProcess {
namespace {

constexpr char kSdkTopic[] = "VelmSDKPluginTopic";

/// The SDK's keys and the requests', both as their readers spell them.
constexpr std::pair<const char*, const char*> kMeshingKeys[] = {
    {"filterLevel", "filter"},
    {"smoothLevel", "smooth"},
    {"removeSmall", "removeSmall"},
    {"maxFace", "isNeedMaxTriangles"},
    {"faceLimit", "maxTrianglesNum"},
    {"fillSmallHole", "isNeedFillSmallHole"},
    {"smallHolePerimeter", "smallHolePerimeter"},
    {"spikeSitivity", "isNeedRemoveSpike"},
    {"fillMarkerHole", "isNeedFillMarkerHole"},
    {"meshType", "watertight"},
    {"role", "role"},
    {"_SB", "_SB"},
};

/// In order of preference, each with its place in a save request's mask.
constexpr std::pair<const char*, int> kFormats[] = {{"stl", 2}, {"obj", 3}, {"asc", 0}, {"ply", 4}, {"las", 7}};

/// The values of the message, but never the role identifier.
QString logLine(QVariantMap data)
{
    // The map is a copy, so apply() still finds the identifier in the message itself.
    data.remove("roleid");
    QStringList parts{kSdkTopic};
    for (const QVariant& value : qAsConst(data))
        parts << value.toString();
    return parts.join(';');
}

bool isAuthorised(const QVariantMap& data)
{
    if (!data.contains("role") || !data.contains("roleid")) {
        VELM_LOG(0) << "no role, no roleid";
        return false;
    }
    const QString role = data.value("role").toString();
    VELM_LOG(0) << role;
    const QString identifier = qEnvironmentVariable(kSdkRoleIdVariable);
    // Both comparisons ignore case. An unset or empty variable refuses the message even if its
    // "roleid" is empty too.
    return role.compare("sdk", Qt::CaseInsensitive) == 0 && !identifier.isEmpty() &&
           data.value("roleid").toString().compare(identifier, Qt::CaseInsensitive) == 0;
}

// Anything but a handheld scan goes to the general generator, and a handheld one to the infrared
// generator unless "_SB" is "LaserBranch". Only in that last case does the message choose the
// controller itself, so it must then carry "controller"; without it the name is empty.
QString generationControllerFor(const QVariantMap& data)
{
    if (data.value("scanType").toString() != "handhold")
        return ControllerName::generalMeshGenerate;
    if (data.value("_SB").toString() != "LaserBranch")
        return ControllerName::irMeshGenerate;
    return data.value("controller").toString();
}

QString formatMask(const QStringList& formats)
{
    // One character for each place, and at most one is set: the first entry of kFormats that the
    // caller lists wins, whatever the caller's order. For {"obj", "stl"} the result is 00100000,
    // since stl comes first and has place 2. Names must match exactly; with no match the mask
    // stays all zeros.
    QString mask = "00000000";
    for (const auto& [format, place] : kFormats) {
        if (formats.contains(format))
            return mask.replace(place, 1, '1');
    }
    return mask;
}

void deliver(PostProcessController* controller, const char* topic, const QVariantMap& request)
{
    if (controller)
        controller->onSubscribeData(topic, {}, {}, request, nullptr);
}

void publishCommittedMesh(PostProcessController* controller)
{
    PostProcessDat* dat = controller->getDat();
    const VelmAlgorithm::BaseTriMesh* mesh = dat ? dat->getMesh(CommittedSlot) : nullptr;
    VELM_LOG(0) << "mesh: " << quintptr(mesh);

    // Without a mesh the notice still goes out, with the address 0 and no arrays. It is built
    // outside the guarded block so that a failed copy leaves it ready to publish.
    QVariantMap notice{{"cmd", "setMeshPtr"}, {"mesh", qlonglong(quintptr(mesh))}};
    // Also when there is no memory for the copy, the SDK gets its answer.
    resultOrFailure("getMeshPtr", [&] {
        if (mesh)
            notice.insert(copyForSdk(*mesh));
        return 0;
    });
    PostProcessControllerSubscriber(controller).publish(notice);
}

} // namespace

int PostProcessControllerSubscriber::publish(const QVariantMap& data)
{
    if (controller_)
        controller_->publish({}, {}, {}, data, false, nullptr);
    return 0;
}

int VelmSdkPluginTopicSubscriberProxy::subscribe(QVariantMap data)
{
    if (!controller())
        return 0;
    // An unknown command matches no branch and has no effect beyond the log line.
    return resultOrFailure(kSdkTopic, [&] {
        VELM_LOG(0) << logLine(data);
        const QString command = data.value("cmd").toString();
        if (command == "apply")
            apply(data);
        else if (command == "getMeshPtr")
            sendMeshData(data);
        else if (command == "save")
            save(data);
        else if (command == "clear")
            clear(data);
        return 0;
    });
}

void VelmSdkPluginTopicSubscriberProxy::apply(const QVariantMap& data)
{
    if (!isAuthorised(data))
        return;
    VELM_LOG(0) << "scanType: " << data.value("scanType").toString();

    QVariantMap request{{"method", "apply"}, {"controller", generationControllerFor(data)}};
    // Copies each key of the table, also those the message lacks, which reach the request as
    // invalid values.
    for (const auto& [sdkKey, requestKey] : kMeshingKeys)
        request[requestKey] = data.value(sdkKey);
    // Forwarded only when present, unlike the keys above, so the receiver can tell a missing flag
    // from one that is false.
    if (const char* key = "isGlobalRegistertion"; data.contains(key))
        request[key] = data.value(key);
    // Must follow the loop, which has already filled "watertight" from "meshType". A "watertight"
    // flag in the message replaces that value, translated from a boolean into one of the two
    // modes.
    if (data.contains("watertight"))
        request["watertight"] = data.value("watertight").toBool() ? kWatertightMode : kOpenMode;
    deliver(controller(), "MeshGenerate", request);
}

void VelmSdkPluginTopicSubscriberProxy::sendMeshData(const QVariantMap& /*data*/)
{
    PostProcessController* owner = controller();
    // The closure captures the controller and not this subscriber, which lives for one message
    // only and may be gone by the time the slot is free.
    if (owner && MeshSlotLock::runWhenFree([owner] { publishCommittedMesh(owner); }) == MeshSlotLock::Outcome::NoThread)
        setLastError(EC_RequestNoThread);
}

void VelmSdkPluginTopicSubscriberProxy::save(const QVariantMap& data)
{
    // The light type is the one createSubscriber() was given, infrared by default; nothing in the
    // message affects it.
    const bool laser = getLightType() == ScanLightType::Laser;
    deliver(controller(), "MeshPost",
            {{"controller", laser ? ControllerName::laserMeshPost : ControllerName::meshPost},
             {"method", "save"},
             {"folderPath", data.value("folderPath")},
             {"fileName", data.value("fileName")},
             {"format", formatMask(data.value("format").toStringList())},
             {"zoom", 100}});
}

void VelmSdkPluginTopicSubscriberProxy::clear(QVariantMap data)
{
    // The message itself becomes the request, so its other keys travel along. These three
    // assignments replace whatever the SDK sent under the same names.
    data["method"] = "clear";
    data["controller"] = ControllerName::meshPost;
    data["all"] = true;
    deliver(controller(), "MeshPost", data);
}

QSharedPointer<PostProcessControllerSubscriber>
createSubscriber(const QString& topic, PostProcessController* controller, ScanLightType lightType)
{
    if (topic != kSdkTopic)
        return {};
    auto subscriber = QSharedPointer<VelmSdkPluginTopicSubscriberProxy>::create(controller);
    subscriber->setLightType(lightType);
    return subscriber;
}

} // namespace VelmPostProcess
