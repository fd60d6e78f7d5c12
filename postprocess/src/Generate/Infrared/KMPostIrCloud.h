#pragma once

#include "Generate/MeshPost.h"
#include "Generate/MeshingChoice.h"
#include "km_common/src/TextureChain.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/MeshingParams.h"

namespace VelmAlgorithm {
class OrvenixPost;
}

namespace VelmPostProcess {

class MeshingRun;

/// Shows the engine's progress as 20 to 60 on the host's progress display. Returns 0.
int s_progressFun(int percent);

/// The infrared worker of the KM scanners, data type 4, which no controller asks for. Unlike PostIrCloud it closes a
/// mesh with the engine alone, textures from the frames that it has read, and can refuse a job for memory.
///
/// Every path leaves its mesh in the committed slot and returns a JobResult, or kJobWithoutProjects. A failed engine
/// or an unreadable project fails it; a failed texture leaves a plain mesh.
class KMPostIrCloud : public MeshPost {
public:
    /// "textureMap" true textures the committed mesh anew; otherwise "watertight" chooses one of the first two paths.
    int execute(PostProcessDat* dat, const QVariantMap& params) override;
    std::optional<VelmAlgorithm::MeshingMode> meshingMode() const override { return choice_.mode; }

    /// "width", "length", "height", "faceNum" and "meshingType" of the last mesh that execute() made.
    QVariantMap getCollectedInfo() const override { return collectedInfo_; }

    /// The options that the paths below mesh with. execute() reads them from its request; a caller that runs a path
    /// alone sets them first.
    void setChoice(const MeshingChoice& choice) { choice_ = choice; }

    /// An open mesh of the project meshes and, where there are several projects, of their frames.
    int unwatertightAsync(PostProcessDat* dat, const QVariantMap& params);
    /// A closed mesh of the project meshes and the frames, which are fused while more are read.
    int halfAndWatertightAsync(PostProcessDat* dat, const QVariantMap& params);

    /// The same two on this thread alone, without progress or a memory check.
    int unwatertight(PostProcessDat* dat, const QVariantMap& params);
    int halfAndWatertight(PostProcessDat* dat, const QVariantMap& params);

    /// An open mesh of the project meshes and their markers alone, without a texture.
    int unwatertightKM(PostProcessDat* dat, const QVariantMap& params);

    int configPostParam(PostProcessDat* dat);

    /// Whether the engine's estimate, and a tenth more, fits into the free memory less a reserve. True for null.
    static bool checkMemory(const VelmAlgorithm::OrvenixPost* engine);

    /// Leaves the bounds as they are for null, and for a mesh of fewer than 100 vertices.
    static void getMultiBoundBox(const VelmAlgorithm::BaseTriMesh* mesh, double& minX, double& minY, double& minZ,
                                 double& maxX, double& maxY, double& maxZ);

    /// Keeps the photographs and views of all frames that can be read.
    void readFrames(PostProcessDat* dat);

    /// These keep a frame's view, and its photograph as an image. A null record is ignored.
    void textureFrom(const RealTexData* tex, const VelmAlgorithm::RigidMatrix& framePose,
                     const tagCALIPARAM& calibration, const VelmAlgorithm::RigidMatrix& cameraRt,
                     const VelmAlgorithm::RigidMatrix& projectMatrix);
    void textureImageFrom(const RealTexData* tex) { textureFrames_.addImage(tex); }

    /// Textures the committed mesh from the frames kept. Returns the algorithm's result.
    int textureFusion(PostProcessDat* dat, const QVariantMap& params);

    void clearTempData() { textureFrames_ = {}; }

private:
    int retexture(PostProcessDat* dat, const QVariantMap& params);
    void collectInfo(const VelmAlgorithm::BaseTriMesh& mesh, int mode);
    int gatherFrames(MeshingRun& run);
    int streamFrames(MeshingRun& run);
    int finish(int result, bool textured, PostProcessDat* dat, const QVariantMap& params);

    VelmAlgorithm::TriMeshMergeParam mergeParam_;
    VelmAlgorithm::OrvenixPostParam postParam_;
    MeshingChoice choice_{QVariantMap()}; ///< Of the request, read once when the job starts.
    TextureFrames textureFrames_;
    VelmAlgorithm::BaseTriMesh jobMesh_; ///< What the engine of the running path writes into.
    QVariantMap collectedInfo_;
};

} // namespace VelmPostProcess
