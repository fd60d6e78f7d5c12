/*
 * Keeps the data that post-processing works on: three mesh slots, a property bag, the host's
 * project data and the working values of hole filling and alignment. Host messages are routed by
 * topic to proxies that are given this object. An edit usually starts with cloneMesh, which copies
 * the committed mesh into another slot, and ends with rewriteMesh, which brings the result back
 * and raises the revision. The properties have their own mutex and the flags are atomic, but the
 * accessors that return references take no lock. A summary, refreshed whenever the MeshSlotLock is
 * let go, lets others read the main project facts without that lock.
 */
#include "Core/PostProcessDat.h"

#include "Core/AscPointCloud.h"
#include "Core/FrameMarker.h"
#include "Core/Guard.h"
#include "Core/Log.h"
#include "Core/PreviewRecord.h"
#include "Exchange/ClusterLocker.h"
#include "Exchange/ProjectManagerProxy.h"
#include "Exchange/SettingsProxies.h"
#include "Exchange/UIControllerProxy.h"
#include "VelmPostProcessFactory.h"
#include "platform/data/Camera.h"
#include "platform/data/Markers.h"
#include "platform/data/RangeData.h"
#include "platform/mesh/TriMesh.h"
#include "platform/projects/VelmProjectsManager.h"

#include <QDateTime>

#include <algorithm>
#include <mutex>

using namespace VelmAlgorithm;

namespace VelmPostProcess {

// The slot pointers are never null: they start with empty meshes, and clearing puts new empty ones
// in. cloneMesh and commitMesh dereference them without a check and rely on this.
struct PostProcessDatPrivate {
    std::unique_ptr<BaseTriMesh> committed = std::make_unique<BaseTriMesh>();
    std::unique_ptr<BaseTriMesh> preview = std::make_unique<BaseTriMesh>();
    std::unique_ptr<BaseTriMesh> scratch = std::make_unique<BaseTriMesh>();
    // Rises when the committed mesh changes, and also when getId hands out a new id. Changes to
    // the other two slots do not count.
    std::atomic<quint64> revision{0};
    PreviewRecord previewRecord;

    std::atomic<bool> busy{false};
    std::atomic<bool> loadModel{false};
    std::atomic<bool> update{false};
    std::atomic<bool> textureFusionWithMask{false};

    // Guards the properties and nothing else.
    std::mutex propertiesMutex;
    QVariantMap properties;

    int modelType = MeshModel;
    RigidMatrix modelTransform;
    std::vector<Eigen::Vector3f> boundBox;
    FrameMarker frameMarker;
    AscPointCloud fileCloud;

    // Owned: clearAllRangeData deletes what these point to.
    std::vector<RangeData*> rangeData;
    std::vector<QString> rangeDataPaths;
    // Not owned: clearAll drops the pointers and deletes nothing.
    std::vector<RangeData*> hostRangeData;
    QStringList rangeDataIds;

    QString solutionPath;
    struct Projects {
        // What users of the project meshes see. An entry points either into adoptedMeshes or to a
        // mesh that someone else owns.
        std::vector<BaseTriMesh*> meshes;
        std::vector<std::unique_ptr<BaseTriMesh>> adoptedMeshes;
        QStringList paths;
        QStringList ids;
        std::vector<RigidMatrix> transforms;
        std::vector<std::vector<MarkerPtCloud>> markers;
        std::vector<CameraInParam> cameras;
        std::vector<bool> textureFlags;
        float pointDistance = 0.0F;
        bool hasTexture = false;
        int scanType = 1;
    } projects;
    // Kept outside Projects, so clearIrMeshData leaves it as it is.
    MultiFusionParams multiFusion;

    tagCALIPARAM calibration;
    RigidMatrix cameraTransform;

    struct Holes {
        float pointDistance = 0.01F;
        std::vector<std::vector<OpenMesh::HalfedgeHandle>> boundaries;
        std::vector<std::vector<Eigen::Vector3f>> boundaryPoints;
        int current = -1;
        std::vector<std::vector<Eigen::Vector3f>> patchPoints;
        std::vector<std::vector<Eigen::Vector3f>> patchNormals;
        std::vector<std::vector<int>> patchVertices;
        std::vector<std::vector<int>> patchFaces;
        std::map<int, TriMesh> regions;
        std::map<int, std::map<int, int>> vertexMaps;
        std::map<int, std::map<int, int>> faceMaps;
    } holes;

    std::vector<int> facesToDelete;
    std::vector<int> measurementFaces;

