#pragma once

#include "Core/MeshSlotLock.h"
#include "Core/Names.h"
#include "platform/framework/VelmQObject.h"
#include "platform/reconstruction/MultiFusionParam.h"

#include <Eigen/Core>
#include <OpenMesh/Core/Mesh/Handles.hh>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

struct tagCALIPARAM;

namespace VelmAlgorithm {
class BaseTriMesh;
class RangeData;
class RigidMatrix;
class TriMesh;
struct CameraInParam;
struct MarkerPtCloud;
} // namespace VelmAlgorithm

namespace VxScanFramework {
struct FrameData;
}

namespace VelmPostProcess {

class AscPointCloud;
struct FrameMarker;
struct PostProcessDatPrivate;
struct PreviewRecord;

using MultiFusionParams = VelmAlgorithm::MultiFusionParam;

enum MeshSlot : int {
    CommittedSlot = 1, ///< the generated or loaded mesh with its confirmed edits
    PreviewSlot = 2,   ///< an edit that is not confirmed yet
    ScratchSlot = 4,   ///< a copy to save or scale
    AllSlots = 5,      ///< only for `clearMesh`
};

/// What the host is showing.
enum ModelType : int {
    MeshModel = 0,
    PointCloudModel = 1,
    FrameMarkerModel = 2,
    RangeDataModel = 3,
    ProjectMeshesModel = 4,
};

/// The state that all controllers share. Most accessors give a reference, through which callers read and write in
/// place; those fields have no lock but the MeshSlotLock that requests hold. The property bag, the flags, the id and
/// the revision are safe from any thread.
class Q_DECL_EXPORT PostProcessDat : public CommonLib::VelmQObject {
    Q_OBJECT

public:
    explicit PostProcessDat(CommonLib::VelmQObject* parent = nullptr);
    ~PostProcessDat() override;

    /// Logs the date and time.
    int start() override;
    /// Gives the message to the proxy of its topic, if there is one. Returns 0.
    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override;
    /// Called by the factory before it registers the object.
    virtual void create(const QVariantMap& params);

    // The mesh slots. Each always holds a mesh; any other number gives null and changes nothing. Callers hold a
    // MeshSlotLock for as long as they use a pointer. A copy that runs out of memory throws, and leaves its target as
    // it was.

    virtual VelmAlgorithm::BaseTriMesh* getMesh(int slot) const;
    /// Copies the committed mesh into the preview (2), which keeps its address, or into a new scratch mesh (3, 4), and
    /// returns the copy. 1 returns the committed mesh itself.
    virtual VelmAlgorithm::BaseTriMesh* cloneMesh(int slot);
    /// Returns the committed mesh, after:
    /// - (1, mesh): a copy of `mesh` has become the committed mesh; (1, null): nothing;
    /// - (2, mesh): `mesh` itself, from now on owned here, has become the preview;
    /// - (2, null), (4, anything): that slot has been copied into the committed mesh, which keeps its address.
    virtual VelmAlgorithm::BaseTriMesh* rewriteMesh(int slot, VelmAlgorithm::BaseTriMesh* mesh);
    /// Makes `mesh` the committed mesh without copying it. The committed mesh keeps its address, and is returned.
    VelmAlgorithm::BaseTriMesh* commitMesh(VelmAlgorithm::BaseTriMesh&& mesh);
    /// Puts a new empty mesh into the slot, or into all three.
    void clearMesh(int slot);

    /// Changes whenever the committed mesh does, so a preview made at another revision is stale. The operations above
    /// and `getId(true)` advance it; whoever writes through `getMesh(1)` calls `markMeshChanged`.
    quint64 meshRevision() const;
    void markMeshChanged();
    PreviewRecord& getPreviewRecord();

    /// The process-wide "meshId": with `next` a new one, for a new mesh; otherwise the current one.
    quint64 getId(bool next);

    /// Takes the busy flag without waiting; false when it is taken.
    bool lock();
    void unlock();

