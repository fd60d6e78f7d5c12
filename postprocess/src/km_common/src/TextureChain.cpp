/*
 * Selects the views worth fusing, converts their photographs, fuses them into the mesh and
 * finishes the mesh for a worker. In fuseFrames() the selection comes first, since it needs only
 * image sizes, poses and camera parameters; then the selected records are converted, and all are
 * let go of before the fusion starts. A view's number is its place among the records that are not
 * null, so addView() has to be called for each of those in order. concludeFusion() turns the
 * fusion's result into a job result, and withMeshInScanPose() wraps a step that needs the mesh
 * where the cameras saw it.
 */
#include "km_common/src/TextureChain.h"

#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingSteps.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Frames.h"
#include "platform/data/Result.h"
#include "platform/formats/CompressedImage.h"
#include "platform/framework/Memory.h"
#include "platform/texture/TextureFusion.h"

#include <algorithm>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr double kJpegQuality = 95.0;

/// The cameras of the converted frames, in the order of their images.
struct ChosenViews {
    std::vector<RigidMatrix> poses;
    std::vector<CameraInParam> intrinsics;
};

/// Raw photographs are large, so each record is let go of as soon as it has been passed.
ChosenViews convertSelected(TextureFrames& frames, const std::function<void(RealTexData*)>& convert)
{
    ChosenViews chosen;
    // Counts only records that are not null, as the view lists do. With the records A, null, B,
    // the selected id 1 means B.
    int view = 0;
    for (std::shared_ptr<RealTexData>& record : frames.texDatas) {
        if (!record)
            continue;
        if (std::find(frames.selectedIds.begin(), frames.selectedIds.end(), view) != frames.selectedIds.end()) {
            // Conversion follows frame order, whatever the order of selectedIds. `convert` has to
            // append exactly one image a call, or images and poses shift against each other.
            convert(record.get());
            chosen.poses.push_back(frames.texPoses[view]);
            chosen.intrinsics.push_back(frames.camInParams[view]);
        }
        record.reset();
        ++view;
    }
    frames.texDatas.clear();
    return chosen;
}

/// Gives a mesh back the coordinates it had when this was made: moving there and back would round them twice.
class PoseKeeper {
public:
    explicit PoseKeeper(BaseTriMesh& mesh)
        : mesh_(mesh), points_(mesh.vCoords), vertexNormals_(mesh.vNrvs), faceNormals_(mesh.fNrvs)
    {
    }
    PoseKeeper(const PoseKeeper&) = delete;
    PoseKeeper& operator=(const PoseKeeper&) = delete;
    // Runs however the scope is left, an exception included. The old arrays come back whole, so if
    // the number or order of vertices or faces had changed meanwhile, they would no longer fit the
    // mesh.
    ~PoseKeeper()
    {
        mesh_.vCoords.swap(points_);
        mesh_.vNrvs.swap(vertexNormals_);
        mesh_.fNrvs.swap(faceNormals_);
    }

private:
    BaseTriMesh& mesh_;
    std::vector<Eigen::Vector3f> points_;
    std::vector<Eigen::Vector3f> vertexNormals_;
    std::vector<Eigen::Vector3f> faceNormals_;
};

} // namespace

void TextureFrames::addView(const RealTexData* tex, const RigidMatrix& framePose, const tagCALIPARAM& calib,
                            const RigidMatrix& cameraRt, const RigidMatrix& projectMatrix)
{
    if (!tex)
        return;
    imageWidths.push_back(tex->width);
    imageHeights.push_back(tex->height);
    // Read from right to left: common frame to project, project to the frame's own coordinates,
    // and from there to the texture camera.
    texPoses.push_back(cameraRt * framePose.inverse() * projectMatrix.inverse());
    camInParams.push_back(calib.texture);
}

void TextureFrames::addImage(const RealTexData* tex)
{
    if (!tex)
        return;
    // Appended before there is anything to put in it, so a record without usable pixels still
    // takes its place and later images stay in step with their poses.
    CompressedImage& image = *texImages.emplace_back(std::make_shared<CompressedImage>());
    // Raw pixels are compressed only if there are three values for each pixel. A 640 by 480 image
    // needs 921600; with one fewer, 921599 / 3 / 640 gives 479 rows and the image stays empty.
    // Dividing avoids a product that might overflow.
    if (tex->compressed == RealTexData::kCompressed) {
        image.set_data(tex->compressedBytes);
    } else if (tex->width > 0 && tex->height > 0 &&
               tex->pixels.size() / 3 / static_cast<size_t>(tex->width) >= static_cast<size_t>(tex->height)) {
        constexpr bool byRow = true;
        image.compress(tex->pixels.data(), byRow, tex->width, tex->height, kJpegQuality, CompressedImage::kJpeg, 0, 3);
    }
}

