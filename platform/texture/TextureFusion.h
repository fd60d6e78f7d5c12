#pragma once

// Photographs fused onto a mesh. One texturer stands behind every function here.
//
// Each face takes its colours from one photograph that really sees it: facing, inside the image, not masked and not
// hidden by the mesh. Near, frontal and sharp photographs are preferred, and neighbours stay on one photograph where
// that costs little (the energy of Lempitsky and Ivanov, "Seamless Mosaicing of Image-Based Texture Maps", 2007). The
// resulting charts are copied into one image at the photographs' resolution, and exposure is levelled across the seams.
// Faces that nothing sees continue the colours around them.
//
// Photograph i was taken with `poses[i]`, which takes the mesh's frame to the camera's, and `intrinsics[i]`. Only the
// photographs that are needed are decoded, a few at a time; one that is missing or cannot be decoded is left out.
//
// On success the mesh has `textureEnabled`, `uvCoords`, `fTexIds` and `textureImage` set and is otherwise as it was. On
// failure it is untouched: 2 for lists of different lengths or a face that names no vertex, 13 when there is no face or
// no photograph sees one, 7 when memory or the atlas is too small.
//
// `progress` may be empty. It is given 0 to 100, rising, on the calling thread, and its result is ignored.

#include "platform/data/Camera.h"
#include "platform/texture/ProjectFaces.h"
#include "platform/texture/TextureRecords.h"

namespace VelmAlgorithm {

class BaseTriMesh;

int texture_fusion(BaseTriMesh& mesh, const TextureFusionImageDataAcquire& images,
                   const std::vector<RigidMatrix>& poses, const std::vector<CameraInParam>& intrinsics,
                   const TextureFusionOption& option = {}, const std::function<int(int)>& progress = {});

/// With one mask a photograph.
int texture_fusion_with_mask(BaseTriMesh& mesh, const TextureFusionImageDataAcquire& images,
                             const TextureFusionCompressMask& masks, const std::vector<RigidMatrix>& poses,
                             const std::vector<CameraInParam>& intrinsics, const TextureFusionOption& option = {},
                             const std::function<int(int)>& progress = {});

/// Photograph i belongs to project `imageProjects[i]`, and `projectFaces` tells which faces each project scanned. An
/// object is turned over between projects, so a photograph may show the table where another project found surface: it
/// paints faces outside its own project only where no better entitled photograph sees them.
int texture_fusion_with_multi_projects(BaseTriMesh& mesh, const std::vector<BitFlagVec>& projectFaces,
                                       const TextureFusionImageDataAcquire& images,
                                       const std::vector<int>& imageProjects, const std::vector<RigidMatrix>& poses,
                                       const std::vector<CameraInParam>& intrinsics,
                                       const TextureFusionOption& option = {},
                                       const std::function<int(int)>& progress = {});

/// Fusion in two steps, for callers that make images only of the frames worth it.
class VelmMeshTextureAlg {
public:
    /// Makes `selected` the ascending indices of a few frames that see the mesh about as well as all of them do.
    /// Callers do not always know `heights`: one that does not fit the principal point is replaced by one that does,
    /// and rows beyond it count as doubtful, not as missing. On failure `selected` is empty.
    int selectTexImages(const BaseTriMesh& mesh, const std::vector<int>& widths, const std::vector<int>& heights,
                        const std::vector<RigidMatrix>& poses, const std::vector<CameraInParam>& intrinsics,
                        std::vector<int>& selected) const;

    /// texture_fusion() with the default options. The images stay the caller's.
    int meshTextureFusion(BaseTriMesh& mesh, const std::vector<CompressedImage*>& images,
                          const std::vector<RigidMatrix>& poses, const std::vector<CameraInParam>& intrinsics) const;
};

} // namespace VelmAlgorithm
