/*
 * Copies settings from host messages straight into the fields of the data object that dat()
 * yields. Each subscribe() acts on a single command and leaves the data alone for others. The two
 * calibration proxies share storeTextureCamera() and differ in the keys they read and in the order
 * of the rotation's elements; their changesModel() is also the test that their own subscribe()
 * applies.
 */
#include "Exchange/SettingsProxies.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "platform/projects/MessageTypes.h"

namespace VelmPostProcess {
namespace {

using VelmAlgorithm::CalibParam;

bool isCommand(const QVariantMap& data, const char* command, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive)
{
    return data.value("cmd").toString().compare(command, sensitivity) == 0;
}

enum class RotationOrder { ByColumn, ByRow };

/// False, with nothing stored, when the value is no calibration record.
bool storeTextureCamera(PostProcessDat& dat, QVariant value, RotationOrder order)
{
    // Converts the by-value parameter in place, so the caller's map keeps its value. A key that
    // was missing arrives as an invalid variant and is refused here, before anything is stored.
    if (!value.convert(qMetaTypeId<CalibParam>()))
        return false;

    const auto record = value.value<CalibParam>();
    // Eigen stores matrices by column unless told otherwise, so the values 1 to 9 give a first row
    // of 1 4 7. When the sender lists them by row, the transposition makes that 1 2 3.
    Eigen::Matrix3d rotation(record.rotation.data());
    if (order == RotationOrder::ByRow)
        rotation.transposeInPlace();
    dat.getCaliParam().texture = {record.ccx, record.ccy, record.fcx, record.fcy};
    dat.getCameraRt() = {rotation, Eigen::Vector3d(record.translation.data())};
    return true;
}

} // namespace

int VelmCalibDataProxy::subscribe(QVariantMap data)
{
    if (changesModel(data) && data.value("hasData").toBool()) {
        const QVariantMap cameras = data.value("calibData").toMap();
        // The left camera stands in when there is no "textCCF" entry.
        storeTextureCamera(*dat(), cameras.value("textCCF", cameras.value("leftCCF")), RotationOrder::ByColumn);
    }
    return 0;
}

bool VelmCalibDataProxy::changesModel(const QVariantMap& data) const
{
    return isCommand(data, "setCalibCCFData");
}

int QuortaVelmCalibrateDataProxy::subscribe(QVariantMap data)
{
    // A scanner with a texture camera sends three records: left, right and texture.
    const QVariantMap cameras = data.value("CCF").toMap();
    // An empty or missing "CCF" counts as fewer than three and yields an invalid record, which
    // storeTextureCamera() refuses.
    const QVariant record = cameras.value(cameras.size() < 3 ? "leftCCF" : "texCCF");
    if (changesModel(data) && storeTextureCamera(*dat(), record, RotationOrder::ByRow)) {
        const VelmAlgorithm::CameraInParam& camera = dat()->getCaliParam().texture;
        VELM_LOG(0) << QString("fc: %1 %2, cc: %3 %4").arg(camera.fx).arg(camera.fy).arg(camera.cx).arg(camera.cy);
    }
    return 0;
}

bool QuortaVelmCalibrateDataProxy::changesModel(const QVariantMap& data) const
{
    return isCommand(data, "setCalibCCFData");
}

int VelmMeasurementProxy::subscribe(QVariantMap data)
{
    // This command must match in case, unlike the others here. A message without "patchIDs" passes
    // on an empty list.
    if (isCommand(data, "setActivateCdsMesh", Qt::CaseSensitive))
        dat()->setPatchCdsFaces(data.value("patchIDs").toList());
    return 0;
}

int GenerateDataProcessProxy::subscribe(QVariantMap data)
{
    if (!isCommand(data, "setMultiFusionParams"))
        return 0;

    // The field's own type decides the conversion, so a changed type in the structure needs no
    // change here. A key that is missing or cannot be converted gives that type's default value: a
    // message with only "treeDepth" resets all the other fields below. The host therefore has to
    // send the full set each time.
    const auto take = [&data](const char* key, auto& field) {
        field = data.value(key).value<std::decay_t<decltype(field)>>();
    };
    auto& params = dat()->getMultiFusionParams();
    take("useCylinder", params.useCylinder);
    take("minCylinderRadius", params.minCylinderRadius);
    take("maxCylinderRadius", params.maxCylinderRadius);
    take("treeDepth", params.treeDepth);
    take("ptDis", params.ptDis);
    take("resolutionLevel", params.resolutionLevel);
    take("samplesPerNode", params.samplesPerNode);
    take("writeDensity", params.writeDensity);
    take("maxPtDis", params.maxPtDis);
    take("minPtNum", params.minPtNum);
    take("useFusionDirection", params.useFusionDirection);
    take("tsdfWeightThr", params.tsdfWeightThr);
    take("dirNormThr", params.dirNormThr);
    take("upsampleWeightThr", params.upsampleWeightThr);
    take("fusRing", params.fusRing);
    take("partialMode", params.partialMode);
    take("partialThr", params.partialThr);
    take("fusThr", params.fusThr);
    take("laserMode", params.laserMode);
    return 0;
}

} // namespace VelmPostProcess
