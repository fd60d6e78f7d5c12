#pragma once

#include "Generate/Infrared/FrameQueue.h"
#include "Generate/MeshingSteps.h"
#include "Generate/PostCloud.h"
#include "platform/framework/VelmConfigSQLite.h"

#include <optional>

namespace VelmPostProcess {

class FastLowQualityMesh;
class MeshingRun;

/// The worker for infrared and speckle projects. Every path leaves its mesh in the committed slot and returns a
/// JobResult, or kJobWithoutProjects; a failed engine or an unreadable project fails it. docs/meshing.md compares them.
class PostIrCloud : public PostCloud {
public:
    PostIrCloud();

    /// An engine that writes into the committed mesh.
    QSharedPointer<VelmAlgorithm::OrvenixPost> createAlg() override;
    int configPostParam() override;
    /// `fast` says that several projects will come as one quick mesh.
    int configPostParam(bool fast);
    void configMultiFusionParams(const QSharedPointer<VelmAlgorithm::OrvenixPost>& engine) const;
    float getPointDis() const;
    int getScanType() const;

    /// Takes unwatertightAsync() or watertightAsync() for `async`, and otherwise unwatertight() or the inherited
    /// closing of the project meshes.
    int runMeshing(VelmAlgorithm::MeshingMode mode, bool async) override;

    // The paths that the controllers' requests take.

    /// An open mesh of the project meshes and, where there are several projects or no mesh, of their frames.
    int unwatertightAsync();
    /// A closed mesh, trimmed back or not as the request says.
    int watertightAsync();
    /// Fuses all frames, closes the result and textures it. A failure of the texture leaves a plain mesh.
    int newFunWatertightAsync();

    // The earlier paths, which publish no progress and leave texturing to their caller.

    /// The open mesh, made on this thread alone.
    int unwatertight();
    /// A closed mesh from the engine alone, made on this thread, a project at a time.
    int halfAndWatertight();
    /// The same with frames that are read meanwhile, and may hold depths in place of points.
    int watertightAsync_bak();

    // Texturing

    /// Returns 0, also when a project cannot be read: textureFusion() fetches its photographs by itself.
    int readAllFrames() override;
    void textureFrom(RealTexData* tex, const VelmAlgorithm::RigidMatrix& framePose, const tagCALIPARAM& calib,
                     const VelmAlgorithm::RigidMatrix& cameraRt,
                     const VelmAlgorithm::RigidMatrix& projectMatrix) override;
    int textureFusion() override;

    void clearTempData() override { textureFrames = {}; }

private:
    int start(MeshingRun& run);
    FramePace configuredPace(bool backPressure) const;
    std::vector<VelmAlgorithm::RefPtsData> sizedMarkers() const;
    float washFrames(const MeshingRun& run, const QStringList& names, ProgressBand band) const;
    int appendFastMesh(MeshingRun& run, FastLowQualityMesh& fast, std::shared_ptr<VelmAlgorithm::BaseTriMesh>& mesh,
                       float progress);
    int putFrameDataToAlgo(MeshingRun& run, const QStringList& names);
    int runWithProgress(MeshingRun& run, float progress);
    /// `projects` is for the log.
    int closeFusedMesh(MeshingRun& run, const VelmAlgorithm::BaseTriMesh& fused,
                       const VelmAlgorithm::CloudWithWeight& measured, qsizetype projects);
    int streamHandHeldFrames(MeshingRun& run);

    VelmConfigSQLite store_; ///< Of the algorithms' own settings.
    /// Where on the progress bar the next textureFusion() reports; without it, it is silent.
    std::optional<ProgressBand> textureProgress_;
};

} // namespace VelmPostProcess