    /// Written by each holder of the MeshSlotLock as it leaves, read by anyone.
    struct Summary {
        mutable std::mutex mutex;
        PostProcessDat::ProjectSummary published;
        /// The meshes that `published.diagonal` was measured on, and their sizes.
        std::vector<std::pair<const BaseTriMesh*, std::size_t>> measured;
    } summary;
    // Keeps publishSummary registered with the MeshSlotLock for as long as it is held.
    std::shared_ptr<void> summaryNote;

    void publishSummary();

    struct Alignment {
        Eigen::Vector3f planeCenter = Eigen::Vector3f::Zero();
        Eigen::Vector3f planeNormal = Eigen::Vector3f::Zero();
        Eigen::Vector3f planeRightNormal = Eigen::Vector3f::Zero();
        int planeSide = 0;
        RigidMatrix pending;
        RigidMatrix confirmed;
    } alignment;

    /// Null for a number that is no slot's.
    std::unique_ptr<BaseTriMesh>* slot(int number)
    {
        switch (number) {
        case CommittedSlot:
            return &committed;
        case PreviewSlot:
            return &preview;
        case ScratchSlot:
            return &scratch;
        default:
            return nullptr;
        }
    }
};

// Reads the project lists without locking them, so it has to run while the MeshSlotLock still
// protects them. Its own mutex covers just the published result.
void PostProcessDatPrivate::publishSummary()
{
    std::vector<std::pair<const BaseTriMesh*, std::size_t>> meshes;
    // A null mesh stays in the list with size 0, and is counted in the number of meshes.
    for (const BaseTriMesh* mesh : projects.meshes)
        meshes.emplace_back(mesh, mesh ? mesh->vCoords.size() : 0);
    const bool hasMarkers = std::any_of(projects.markers.begin(), projects.markers.end(),
                                        [](const auto& markers) { return !markers.empty(); });

    const std::lock_guard lock(summary.mutex);
    summary.published.meshes = meshes.size();
    summary.published.hasMarkers = hasMarkers;
    // Pointers and vertex counts are compared in order. The same two meshes with 1000 and 500
    // vertices skip the measuring; if the second now has 501, both are measured again.
    if (meshes == summary.measured)
        return;
    // Measured only when the meshes change: they may be large, and the lock is let go often.
    BoundingBox box;
    for (const BaseTriMesh* mesh : projects.meshes)
        box.extend(mesh ? mesh->bounds() : BoundingBox());
    // Squares are summed in double, so large coordinates do not overflow on the way. A box of 3 x
    // 4 x 12 gives 13.
    summary.published.diagonal = static_cast<float>(box.size().cast<double>().norm());
    summary.measured = std::move(meshes);
}

namespace {

/// `cloneMesh` takes this for the scratch slot too.
constexpr int scratchAlias = 3;

std::atomic<quint64> meshId{0};

// Makes a new proxy for each message. The shared pointer lets the delivery keep it for as long as
// it needs. The 0 is there for the int that a route has to return.
template <class Proxy>
int subscribeWith(PostProcessDat* dat, const QVariantMap& data)
{
    deliverToProxy(std::make_shared<Proxy>(dat), data);
    return 0;
}

struct Route {
    const char* topic;
    int (*subscribe)(PostProcessDat*, const QVariantMap&);
};

constexpr Route routes[] = {
    {"VelmProjectsManager", subscribeWith<TarnVelmMultiProjectManagerProxy>},
    {"MeshGenerate", subscribeWith<VelmPostProcessUIControllerProxy>},
    {"VelmCalibDataTopic", subscribeWith<VelmCalibDataProxy>},
    {"VelmCalibrateData", subscribeWith<QuortaVelmCalibrateDataProxy>},
};

} // namespace

PostProcessDat::PostProcessDat(CommonLib::VelmQObject* parent)
    : VelmQObject(parent), d_(std::make_unique<PostProcessDatPrivate>())
{
    // The raw pointer stays good because d_ is never replaced during this object's life; the
    // destructor ends the registration before d_ goes.
    d_->summaryNote = MeshSlotLock::onRelease([d = d_.get()] { d->publishSummary(); });
}

PostProcessDat::~PostProcessDat()
{
    // Comes first, so that a later release of the lock no longer calls into data that is being
    // destroyed.
    d_->summaryNote.reset();
    clearAllRangeData();
}

int PostProcessDat::start()
{
    VELM_LOG(0) << QDateTime::currentDateTime().toString("yyyyMMdd HH:mm:ss") << '\n';
    return 0;
}

int PostProcessDat::onSubscribeData(QString topic, QString, QString, QVariantMap data,
                                    std::shared_ptr<AbstractSerializableObject>)
{
    // Noted before any route runs, so that MeshSlotLock already knows this thread when a proxy
    // starts work on it.
    if (data.value("method").toString() == "meshDataReadFinshed")
        MeshSlotLock::noteAcknowledgingThread();
    for (const Route& route : routes) {
        // The case of the topic does not matter. The routes differ in topic, so one at most
        // matches; its result is dropped, and the answer stays 0 even when the proxy fails.
        if (topic.compare(QLatin1String(route.topic), Qt::CaseInsensitive) == 0)
            resultOrFailure(route.topic, [&] { return route.subscribe(this, data); });
    }
    return 0;
}

void PostProcessDat::create(const QVariantMap&) {}

// The mesh slots

BaseTriMesh* PostProcessDat::getMesh(int slot) const
{
    // The slot keeps ownership. The pointer is good until the slot gets a new object, as clearMesh
    // gives it.
    const auto* const mesh = d_->slot(slot);
    return mesh ? mesh->get() : nullptr;
}

BaseTriMesh* PostProcessDat::cloneMesh(int slot)
{
    switch (slot) {
    // No copy here: the caller gets the committed mesh itself. Edits through it take effect at
    // once, but the revision stays the same until markMeshChanged or a commit.
    case CommittedSlot:
        return d_->committed.get();
    // Assigns into the existing object, so pointers to the preview mesh stay good.
    case PreviewSlot:
        *d_->preview = BaseTriMesh(*d_->committed);
        return d_->preview.get();
    case scratchAlias:
    case ScratchSlot:
        // Puts a new object into the slot, so earlier pointers to the scratch mesh are no longer
        // valid.
        d_->scratch = std::make_unique<BaseTriMesh>(*d_->committed);
        return d_->scratch.get();
    default:
        return nullptr;
    }
}

BaseTriMesh* PostProcessDat::rewriteMesh(int slot, BaseTriMesh* mesh)
{
    switch (slot) {
    case CommittedSlot:
        // Takes a copy, and the argument stays the caller's. The slot gets a new object, so older
        // pointers to the committed mesh end here. With null nothing changes, and the present mesh
        // is returned.
        if (mesh) {
            d_->committed = std::make_unique<BaseTriMesh>(*mesh);
            markMeshChanged();
        }
        return d_->committed.get();
    case PreviewSlot:
        // Null means "commit the preview". A copy is committed, so the preview slot keeps its
        // contents.
        if (!mesh)
            return commitMesh(BaseTriMesh(*d_->preview));
        // Takes ownership of the mesh, which must come from new and must not be deleted by the
        // caller. The test matters because resetting a unique_ptr to its own pointer would delete
        // the mesh it goes on holding. Nothing is committed, and the revision stays.
        if (mesh != d_->preview.get())
            d_->preview.reset(mesh);
        return d_->committed.get();
    // The argument plays no part here; what is committed is a copy of the scratch slot.
    case ScratchSlot:
        return commitMesh(BaseTriMesh(*d_->scratch));
    default:
        return nullptr;
    }
}

BaseTriMesh* PostProcessDat::commitMesh(BaseTriMesh&& mesh)
{
    // Moves into the existing object, so pointers to the committed mesh outlive a commit. A mesh
    // that was edited in place is passed as itself: the move is then skipped and just the revision
    // rises.
    if (&mesh != d_->committed.get())
        *d_->committed = std::move(mesh);
    markMeshChanged();
    return d_->committed.get();
}

void PostProcessDat::clearMesh(int slot)
{
    for (const int number : {CommittedSlot, PreviewSlot, ScratchSlot}) {
        // A new empty mesh rather than null, which keeps the slots safe to dereference. Pointers
        // taken earlier from the slot become invalid.
        if (slot == number || slot == AllSlots)
            *d_->slot(number) = std::make_unique<BaseTriMesh>();
    }
    if (slot == CommittedSlot || slot == AllSlots)
        markMeshChanged();
}

quint64 PostProcessDat::meshRevision() const
{
    return d_->revision;
}

void PostProcessDat::markMeshChanged()
{
    ++d_->revision;
}

PreviewRecord& PostProcessDat::getPreviewRecord()
{
    return d_->previewRecord;
}

// With `next`, a new id also counts as a change of the mesh. The reverse is not so: a commit
// raises the revision and leaves the id. The first new id is 1.
quint64 PostProcessDat::getId(bool next)
{
    if (!next)
        return meshId;
    markMeshChanged();
    return ++meshId;
}

// Does not wait. The exchange returns the former value, so of several callers one gets true and
// the others false until unlock.
bool PostProcessDat::lock()
{
    return !d_->busy.exchange(true);
}

// Does not check who set the flag, so a caller whose lock() gave false must not call this.
void PostProcessDat::unlock()
{
    d_->busy = false;
}

// Clearing

void PostProcessDat::clearAll()
{
    {
        // The scope lets the mutex go before the meshes are cleared. Emptying the bag also removes
        // useReadWriteLocker, so later hand-overs use ClusterLocker.
        const std::lock_guard lock(d_->propertiesMutex);
        d_->properties.clear();
    }
    clearMesh(AllSlots);
    d_->frameMarker.reset();
    d_->fileCloud.clear();
    d_->hostRangeData.clear();
    clearAllRangeData();
    clearIrMeshData();
}

void PostProcessDat::clearAllRangeData()
{
    // The list is emptied right after, since a second call, such as the destructor's after
    // clearAll, would otherwise delete the same objects again.
    qDeleteAll(d_->rangeData);
    d_->rangeData.clear();
}

void PostProcessDat::clearIrMeshData()
{
    // Puts every field back to its initial value, so the scan type is 1 again. Adopted meshes are
    // destroyed, and pointers to them must not be used afterwards.
    d_->projects = PostProcessDatPrivate::Projects();
    d_->alignment.pending = d_->alignment.confirmed = d_->modelTransform = RigidMatrix();
    // Goes together with the confirmed matrix above, so that the record does not keep an alignment
    // that was just reset.
    d_->previewRecord.confirmedAlignment.reset();
}

// The property bag

bool PostProcessDat::hasProperty(const char* key) const
{
    const std::lock_guard lock(d_->propertiesMutex);
    return key && d_->properties.contains(key);
}

void PostProcessDat::setProperty(const char* key, const QVariant& value)
{
    const std::lock_guard lock(d_->propertiesMutex);
    if (key)
        d_->properties.insert(key, value);
}

QVariant PostProcessDat::getProperty(const char* key) const
{
    const std::lock_guard lock(d_->propertiesMutex);
    // Returns a copy, which the caller can use after the mutex is free. A missing or null key
    // gives an invalid QVariant.
    return key ? d_->properties.value(key) : QVariant();
}

void PostProcessDat::removeProperty(const char* key)
{
    const std::lock_guard lock(d_->propertiesMutex);
    if (key)
        d_->properties.remove(key);
}

// The hand-over

void PostProcessDat::waitWriteReady()
{
    // The presence of the property decides, not its value: one set to false still picks the
    // read-write locker. Each step of the hand-over asks anew, so the property must not change
    // between steps, or they would use different lockers.
    if (hasProperty(PropertyName::useReadWriteLocker))
        ClusterReadWriteLocker::getInstance()->lock();
    else
        ClusterLocker::getInstance()->lock();
}

void PostProcessDat::waitWriteFinished()
{
    if (!hasProperty(PropertyName::useReadWriteLocker))
        ClusterLocker::getInstance()->lock();
}

void PostProcessDat::notifyWriteReady()
{
    if (hasProperty(PropertyName::useReadWriteLocker))
        ClusterReadWriteLocker::getInstance()->wait();
    else
        ClusterLocker::getInstance()->unlock();
}

void PostProcessDat::expectReadFinished()
{
    if (!hasProperty(PropertyName::useReadWriteLocker))
        ClusterLocker::getInstance()->expectAcknowledgement();
}

void PostProcessDat::notifyReadFinished()
{
    if (hasProperty(PropertyName::useReadWriteLocker))
        ClusterReadWriteLocker::getInstance()->wait();
    else
        ClusterLocker::getInstance()->acknowledge();
}

// The host's project manager

void PostProcessDat::loadProjectsData(const QVariantMap&) {}

bool PostProcessDat::readFrameData(std::vector<VxScanFramework::FrameData*>& frames, const QString& path)
{
    VelmProjectsManager* const manager = getMultiPrjManager(this);
    return manager && manager->readFrameDataForMesh(frames, path);
}

bool PostProcessDat::readFrameData(std::vector<VxScanFramework::FrameData*>& frames, const QString&,
                                   const QString& second)
{
    // Uses the second path and ignores the first. The qualified call stays with this class's
    // version, even when a subclass overrides it.
    return PostProcessDat::readFrameData(frames, second);
}

bool PostProcessDat::readAllSpeckleFrame(std::vector<VxScanFramework::FrameData*>& frames, const QString& path)
{
    VelmProjectsManager* const manager = getMultiPrjManager(this);
    return manager && manager->readAllSpeckleFrame(frames, path);
}

// Leaves `out` untouched when it returns false, which getSolutionMeshPointDis relies on.
bool PostProcessDat::getFusionPointDistance(float& out)
{
    VelmProjectsManager* const manager = getMultiPrjManager(this);
    if (!manager)
        return false;
    const QVariantMap settings = manager->getProjConfig({}, {}).value("xmlData").toMap();
    if (!settings.contains("DIS"))
        return false;
    out = settings.value("DIS").toFloat();
    return true;
}

float& PostProcessDat::getSolutionMeshPointDis()
{
    // Refreshes the stored distance on each call. A value written through the returned reference
    // therefore lasts until the next call that finds the setting; without the setting the old
    // value stays, 0 at first.
    if (!getFusionPointDistance(d_->projects.pointDistance))
        VELM_LOG(0) << "getSolutionMeshPointDis getFusionPointDistance return false error";
    return d_->projects.pointDistance;
}

PostProcessDat::ProjectSummary PostProcessDat::projectSummary() const
{
    // Returns a copy of what was last published. Changes made under the MeshSlotLock show up here
    // once that lock has been released.
    const std::lock_guard lock(d_->summary.mutex);
    return d_->summary.published;
}

// Plain fields

const std::vector<Eigen::Vector3f>& PostProcessDat::getBoundBox() const
{
    return d_->boundBox;
}

void PostProcessDat::setBoundBox(const Eigen::Vector3f& min, const Eigen::Vector3f& max)
{
    // Holds exactly two corners from now on, the minimum first; before the first call the list is
    // empty.
    d_->boundBox = {min, max};
}

void PostProcessDat::setAllTriMeshs(const std::vector<BaseTriMesh*>& meshes)
{
    // Stores the pointers without owning the meshes, so the caller must keep them alive while they
    // are listed here.
    d_->projects.meshes = meshes;
}

void PostProcessDat::adoptTriMeshs(std::vector<std::unique_ptr<BaseTriMesh>> meshes)
{
    // Emptied first, because the next line destroys the meshes adopted earlier, to which these
    // pointers may refer.
    d_->projects.meshes.clear();
    d_->projects.adoptedMeshes = std::move(meshes);
    for (const auto& mesh : d_->projects.adoptedMeshes)
        d_->projects.meshes.push_back(mesh.get());
}

void PostProcessDat::setPatchCdsFaces(const QVariantList& faces)
{
    d_->measurementFaces.clear();
    for (const QVariant& face : faces)
        d_->measurementFaces.push_back(face.toInt());
}

FrameMarker* PostProcessDat::getFrameMarker()
{
    return &d_->frameMarker;
}

AscPointCloud* PostProcessDat::getAscPointCloud()
{
    return &d_->fileCloud;
}

int& PostProcessDat::getModelType()
{
    return d_->modelType;
}

RigidMatrix& PostProcessDat::getModelRigidMatrix()
{
    return d_->modelTransform;
}

// Whatever is added here will be deleted by clearAllRangeData, so it must come from new and appear
// once.
std::vector<RangeData*>& PostProcessDat::getAllRangeData()
{
    return d_->rangeData;
}

std::vector<QString>& PostProcessDat::getAllRangeDataFullPath()
{
    return d_->rangeDataPaths;
}

std::vector<RangeData*>& PostProcessDat::getAllTempRangeData()
{
    return d_->hostRangeData;
}

QStringList& PostProcessDat::getAllRangeDataUUIDs()
{
    return d_->rangeDataIds;
}

QString& PostProcessDat::getSlnFullPath()
{
    return d_->solutionPath;
}

std::vector<BaseTriMesh*>& PostProcessDat::getAllTriMeshs()
{
    return d_->projects.meshes;
}

QStringList& PostProcessDat::getAllPrjFullPath()
{
    return d_->projects.paths;
}

QStringList& PostProcessDat::getAllUUIDs()
{
    return d_->projects.ids;
}

std::vector<RigidMatrix>& PostProcessDat::getAllMatrixs()
{
    return d_->projects.transforms;
}

std::vector<std::vector<MarkerPtCloud>>& PostProcessDat::getAllMarkers()
{
    return d_->projects.markers;
}

std::vector<bool>& PostProcessDat::getTextureFlags()
{
    return d_->projects.textureFlags;
}

bool& PostProcessDat::getHasTexture()
{
    return d_->projects.hasTexture;
}

int& PostProcessDat::getScanType()
{
    return d_->projects.scanType;
}

MultiFusionParams& PostProcessDat::getMultiFusionParams()
{
    return d_->multiFusion;
}

std::vector<CameraInParam>& PostProcessDat::getCameraInParams()
{
    return d_->projects.cameras;
}

tagCALIPARAM& PostProcessDat::getCaliParam()
{
    return d_->calibration;
}

RigidMatrix& PostProcessDat::getCameraRt()
{
    return d_->cameraTransform;
}

float& PostProcessDat::getPointDisFroHole()
{
    return d_->holes.pointDistance;
}

// OpenMesh handles are indices. They mean something only with the mesh they were taken from, and
// may go stale when its deleted elements are collected.
std::vector<std::vector<OpenMesh::HalfedgeHandle>>& PostProcessDat::getCurrentHoles()
{
    return d_->holes.boundaries;
}

std::vector<std::vector<Eigen::Vector3f>>& PostProcessDat::getCurrentHolesVertexs()
{
    return d_->holes.boundaryPoints;
}

// Starts at -1, which is no valid index.
int& PostProcessDat::getCurrentFillHole()
{
    return d_->holes.current;
}

std::vector<std::vector<Eigen::Vector3f>>& PostProcessDat::getFillingHolesVertexs()
{
    return d_->holes.patchPoints;
}

std::vector<std::vector<Eigen::Vector3f>>& PostProcessDat::getFillingHolesNormals()
{
    return d_->holes.patchNormals;
}

std::vector<std::vector<int>>& PostProcessDat::getFillingPatchVertexs()
{
    return d_->holes.patchVertices;
}

std::vector<std::vector<int>>& PostProcessDat::getFillingPatchFaces()
{
    return d_->holes.patchFaces;
}

std::map<int, TriMesh>& PostProcessDat::getHoleRegions()
{
    return d_->holes.regions;
}

std::map<int, std::map<int, int>>& PostProcessDat::getOrgVertexList()
{
    return d_->holes.vertexMaps;
}

std::map<int, std::map<int, int>>& PostProcessDat::getOrgFacesList()
{
    return d_->holes.faceMaps;
}

std::vector<int>& PostProcessDat::getCurrentDeleteFaceIds()
{
    return d_->facesToDelete;
}

std::vector<int>& PostProcessDat::getCdsFaces()
{
    return d_->measurementFaces;
}

Eigen::Vector3f& PostProcessDat::getAlignPlaneCenter()
{
    return d_->alignment.planeCenter;
}

Eigen::Vector3f& PostProcessDat::getAlignPlaneNormal()
{
    return d_->alignment.planeNormal;
}

Eigen::Vector3f& PostProcessDat::getAlignPlaneRightNormal()
{
    return d_->alignment.planeRightNormal;
}

RigidMatrix& PostProcessDat::getAlignMatrix()
{
    return d_->alignment.pending;
}

RigidMatrix& PostProcessDat::getFinalAlignMatrix()
{
    return d_->alignment.confirmed;
}

bool PostProcessDat::isLoadModel() const
{
    return d_->loadModel;
}

void PostProcessDat::setLoadModel(bool loaded)
{
    d_->loadModel = loaded;
}

bool PostProcessDat::getUpdate() const
{
    return d_->update;
}

void PostProcessDat::setUpdate(bool update)
{
    d_->update = update;
}

bool PostProcessDat::getTextureFusionWithMask() const
{
    return d_->textureFusionWithMask;
}

void PostProcessDat::setTextureFusionWithMask(bool withMask)
{
    d_->textureFusionWithMask = withMask;
}

int PostProcessDat::getPlaneUponModel() const
{
    return d_->alignment.planeSide;
}

void PostProcessDat::setPlaneUponModel(int side)
{
    d_->alignment.planeSide = side;
}

void KMPostProcessDat::setCommonInfo(const QVariantMap& info)
{
    // The present value serves as the default, so a missing key changes nothing: a map with just
    // "devSubType" leaves the scan type alone. A value that is present but no number becomes 0.
    devSubType_ = info.value("devSubType", devSubType_).toInt();
    scanTypeEnum_ = info.value("scanTypeEnum", scanTypeEnum_).toInt();
}

} // namespace VelmPostProcess
