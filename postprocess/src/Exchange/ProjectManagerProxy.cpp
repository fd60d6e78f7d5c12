#include "Exchange/ProjectManagerProxy.h"

#include "Core/Conversions.h"
#include "Core/FrameMarker.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/RangeData.h"
#include "platform/projects/MessageTypes.h"

#include <algorithm>

namespace VelmPostProcess {
namespace {

using VelmAlgorithm::BaseTriMesh;
using VelmAlgorithm::MarkerPtCloud;
using VelmAlgorithm::RangeData;
using VelmAlgorithm::RigidMatrix;

enum class Command { Other, SetRangeData, DeleteRangeData, SetFixedMarkers, SetMeshes, SetTextureCamera };

Command commandOf(const QVariantMap& data)
{
    const QString command = data.value("cmd").toString();
    const bool ofRangeData = data.value("type").toString() == "rangeData";
    if (command == "allPrjData" && ofRangeData)
        return Command::SetRangeData;
    if (command == "deleteAll" && ofRangeData)
        return Command::DeleteRangeData;
    if (command == "curPrjP3Data")
        return Command::SetFixedMarkers;
    if (command == "setMeshData")
        return Command::SetMeshes;
    if (command == "prjTexCalibData")
        return Command::SetTextureCamera;
    return Command::Other;
}

template <typename Element>
std::vector<Element> listAt(const QVariantMap& data, const char* key)
{
    return data.value(key).value<std::vector<Element>>();
}

/// What a std::shared_ptr<void> points to, which stays the host's; null for any other value.
template <typename Object>
Object* hostObject(const QVariant& value)
{
    return static_cast<Object*>(value.value<std::shared_ptr<void>>().get());
}

QVariantMap dataChangedNotice(bool hasTexture, bool hasMarkers, int vertexCount)
{
    return {{"method", "pointCloudMeshDataChanged"},
            {"hasTexture", hasTexture},
            {"hasMarkers", hasMarkers},
            {"vertexsCount", vertexCount}};
}

QVariantMap markersChangedNotice(const FrameMarker& markers)
{
    QVariantMap notice = dataChangedNotice(false, !markers.points.empty(), 0);
    notice["markersCount"] = qulonglong(markers.points.size());
    return notice;
}

void refill(FrameMarker& record, const std::vector<MarkerPtCloud>& markers, const QString& path)
{
    record.reset();
    for (const MarkerPtCloud& marker : markers) {
        record.ids.push_back(marker.id);
        record.points.push_back(marker.position.cast<float>());
        record.normals.push_back(marker.normal.cast<float>());
        record.radii.push_back(marker.radius);
    }
    record.path = path;
}

/// One for each pair of a rotation and a translation.
std::vector<RigidMatrix> transformsIn(const QVariantMap& data)
{
    const auto rotations = listAt<QVariantList>(data, "rotList");
    const auto translations = listAt<QVariantList>(data, "tranList");
    std::vector<RigidMatrix> transforms;
    for (std::size_t i = 0; i < std::min(rotations.size(), translations.size()); ++i)
        transforms.push_back(RigidMatrixUtils::fromVariantList(rotations[i], translations[i]));
    return transforms;
}

int scanTypeIn(const QVariantMap& data)
{
    if (!data.contains("SCAN_OPTION"))
        return data.value("scanType").toInt();
    const int option = data.value("SCAN_OPTION").toInt();
    return (option & 0x2) ? 0 : (option & 0x10) ? 2 : 1;
}

void storeProjects(PostProcessDat& dat, const QVariantMap& data)
{
    dat.getSolutionMeshPointDis() = data.value("solutionMeshPointDis").toFloat();
    dat.getSlnFullPath() = data.value("slnPath").toString();
    for (const std::shared_ptr<void>& entry : listAt<std::shared_ptr<void>>(data, "meshList")) {
        auto* mesh = static_cast<BaseTriMesh*>(entry.get());
        dat.getAllTriMeshs().push_back(mesh);
        if (mesh) {
            VELM_LOG(0) << QString("read mesh coord size %1, face size %2, mesh adress %3")
                               .arg(mesh->vCoords.size())
                               .arg(mesh->faces.size())
                               .arg(quintptr(mesh));
        }
    }
    dat.getAllMatrixs() = transformsIn(data);
    for (const QString& path : listAt<QString>(data, "pathList"))
        dat.getAllPrjFullPath().append(path);
    for (const QUuid& id : listAt<QUuid>(data, "uuidList"))
        dat.getAllUUIDs().append(id.toString(QUuid::WithoutBraces));
    dat.getTextureFlags() = listAt<bool>(data, "textureFlags");
    dat.getAllMarkers() = listAt<std::vector<MarkerPtCloud>>(data, "markersList");
    dat.getScanType() = scanTypeIn(data);
}

QVariantMap projectsChangedNotice(PostProcessDat& dat)
{
    const std::vector<BaseTriMesh*>& meshes = dat.getAllTriMeshs();
    const std::vector<bool>& textured = dat.getTextureFlags();
    bool hasTexture = false;
    int vertexCount = 0;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        if (meshes[i]) {
            vertexCount += int(meshes[i]->vCoords.size());
            hasTexture = hasTexture || (i < textured.size() && textured[i]);
        }
    }
    const auto& markers = dat.getAllMarkers();
    const bool hasMarkers = std::any_of(markers.begin(), markers.end(), [](const auto& list) { return !list.empty(); });
    return dataChangedNotice(hasTexture, hasMarkers, vertexCount);
}

/// The transform and the intrinsics each keep their values when the message has too few numbers for them.
void storeTextureCamera(PostProcessDat& dat, const QVariantMap& data)
{
    const auto rotation = data.value("texRot").value<QVector<double>>();
    const auto translation = data.value("texTran").value<QVector<double>>();
    const auto intrinsics = data.value("texCCFC").value<QVector<double>>();
    if (rotation.size() >= 9 && translation.size() >= 3)
        dat.getCameraRt() = {Eigen::Matrix3d(rotation.data()).transpose(), Eigen::Vector3d(translation.data())};
    if (intrinsics.size() >= 4)
        dat.getCaliParam().texture = {intrinsics[0], intrinsics[1], intrinsics[2], intrinsics[3]};
}

struct RangeTotals {
    void add(const RangeData& scan)
    {
        if (markers == 0)
            VELM_LOG(0) << "rangeData->get_refPts(), " << scan.get_refPts().size();
        points += int(scan.kept_count());
        markers += int(scan.get_refPts().size());
        coloured = coloured || scan.vColorEnabled;
    }

