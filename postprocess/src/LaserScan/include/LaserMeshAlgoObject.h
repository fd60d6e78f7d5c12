#pragma once

#include "Generate/MeshPost.h"
#include "km_common/src/km_post_common.h"

namespace VelmPostProcess {

class LaserMeshData;
class PostProcessController;

/// The worker of laser scans: merges the meshes of the request's "projectData" into one, and textures it if they have
/// vertex colours. With "textureMap" it only textures the committed mesh. Progress goes to the host's progress manager.
class LaserMeshAlgoObject : public MeshPost {
public:
    LaserMeshAlgoObject();
    ~LaserMeshAlgoObject() override;

    /// Meshing needs a LaserMeshData.
    int execute(PostProcessDat* dat, const QVariantMap& request) override;
    std::optional<VelmAlgorithm::MeshingMode> meshingMode() const override { return mode_; }

    /// "width", "length", "height" and "faceNum" of the result, and as "no" whether memory was lacking.
    QVariantMap getCollectedInfo() const override { return collectedInfo_; }

    /// The laser generation controller, made if need be.
    PostProcessController* getGenerate() const;

    /// Has the project manager wash the frames of the projects that ask for it.
    static void washFrames(PostProcessDat* dat, const TotalLasePrjDataToMesh& projects);

    /// Paints the projects' photographs onto `mesh` and, with `hightQualityExtend`, repacks the texture. The progress
    /// runs from `start` to `end` percent. Returns 0, or 1 with the mesh as it was.
    static int textureFusion(PostProcessDat* dat, const TotalLasePrjDataToMesh& projects, bool hightQualityExtend,
                             VelmAlgorithm::BaseTriMesh* mesh, float start, float end);

private:
    void releaseAlgorithmPlatform() const;
    int mesh(LaserMeshData& dat, const TotalLasePrjDataToMesh& projects, const QVariantMap& request);
    bool admit(LaserMeshData& dat);
    void conclude(LaserMeshData& dat, const VelmAlgorithm::BaseTriMesh& result);

    QVariantMap collectedInfo_;
    std::optional<VelmAlgorithm::MeshingMode> mode_;
};

} // namespace VelmPostProcess