    /// Empties the properties, the mesh slots, the frame markers, the file point cloud, both lists of range data, and
    /// what `clearIrMeshData` does. Everything else stays, the model type and the range data's paths and ids among it.
    void clearAll();
    /// Destroys the objects of `getAllRangeData`; their paths and ids and the temporary list stay.
    void clearAllRangeData();
    /// Forgets the projects, and resets the model and alignment transforms.
    void clearIrMeshData();

    // The property bag. A null or missing key reads as an invalid variant: 0, false or an empty text.

    bool hasProperty(const char* key) const;
    void setProperty(const char* key, const QVariant& value);
    QVariant getProperty(const char* key) const;
    void removeProperty(const char* key);
    double getDoubleValue(const char* key) const { return getProperty(key).toDouble(); }
    float getFloatValue(const char* key) const { return getProperty(key).toFloat(); }
    int getIntValue(const char* key) const { return getProperty(key).toInt(); }
    bool getBoolValue(const char* key) const { return getProperty(key).toBool(); }
    QString getStringValue(const char* key) const { return getProperty(key).toString(); }

    // The hand-over of chunks. The renderer waits before each chunk and after the last, without a time limit.

    void waitWriteReady();
    void waitWriteFinished();
    /// Allows one more write.
    void notifyWriteReady();
    /// Before the notice of a chunk goes out.
    void expectReadFinished();
    /// The host has read the chunk of a notice: allows one more write, unless no notice awaits this.
    void notifyReadFinished();

    // The model

    /// A ModelType.
    int& getModelType();
    /// Whether the mesh or cloud came from a file.
    bool isLoadModel() const;
    virtual void setLoadModel(bool loaded);
    VelmAlgorithm::RigidMatrix& getModelRigidMatrix();
    /// Empty, or the minimum and the maximum corner.
    const std::vector<Eigen::Vector3f>& getBoundBox() const;
    void setBoundBox(const Eigen::Vector3f& min, const Eigen::Vector3f& max);
    /// Neither is ever null, or changes its address.
    FrameMarker* getFrameMarker();
    AscPointCloud* getAscPointCloud();

    // Range data

    /// Owned: `clearAllRangeData` deletes them.
    std::vector<VelmAlgorithm::RangeData*>& getAllRangeData();
    std::vector<QString>& getAllRangeDataFullPath();
    /// The host's objects.
    std::vector<VelmAlgorithm::RangeData*>& getAllTempRangeData();
    QStringList& getAllRangeDataUUIDs();
    /// Whether a registration has moved the range data and the host has yet to be told.
    bool getUpdate() const;
    void setUpdate(bool update);

    // The projects of the open solution, in one order

    /// What the meshing dialog's defaults need of the projects.
    struct ProjectSummary {
        std::size_t meshes = 0; ///< Entries of `getAllTriMeshs`, null ones included.
        float diagonal = 0;     ///< Of the box around the project meshes, each in its own coordinates; in millimetres.
        bool hasMarkers = false;
    };
    /// As the last holder of the MeshSlotLock left the projects; it takes no lock.
    ProjectSummary projectSummary() const;

    QString& getSlnFullPath();
    /// The host's meshes; null for a project without one.
    std::vector<VelmAlgorithm::BaseTriMesh*>& getAllTriMeshs();
    void setAllTriMeshs(const std::vector<VelmAlgorithm::BaseTriMesh*>& meshes);
    /// The same for meshes that the plug-in has read itself. They are kept until the next call or `clearIrMeshData`.
    void adoptTriMeshs(std::vector<std::unique_ptr<VelmAlgorithm::BaseTriMesh>> meshes);
    QStringList& getAllPrjFullPath();
    QStringList& getAllUUIDs();
    std::vector<VelmAlgorithm::RigidMatrix>& getAllMatrixs();
    std::vector<std::vector<VelmAlgorithm::MarkerPtCloud>>& getAllMarkers();
    std::vector<bool>& getTextureFlags();
    bool& getHasTexture();
    int& getScanType();
    /// In millimetres. Each call first refreshes it from the project configuration, when there is one.
    float& getSolutionMeshPointDis();
    MultiFusionParams& getMultiFusionParams();
    /// Does nothing here.
    virtual void loadProjectsData(const QVariantMap& data);