    int points = 0;
    int markers = 0;
    bool coloured = false;
};

QVariantMap finishNotice(const RangeTotals& totals)
{
    return {{"code", 0}, {"method", "finishRangeData"}, {"hasMarker", totals.markers > 0}};
}

/// Lists the entries that have range data, in the order of their ids.
RangeTotals storeRangeData(PostProcessDat& dat, const QVariantMap& entries)
{
    RangeTotals totals;
    int number = 0;
    for (auto each = entries.begin(); each != entries.end(); ++each) {
        ++number;
        const QVariantMap entry = each->toMap();
        const QString path = entry.value("data_path").toString();
        auto* scan = hostObject<RangeData>(entry.value("point_data"));
        if (!scan) {
            VELM_LOG(0) << "Empty data, index: " << number << ", path: " << path;
            continue;
        }
        dat.getAllTempRangeData().push_back(scan);
        dat.getAllRangeDataUUIDs().append(each.key());
        dat.getAllRangeDataFullPath().push_back(path);
        totals.add(*scan);
    }
    VELM_LOG(0) << QString("index: %1, marker: %2, points: %3.").arg(number).arg(totals.markers).arg(totals.points);
    return totals;
}

} // namespace

int VelmMultiProjectManagerProxy::subscribe(QVariantMap data)
{
    switch (commandOf(data)) {
    case Command::SetRangeData:
        setAllRangeData(data);
        break;
    case Command::DeleteRangeData:
        clearAllRangeData();
        break;
    case Command::SetFixedMarkers:
        getFixedGlobalMarkers(data);
        break;
    case Command::SetMeshes:
        VELM_LOG(0) << "setMeshData begin";
        setMeshData(data);
        VELM_LOG(0) << "setMeshData end";
        break;
    case Command::SetTextureCamera:
        storeTextureCamera(*dat(), data);
        break;
    case Command::Other:
        break;
    }
    return 0;
}

bool VelmMultiProjectManagerProxy::changesModel(const QVariantMap& data) const
{
    return commandOf(data) != Command::Other;
}

