// The texture steps of PostCloud.

#include "Generate/PostCloud.h"

#include "Core/PostProcessDat.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Result.h"

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

/// The height that the selection of frames is told, whatever the photographs have.
constexpr int kNominalImageHeight = 960;

} // namespace

int PostCloud::getImageWidth(int width)
{
    return width;
}

int PostCloud::getImageHeight(int /*height*/)
{
    return kNominalImageHeight;
}

void PostCloud::textureFrom(RealTexData* tex, const RigidMatrix& framePose, const tagCALIPARAM& calib,
                            const RigidMatrix& cameraRt, const RigidMatrix& projectMatrix)
{
    if (!tex)
        return;
    textureFrames.addView(tex, framePose, calib, cameraRt, projectMatrix);
    textureFrames.imageHeights.back() = kNominalImageHeight;
}

void PostCloud::textureImageFrom(RealTexData* tex)
{
    textureFrames.addImage(tex);
}

int PostCloud::textureFusion()
{
    BaseTriMesh& mesh = *dat->getMesh(CommittedSlot);
    if (mesh.vCoords.empty())
        return kJobFailed;

    const auto convert = [this](RealTexData* tex) { textureImageFrom(tex); };
    const int result = fuseFrames(mesh, textureFrames, convert, ConversionLog::On);

    // Coloured scans without photographs make a good mesh; only a request for nothing but a texture has then failed.
    const bool nothingToFuse = result == kEmptyData && textureFrames.texImages.empty();
    if (nothingToFuse && !getBoolParam("textureMap"))
        return kJobDone;
    return concludeFusion(mesh, result, getBoolParam("hightQualityExtend"));
}

int PostCloud::textureRemapping()
{
    return withMeshInScanPose(*dat, [this] { return textureFusion(); });
}

void PostCloud::clearImage()
{
    textureFrames.texImages.clear();
}

} // namespace VelmPostProcess
