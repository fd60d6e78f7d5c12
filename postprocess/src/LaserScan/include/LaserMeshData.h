#pragma once

#include "Core/PostProcessDat.h"
#include "Generate/ScanProjectMesh.h"
#include "km_common/src/km_post_common.h"
#include "platform/data/Cloud.h"
#include "platform/data/MeshingParams.h"

#include <functional>
#include <optional>

namespace VelmPostProcess {

class LaserMeshAlgo;

/// The data object of laser scans. Beside the mesh slots it holds what one run works on: the projects and the engine.
/// Like the slots, these belong to whoever holds the MeshSlotLock.
class LaserMeshData : public PostProcessDat {
public:
    using SharedClouds = std::vector<std::shared_ptr<VelmAlgorithm::Cloud>>;

    explicit LaserMeshData(CommonLib::VelmQObject* parent = nullptr);
    ~LaserMeshData() override;

    /// The current project's left camera, asked for anew; empty when there is none.
    std::vector<VelmAlgorithm::CameraInParam>& getCameraInParams() override;

    /// Takes the request's "projectData", if it has any.
    void loadProjectsData(const QVariantMap& request) override;
    void loadPrjData(const TotalLasePrjDataToMesh& projects) { prjData_ = projects; }

    void loadLaserAlgo(std::shared_ptr<LaserMeshAlgo> algo) { algo_ = std::move(algo); }
    std::shared_ptr<LaserMeshAlgo> algo() const { return algo_; }

    /// The square of a tenth of the diagonal of the placed projects, in square millimetres: what "small" is measured
    /// by.
    double specBoxArea() const;

    /// Sets "width", "length" and "height" to the mesh's size along x, y and z; zeros for hardly any mesh.
    static void getModelBox(const VelmAlgorithm::BaseTriMesh* mesh, QVariantMap& info);

    // These go to the operations of LaserMeshAlgo, and fail while none is loaded.
    void initAlgoParam(const QVariantMap& request, std::optional<VelmAlgorithm::MeshingMode> mode);
    bool checkMemory(QVariantMap& request);
    bool fuisionMeshData(const std::function<int(int)>& progress);
    int writeMeshFile(const std::string& path);

    /// Gives the engine every project that has a mesh. Unless `mode` is Off, points made from the frames that `dat`
    /// reads stand in for each normal mesh. False when the engine refused a project.
    bool mergePrjData(const QVariantMap& request, PostProcessDat* dat, ScanProjectMesh::IntelliMode mode);

    // Diagnostics, from the frames that the project manager serves.

    /// Replaces `cloud` by the points and normals of all frames, in the common frame.
    void getOriginalAllClouds(VelmAlgorithm::Cloud& cloud);

    /// For each hole of a merged project, the frame points around it. Each project replaces the clouds of the one
    /// before, so the last one's remain.
    void getHoleNeighborClouds_Recs(SharedClouds& clouds);

    /// The same with a grid for each frame, for the holes of find_hole_to_opt(). It stops at the first project that was
    /// not delivered.
    void getHoleNeighborClouds(SharedClouds& clouds);

private:
    TotalLasePrjDataToMesh prjData_;
    std::shared_ptr<LaserMeshAlgo> algo_;
    std::vector<VelmAlgorithm::CameraInParam> cameraInParams_;
};

} // namespace VelmPostProcess
