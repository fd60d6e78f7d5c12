#pragma once

// The steps from texture frames to a textured mesh, shared by every meshing worker: gather views, select, fuse, atlas.
// Unless they say otherwise they return an algorithm's result code, and a failed one has left the mesh as it was.
// Photographs that are read a project at a time go through ProjectTexture.h.

#include "platform/data/Camera.h"
#include "platform/data/RigidMatrix.h"
#include "platform/texture/AtlasGeneration.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct RealTexData;

namespace VelmAlgorithm {
class CompressedImage;
}

namespace VelmPostProcess {

class PostProcessDat;

using OwnedImages = std::vector<std::shared_ptr<VelmAlgorithm::CompressedImage>>;

/// The same images as the algorithms take them.
std::vector<VelmAlgorithm::CompressedImage*> borrowed(const OwnedImages& images);

/// What a worker collects from its frames for the texture. Entry k of the four view lists belongs to the k-th record
/// of `texDatas` that is not null.
struct TextureFrames {
    std::vector<std::shared_ptr<RealTexData>> texDatas;
    std::vector<std::shared_ptr<VelmAlgorithm::RigidMatrix>> framePoses; ///< Of each record, in its project.
    std::vector<QString> recordProjects; ///< Of each record, where the reader names them.

    std::vector<int> imageWidths;
    std::vector<int> imageHeights;
    std::vector<VelmAlgorithm::RigidMatrix> texPoses; ///< Common frame to texture camera.
    std::vector<VelmAlgorithm::CameraInParam> camInParams;

    std::vector<int> selectedIds;
    OwnedImages texImages; ///< Of the selected frames, in frame order.

    /// Appends to the four view lists, with the record's own height. A null record is ignored.
    void addView(const RealTexData* tex, const VelmAlgorithm::RigidMatrix& framePose, const tagCALIPARAM& calib,
                 const VelmAlgorithm::RigidMatrix& cameraRt, const VelmAlgorithm::RigidMatrix& projectMatrix);

    /// Appends the record's photograph to `texImages`; an empty image when it has none. A null record is ignored.
    void addImage(const RealTexData* tex);

    /// Drops the views for which `leftOut`, one entry a view, is true, and lets their records go.
    void leaveOut(const std::vector<bool>& leftOut);
};

/// Whether the "conver images" lines are logged around the conversion of the selected frames.
enum class ConversionLog { Off, On };

/// Selects the frames worth fusing, hands each of them to `convert`, which appends its image to `frames.texImages`,
/// releases all of `frames.texDatas`, and fuses. Logs from "texture fusion begin" to the memory figures. When no frame
/// sees the mesh the result is kEmptyData and `frames.texImages` is empty.
int fuseFrames(VelmAlgorithm::BaseTriMesh& mesh, TextureFrames& frames,
               const std::function<void(RealTexData*)>& convert, ConversionLog conversionLog);

/// Logs "texture fusion begin" and returns the running clock that runFusion() reports.
QElapsedTimer beginFusion();

/// Runs `fusion` on `mesh` under a memory watch, and logs its result, time and memory.
int runFusion(const VelmAlgorithm::BaseTriMesh& mesh, std::size_t imageCount, const QElapsedTimer& sinceBegin,
              const std::function<int()>& fusion);

/// Repacks the texture. A failure is only logged, since the mesh keeps the texture it has.
void generateAtlas(VelmAlgorithm::BaseTriMesh& mesh, VelmAlgorithm::AtlasGenerationOpt option = {},
                   const std::function<int(int)>& progress = {});

/// A progress callback for those who have nothing to report to. Returns 0.
int textureFusionCallbackProc(int percent);

/// Ends a worker's texture step and returns its JobResult. A fused mesh loses its vertex colours and, `withAtlas`, is
/// repacked; a failure becomes the last error.
int concludeFusion(VelmAlgorithm::BaseTriMesh& mesh, int fusionResult, bool withAtlas);

/// Runs `step` with the committed mesh moved back out of its final alignment, to where the cameras saw it, and returns
/// what `step` does. However that ends, the mesh gets its very same coordinates back; `step` must keep its vertices
/// and faces. A mesh without vertices gives 1 and the last error EC_NoMesh.
int withMeshInScanPose(PostProcessDat& dat, const std::function<int()>& step);

} // namespace VelmPostProcess