void VelmMultiProjectManagerProxy::setAllRangeData(QVariantMap data)
{
    clearAllRangeData();
    const QVariantMap entries = data.value("rangeData").toMap();
    RangeTotals totals;
    int number = 0;
    for (auto each = entries.begin(); each != entries.end(); ++each) {
        ++number;
        if (const auto* scan = hostObject<RangeData>(*each)) {
            getAllRangeDataFullPath().push_back(each.key());
            dat()->getAllRangeDataUUIDs().append(each.key());
            totals.add(*scan);
        } else {
            VELM_LOG(2) << "index: " << number << " range data is empty.";
        }
    }
    publish(finishNotice(totals));
}

void VelmMultiProjectManagerProxy::setMeshData(const QVariantMap& data)
{
    if (data.value("empty").toBool()) {
        publish(dataChangedNotice(false, false, 0));
        return;
    }

    dat()->clearAll();
    dat()->getModelType() = ProjectMeshesModel;
    if (getGlobalMarkers(data)) {
        dat()->getModelType() = FrameMarkerModel;
        return;
    }
    storeProjects(*dat(), data);
    const QVariantMap notice = projectsChangedNotice(*dat());
    setMeshDataFinished(data);
    publish(notice);
}

bool VelmMultiProjectManagerProxy::getGlobalMarkers(const QVariantMap& data)
{
    if (!data.value("hasFrameMarker").toBool())
        return false;

    const QString path = data.value("slnPath").toString();
    const std::vector<RigidMatrix> transforms = transformsIn(data);
    const RigidMatrix placement = transforms.empty() ? RigidMatrix() : transforms.front();
    dat()->getSlnFullPath() = path;
    dat()->getAllMatrixs().push_back(placement);

    FrameMarker& record = *dat()->getFrameMarker();
    refill(record, listAt<MarkerPtCloud>(data, "frameMarkersList"), path);
    RigidMatrixUtils::frameMarkerRigidRotationTransform(record, placement);
    record.loadhd(true);
    publish(markersChangedNotice(record));
    return true;
}

bool VelmMultiProjectManagerProxy::getFixedGlobalMarkers(const QVariantMap& data)
{
    const auto* markers = hostObject<std::vector<MarkerPtCloud>>(data.value("p3Data"));
    if (!markers)
        return true;

    FrameMarker& record = *dat()->getFrameMarker();
    refill(record, *markers, data.value("prjFullPath").toString());
    record.loadFixed(true);
    QVariantMap notice = markersChangedNotice(record);
    notice["dataType"] = "fixed";
    publish(notice);
    return true;
}

void VelmMultiProjectManagerProxy::clearAllRangeData()
{
    getAllRangeDataFullPath().clear();
    dat()->getAllRangeDataUUIDs().clear();
}

std::vector<QString>& VelmMultiProjectManagerProxy::getAllRangeDataFullPath()
{
    return dat()->getAllRangeDataFullPath();
}

void TarnVelmMultiProjectManagerProxy::setAllRangeData(QVariantMap data)
{
    VELM_LOG(0) << "setAllRangeData bebgin";
    clearAllRangeData();
    dat()->getAllTempRangeData().clear();
    dat()->getSlnFullPath() = data.value("slnFullPath").toString();
    const QVariantMap entries = data.value("data").toMap();
    const RangeTotals totals = storeRangeData(*dat(), entries);
    dat()->getModelType() = RangeDataModel;

    QVariantMap finished = finishNotice(totals);
    finished["hasPointCloud"] = totals.points > 0;
    finished["pointCount"] = totals.points;
    finished["markersCount"] = totals.markers;
    finished["hasTexture"] = totals.coloured;
    publish(finished);

    VELM_LOG(0) << "getFrameMarker begin.";
    const std::size_t frameMarkers = dat()->getFrameMarker()->points.size();
    VELM_LOG(0) << "getFrameMarker end.";
    if (entries.isEmpty() && frameMarkers > 0)
        dat()->getModelType() = FrameMarkerModel;

    QVariantMap changed = dataChangedNotice(totals.coloured, totals.markers > 0, totals.points);
    changed["hasFrameMarkers"] = frameMarkers > 0;
    changed["markersCount"] = frameMarkers > 0 ? qulonglong(frameMarkers) : qulonglong(totals.markers);
    changed["dataType"] = "fixed";
    publish(changed);
}

void KMMultiProjectManagerProxy::setMeshDataFinished(const QVariantMap& data)
{
    if (auto* km = dynamic_cast<KMPostProcessDat*>(dat())) {
        km->setCommonInfo(data);
        km->setDataReady();
    }
}

} // namespace VelmPostProcess
