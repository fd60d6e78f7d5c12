/*
 * Gathers the strings, enum numbers and limits that must match between the host, its plug-ins and
 * devices. Callers use the constants as map keys or compare received text with them, so a wrong
 * spelling gives no compile error, only a key that is not found. Being inline, each constant is
 * one object for the whole program, however many sources include the header. Nothing here changes
 * after start-up, so concurrent reads need no lock.
 */
#pragma once

#include <QString>

#include <map>
#include <utility>

/// The keys and fixed values that the host shares with its plug-ins and devices. Peers rely on every spelling.
namespace ProtocolKeys {

// Byte units
inline const QString unitB = QStringLiteral("B");
// These are labels only; the step from one unit to the next, 1000 or 1024, is up to the code that
// formats the size.
inline const QString unitKB = QStringLiteral("KB");
inline const QString unitMB = QStringLiteral("MB");
inline const QString unitGB = QStringLiteral("GB");
inline const QString unitTB = QStringLiteral("TB");
inline const QString unitPB = QStringLiteral("PB");

// Request envelope
inline const QString cmd = QStringLiteral("cmd");
// Short names such as this one, result, state or source are easily hidden by a local or a member,
// so write them with ProtocolKeys:: in front.
inline const QString request = QStringLiteral("request");
inline const QString requestCode = QStringLiteral("requestCode");
inline const QString sendCommand = QStringLiteral("sendCommand");
inline const QString sendCommandRet = QStringLiteral("sendCommandRet");
inline const QString paraList = QStringLiteral("paraList");
inline const QString messageId = QStringLiteral("messageId");
inline const QString result = QStringLiteral("result");

// Device and network
inline const QString machineUniqueId = QStringLiteral("machineUniqueId");
inline const QString hostName = QStringLiteral("hostName");
inline const QString deviceSerialNumber = QStringLiteral("deviceSerialNumber");
inline const QString deviceName = QStringLiteral("deviceName");
// Four keys for addresses exist side by side: deviceAddr, address, addr and senderAddr. They are
// different strings, so a value stored under one is not found under another.
inline const QString deviceAddr = QStringLiteral("deviceAddr");
inline const QString tcpPort = QStringLiteral("tcpPort");
inline const QString zmqPort = QStringLiteral("zmqPort");
inline const QString httpPort = QStringLiteral("httpPort");
inline const QString webPort = QStringLiteral("webPort");
inline const QString deviceHotSpotName = QStringLiteral("deviceHotSpotName");
inline const QString deviceHotSpotState = QStringLiteral("deviceHotSpotState");
inline const QString openDevice = QStringLiteral("openDevice");
inline const QString closeDevice = QStringLiteral("closeDevice");
// Inside a class derived from QObject the bare name means QObject::disconnect, so the constant has
// to be qualified there.
inline const QString disconnect = QStringLiteral("disconnect");
inline const QString address = QStringLiteral("address");
inline const QString timeout = QStringLiteral("timeout");
inline const QString checkStateRole = QStringLiteral("checkStateRole");

// Project download from a device
inline const QString thumbnail = QStringLiteral("thumbnail");
inline const QString pathInDevice = QStringLiteral("pathInDevice");
// Differs from projectScanMode only in the case of the first letter. Map lookups are
// case-sensitive, so "scanMode" does not find a "ScanMode" entry.
inline const QString scanMode = QStringLiteral("scanMode");
inline const QString targetType = QStringLiteral("targetType");
inline const QString resolutionRange = QStringLiteral("resolutionRange");
inline const QString filename = QStringLiteral("filename");
inline const QString createTime = QStringLiteral("createTime");
inline const QString fileSize = QStringLiteral("fileSize");
inline const QString projectGroupDownloadProgress = QStringLiteral("projectGroupDownloadProgress");
inline const QString realtimeSpeed = QStringLiteral("realtimeSpeed");
inline const QString importProjectGroupState = QStringLiteral("importProjectGroupState");
// A pattern for QDateTime, not a key. Case matters: MM is the month and mm the minutes, and hh
// without an AP mark counts to 23, as in 2024-03-09 17:05:00.
inline const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
inline const QString deviceInfo = QStringLiteral("deviceInfo");
inline const QString projectsInfo = QStringLiteral("projectsInfo");
inline const QString downloadDeviceProjects = QStringLiteral("downloadDeviceProjects");
inline const QString cancelImportProjectsFromDevice = QStringLiteral("cancelImportProjectsFromDevice");

// Fields of a project record
inline const QString projectId = QStringLiteral("ID");
inline const QString projectName = QStringLiteral("Name");
inline const QString projectSize = QStringLiteral("Size");
inline const QString projectVersion = QStringLiteral("Version");
inline const QString projectAlignType = QStringLiteral("AlignType");
inline const QString projectHasMesh = QStringLiteral("HasMesh");
inline const QString projectMarker = QStringLiteral("Marker");
inline const QString projectPath = QStringLiteral("Path");
inline const QString projectPreviewPath = QStringLiteral("PreviewPath");
inline const QString projectLocalPreviewPath = QStringLiteral("LocalPreviewPath");
// The exception among the record fields: its text starts with a small letter, unlike
// "LocalPreviewPath" above. Making it uniform would break the lookup.
inline const QString projectLocalPreviewSavePath = QStringLiteral("localPreviewSavePath");
inline const QString projectTexture = QStringLiteral("Texture");
inline const QString projectDateTime = QStringLiteral("DateTime");
inline const QString projectScanResolutionGrade = QStringLiteral("ScanResolutionGrade");
inline const QString projectScanMode = QStringLiteral("ScanMode");
inline const QString projectScanTagType = QStringLiteral("ScanTagType");

// Fixed values
inline const QString stringTypeName = QStringLiteral("QString");
inline const QString greeting = QStringLiteral("Hello");
// Holds the dot already: "scan" + previewSuffix gives "scan.png".
inline const QString previewSuffix = QStringLiteral(".png");

// Transfer
inline const QString operationCode = QStringLiteral("operationCode");
inline const QString errorCode = QStringLiteral("errorCode");
// The short spelling is part of the protocol, as is "hotpot" further down; correcting either would
// cut off peers that use it.
inline const QString dataRecved = QStringLiteral("dataRecved");
inline const QString targetPath = QStringLiteral("targetPath");
inline const QString storagePath = QStringLiteral("storagePath");
inline const QString state = QStringLiteral("state");
// Not the same text as activate, "activate", in the discovery group.
inline const QString active = QStringLiteral("active");
inline const QString finished = QStringLiteral("finished");
inline const QString canceled = QStringLiteral("canceled");
inline const QString progress = QStringLiteral("progress");
inline const QString paths = QStringLiteral("paths");
inline const QString connectType = QStringLiteral("connectType");
inline const QString wireless = QStringLiteral("wireless");
inline const QString addr = QStringLiteral("addr");

// Discovery and connection
inline const QString broadcastData = QStringLiteral("broadcastData");
inline const QString deviceFound = QStringLiteral("deviceFound");
inline const QString deviceRemoved = QStringLiteral("deviceRemoved");
// The same text as machineUniqueId, so in one map the two constants name one entry, and the later
// insert replaces the earlier.
inline const QString discoveredMachineId = QStringLiteral("machineUniqueId");
inline const QString activate = QStringLiteral("activate");
inline const QString idle = QStringLiteral("idle");
inline const QString handshake = QStringLiteral("handshake");
inline const QString senderAddr = QStringLiteral("senderAddr");
inline const QString connectDevice = QStringLiteral("connectDevice");
inline const QString disconnectFromDevice = QStringLiteral("disconnectFromDevice");
inline const QString respData = QStringLiteral("respData");
inline const QString callbackFun = QStringLiteral("callbackFun");
inline const QString highlight = QStringLiteral("highlight");
inline const QString source = QStringLiteral("source");
inline const QString hotpot = QStringLiteral("hotpot");

// Battery
inline const QString keepAskingBatteryValueTimerInterval = QStringLiteral("keepAskingBatteryValueTimerInterval");
// The battery constants are names of settings, not the thresholds themselves.
inline const QString batteryNotEnoughToScanThresholdSpeckle = QStringLiteral("batteryNotEnoughToScanThresholdSpeckle");
inline const QString batteryNotEnoughToScanThresholdLaser = QStringLiteral("batteryNotEnoughToScanThresholdLaser");

// Project lists
inline const QString groupName = QStringLiteral("groupName");
inline const QString groupSize = QStringLiteral("groupSize");
inline const QString projectInfoList = QStringLiteral("projectInfoList");
inline const QString lastModifiedTime = QStringLiteral("lastModifiedTime");
inline const QString projectCount = QStringLiteral("projectCount");
inline const QString capturePreview = QStringLiteral("capturePreview");
inline const QString forceDisconnect = QStringLiteral("forceDisconnect");

// Protocol versions
inline const QString protocolVersion = QStringLiteral("protocolVersion");
// Compare versions part by part as numbers. As text "1.0.14" sorts before "1.0.2", because '1' is
// less than '2', although 14 is the higher number; "6.0.17" and "6.0.5" behave alike.
inline const QString version1 = QStringLiteral("1.0.14");
inline const QString version6 = QStringLiteral("6.0.17");
// The peer versions equal version1 and version6 in value but are separate constants, so a change
// to one pair leaves the other as it is.
inline const QString peerVersion1 = QStringLiteral("1.0.14");
inline const QString peerVersion6 = QStringLiteral("6.0.17");
inline const QString earlierVersion1 = QStringLiteral("1.0.2");
inline const QString earlierVersion6 = QStringLiteral("6.0.5");

/// The host's scan scenes, by number.
enum ScanSceneType { ScanScene2 = 2, ScanScene3 = 3, ScanScene4 = 4, ScanScene5 = 5 };

/// The host's lower and upper limit for each scene.
inline const std::map<ScanSceneType, std::pair<double, double>> sceneRanges = {
    {ScanScene2, {170.0, 230.0}},
    {ScanScene3, {160.0, 1500.0}},
    {ScanScene4, {160.0, 1000.0}},
    {ScanScene5, {160.0, 1000.0}},
};

} // namespace ProtocolKeys