// Closes the gaps in the view lists in place. Ids in selectedIds are not renumbered, so this has
// to come before the selection.
void TextureFrames::leaveOut(const std::vector<bool>& leftOut)
{
    std::size_t view = 0;
    std::size_t kept = 0;
    for (std::shared_ptr<RealTexData>& record : texDatas) {
        if (!record)
            continue;
        const std::size_t current = view++;
        if (current < leftOut.size() && leftOut[current]) {
            // The slot stays as a null, which takes the record out of the view numbering while the
            // lists kept by record, such as framePoses, still fit by position.
            record.reset();
            continue;
        }
        // `kept` never passes `current`, so no entry is overwritten before it has been read. If
        // view 1 of three is left out, view 2 moves to slot 1 and the lists end with two entries.
        imageWidths[kept] = imageWidths[current];
        imageHeights[kept] = imageHeights[current];
        texPoses[kept] = texPoses[current];
        camInParams[kept] = camInParams[current];
        ++kept;
    }
    imageWidths.resize(kept);
    imageHeights.resize(kept);
    texPoses.resize(kept);
    camInParams.resize(kept);
}

int fuseFrames(BaseTriMesh& mesh, TextureFrames& frames, const std::function<void(RealTexData*)>& convert,
               ConversionLog conversionLog)
{
    const VelmMeshTextureAlg algorithm;
    const QElapsedTimer sinceBegin = beginFusion();

    VELM_LOG(0) << "selectTexImages begin";
    const int selection = algorithm.selectTexImages(mesh, frames.imageWidths, frames.imageHeights, frames.texPoses,
                                                    frames.camInParams, frames.selectedIds);
    VELM_LOG(0) << "selectTexImages end, ids: " << frames.selectedIds.size() << ", ret: " << selection;

    if (conversionLog == ConversionLog::On)
        VELM_LOG(0) << "conver images begin";
    const ChosenViews chosen = convertSelected(frames, convert);
    if (conversionLog == ConversionLog::On)
        VELM_LOG(0) << "conver images  end, ids: " << frames.selectedIds.size() << ", ret: " << selection;

    // Image k belongs to the k-th converted view and not to view k, hence the poses from `chosen`.
    // This also needs `texImages` to have been empty before the conversion.
    const int fusion = runFusion(mesh, frames.texImages.size(), sinceBegin, [&] {
        return algorithm.meshTextureFusion(mesh, borrowed(frames.texImages), chosen.poses, chosen.intrinsics);
    });
    // A failed selection does not return early, so the records are let go of and the log is
    // completed all the same; its code then takes precedence over the fusion's.
    return selection != kSuccess ? selection : fusion;
}

// The pointers are good only while the owners in `images` live.
std::vector<CompressedImage*> borrowed(const OwnedImages& images)
{
    std::vector<CompressedImage*> pointers(images.size());
    std::transform(images.begin(), images.end(), pointers.begin(), [](const auto& image) { return image.get(); });
    return pointers;
}

QElapsedTimer beginFusion()
{
    QElapsedTimer clock;
    clock.start();
    VELM_LOG(0) << "texture fusion begin";
    return clock;
}

int runFusion(const BaseTriMesh& mesh, std::size_t imageCount, const QElapsedTimer& sinceBegin,
              const std::function<int()>& fusion)
{
    MemoryWatch memory;
    // The clock has run since beginFusion(), so "takes" includes what came before, such as
    // selection and conversion, while "runtime" subtracts this start. A start at 1200 ms and an
    // end at 5000 ms give about 5000 and 3800.
    const qint64 start = sinceBegin.elapsed();
    VELM_LOG(0) << "meshTextureFusion begin, images: " << imageCount;
    const int result = fusion();
    VELM_LOG(0) << "texture fusion end, ret: " << result << ", takes: " << sinceBegin.elapsed()
                << ", fn: " << mesh.faces.size();

    memory.stop();
    VELM_LOG(0) << "VelmAlgorithm::texture_fusion textureImage size = " << imageCount;
    VELM_LOG(0) << "VelmAlgorithm::texture_fusion runtime = " << sinceBegin.elapsed() - start;
    VELM_LOG(0) << "VelmAlgorithm::texture_fusion begin Memory = " << memory.firstMiB();
    VELM_LOG(0) << "VelmAlgorithm::texture_fusion Max Memory = " << memory.largestMiB();
    return result;
}

void generateAtlas(BaseTriMesh& mesh, AtlasGenerationOpt option, const std::function<int(int)>& progress)
{
    VELM_LOG(0) << "opt.possionFill=" << option.possionFill;
    const int result = atlas_generation(mesh, option, progress);
    VELM_LOG(0) << "VelmAlgorithm::atlas_generation=" << result;
}

int textureFusionCallbackProc(int /*percent*/)
{
    return 0;
}

int concludeFusion(BaseTriMesh& mesh, int fusionResult, bool withAtlas)
{
    // Vertex colours go only when a texture has replaced them; a failed fusion keeps them. The
    // atlas has no influence on the returned result.
    if (fusionResult == kSuccess) {
        mesh.disable_vColor();
        if (withAtlas)
            generateAtlas(mesh, {}, textureFusionCallbackProc);
    }
    return jobResultOf(fusionResult);
}

int withMeshInScanPose(PostProcessDat& dat, const std::function<int()>& step)
{
    BaseTriMesh& mesh = *dat.getMesh(CommittedSlot);
    if (mesh.vCoords.empty()) {
        setLastError(EC_NoMesh);
        return kJobFailed;
    }
    // Has to be made before the mesh is moved, since it copies the coordinates that are to come
    // back.
    const PoseKeeper keeper(mesh);
    mesh.rigid_transformation(dat.getFinalAlignMatrix().inverse());
    const int result = step();
    if (result == kJobDone)
        dat.markMeshChanged();
    return result;
}

} // namespace VelmPostProcess