    // Reads through the host's project manager: false, with the output left alone, when there is none.

    virtual bool readFrameData(std::vector<VxScanFramework::FrameData*>& frames, const QString& path);
    /// Reads the frames of `second`.
    virtual bool readFrameData(std::vector<VxScanFramework::FrameData*>& frames, const QString& first,
                               const QString& second);
    virtual bool readAllSpeckleFrame(std::vector<VxScanFramework::FrameData*>& frames, const QString& path);
    /// The "DIS" of the current project's configuration; false when it has none.
    virtual bool getFusionPointDistance(float& out);

    // The texture camera

    virtual std::vector<VelmAlgorithm::CameraInParam>& getCameraInParams();
    tagCALIPARAM& getCaliParam();
    VelmAlgorithm::RigidMatrix& getCameraRt();
    bool getTextureFusionWithMask() const;
    void setTextureFusionWithMask(bool withMask);

    // Hole filling

    /// The mesh's point spacing, in millimetres.
    float& getPointDisFroHole();
    std::vector<std::vector<OpenMesh::HalfedgeHandle>>& getCurrentHoles();
    std::vector<std::vector<Eigen::Vector3f>>& getCurrentHolesVertexs();
    /// -1 for none.
    int& getCurrentFillHole();
    std::vector<std::vector<Eigen::Vector3f>>& getFillingHolesVertexs();
    std::vector<std::vector<Eigen::Vector3f>>& getFillingHolesNormals();
    std::vector<std::vector<int>>& getFillingPatchVertexs();
    std::vector<std::vector<int>>& getFillingPatchFaces();
    /// These three are keyed by hole.
    std::map<int, VelmAlgorithm::TriMesh>& getHoleRegions();
    std::map<int, std::map<int, int>>& getOrgVertexList();
    std::map<int, std::map<int, int>>& getOrgFacesList();

    // Selections

    std::vector<int>& getCurrentDeleteFaceIds();
    /// The faces of the measurement patches.
    std::vector<int>& getCdsFaces();
    void setPatchCdsFaces(const QVariantList& faces);

    // Plane alignment

    Eigen::Vector3f& getAlignPlaneCenter();
    Eigen::Vector3f& getAlignPlaneNormal();
    Eigen::Vector3f& getAlignPlaneRightNormal();
    /// The last alignment, and the product of all of them, those of a preview included.
    VelmAlgorithm::RigidMatrix& getAlignMatrix();
    VelmAlgorithm::RigidMatrix& getFinalAlignMatrix();
    /// On which side of the cutting plane the model lies: 1 behind it, 2 before it, 0 on both.
    int getPlaneUponModel() const;
    void setPlaneUponModel(int side);

private:
    const std::unique_ptr<PostProcessDatPrivate> d_;
};

/// A data object that can tell when the host's project data has arrived. The factory does not make it.
class Q_DECL_EXPORT KMPostProcessDat : public PostProcessDat {
public:
    using PostProcessDat::PostProcessDat;

    /// Raises the flag and returns what it was.
    bool setDataReady() { return dataReady_.exchange(true); }
    /// Lowers the flag and returns what it was.
    bool getDataReadyOnce() { return dataReady_.exchange(false); }

    /// Takes "devSubType" and "scanTypeEnum", where present.
    void setCommonInfo(const QVariantMap& info);
    /// Always empty.
    QVariantMap getCommonInfo() const { return {}; }
    int devSubType() const { return devSubType_; }
    int scanTypeEnum() const { return scanTypeEnum_; }
    QVariantMap& getInformation() { return information_; }

private:
    std::atomic<bool> dataReady_{false};
    int devSubType_ = 10;
    int scanTypeEnum_ = 1;
    QVariantMap information_;
};

} // namespace VelmPostProcess
