/*
 * Textures the committed mesh with one photograph for each range scan. textureFusion() collects
 * the photographs that can be placed, reading only their sizes and working out a camera, a pose
 * and a mask for each. The fusion then asks for the pixels by index through callbacks, which load
 * an image and release it again. The lists of files, poses, cameras and masks run in parallel, so
 * index i must mean the same photograph in all four.
 */
#include "Generate/PostTextureRangeData.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "km_common/src/PhotographPlaces.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/RangeData.h"
#include "platform/data/Result.h"
#include "platform/formats/ImageFile.h"
#include "platform/texture/TextureFusion.h"

#include <Eigen/LU>
#include <QFileInfo>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr int kFirstMaskedColumn = 960;

void logUnreadable(int result, const std::string& path)
{
    VELM_LOG(0) << "read rgb failure, ret: " << result << ", file: " << path;
}

/// Calibrated rotations are not quite orthonormal, so transposing would not undo them.
RigidMatrix exactInverse(const RigidMatrix& transform)
{
    const Eigen::Matrix3d rotation = transform.rotation.inverse();
    // Undoing p = R q + t gives q = R⁻¹ p - R⁻¹ t, hence the inverted rotation in both parts.
    return {rotation, -rotation * transform.translation};
}

// A scan 1280 columns wide gets zeros in columns 0 to 959 and ones in the last 320. Without a
// grid, or with 960 columns or fewer, the mask is empty.
TextureMask maskOf(const RangeData& scan)
{
    if (!scan.has_grid() || scan.width <= kFirstMaskedColumn)
        return {};
    TextureMask mask = TextureMask::Zero(scan.height, scan.width);
    mask.rightCols(scan.width - kFirstMaskedColumn).setOnes();
    return mask;
}

std::vector<const Cloud*> asFrames(const std::vector<RangeData*>& scans)
{
    return {scans.begin(), scans.end()};
}

// A null scan still gets an entry, so that the poses keep the indices of the scans and of
// asFrames().
std::vector<RigidMatrix> scanPoses(const std::vector<RangeData*>& scans)
{
    std::vector<RigidMatrix> poses;
    for (const RangeData* scan : scans)
        poses.push_back(scan ? scan->RT : RigidMatrix());
    return poses;
}

/// The scans' photographs and their cameras. Pixels stay on disk except while the texturer holds them.
class ScanPhotographs {
public:
    ScanPhotographs(PostProcessDat& dat, const BaseTriMesh& mesh)
    {
        const std::vector<RangeData*>& scans = dat.getAllRangeData();
        const std::vector<QString>& paths = dat.getAllRangeDataFullPath();
        // The result is read by scan index below, which works because nulls were kept in both
        // inputs.
        const std::vector<bool> unplaceable =
            unplaceablePhotographs(asFrames(scans), scanPoses(scans), {{&mesh}, {RigidMatrix()}});
        for (size_t i = 0; i < scans.size() && i < paths.size(); ++i) {
            if (scans[i] && unplaceable[i])
                ++unplaceable_;
            else if (scans[i])
                add(*scans[i], paths[i], dat.getCameraRt(), dat.getCaliParam().texture);
        }
    }

    size_t size() const { return files_.size(); }

    /// Whether there were photographs, and none could be placed.
    bool noneCouldBePlaced() const { return files_.empty() && unplaceable_ > 0; }

    int fuseOnto(BaseTriMesh& mesh, bool withMask)
    {
        const TextureFusionOption option = TextureFusionOption::forRangeScans();
        return withMask ? texture_fusion_with_mask(mesh, source(), masks_, poses_, intrinsics_, option)
                        : texture_fusion(mesh, source(), poses_, intrinsics_, option);
    }

private:
    // The size is known from the start; `loaded` is set by load() and reset by releaseImage.
    struct File {
        std::string path;
        int rows = 0;
        int columns = 0;
        std::unique_ptr<ColorImage> loaded;
    };

    void add(const RangeData& scan, const QString& rangeFile, const RigidMatrix& cameraRt, const CameraInParam& camera)
    {
        File file;
        file.path = PostTextureRangeData::photographPath(rangeFile).toStdString();
        // A photograph whose size cannot be read leaves before any list has grown, so the four
        // lists stay equally long.
        if (const int result = read_image_size(file.path, file.rows, file.columns); result != kSuccess) {
            logUnreadable(result, file.path);
            return;
        }
        // The calibration is brought to the photograph's size: with a scale of 0.5, a cx of 640
        // becomes 320.
        const double scale = calibration_scale(file.rows);
        intrinsics_.push_back({camera.cx * scale, camera.cy * scale, camera.fx * scale, camera.fy * scale});
        // Read from right to left: the scan's placement is undone, then its own camera transform,
        // and the shared camera transform comes last.
        poses_.push_back(cameraRt * exactInverse(scan.cameraRT) * exactInverse(scan.RT));
        // An empty mask is appended too, since leaving it out would shift the masks of all later
        // photographs.
        masks_.append(maskOf(scan));
        files_.push_back(std::move(file));
    }

    // The image stays owned by its File, and the caller only borrows the pointer until
    // releaseImage. A failed read gives null.
    static const ColorImage* load(File& file)
    {
        file.loaded = std::make_unique<ColorImage>();
        const int result = read_rgb_image(file.path, *file.loaded);
        if (result == kSuccess)
            return file.loaded.get();
        logUnreadable(result, file.path);
        return nullptr;
    }

    TextureFusionImageDataAcquire source()
    {
        // The callbacks hold `this` and index files_, so they are valid only while this object
        // lives.
        TextureFusionImageDataAcquire images;
        images.count = static_cast<int>(files_.size());
        images.width = [this](int i) { return files_[i].columns; };
        images.height = [this](int i) { return files_[i].rows; };
        images.image = [this](int i) { return load(files_[i]); };
        images.releaseImage = [this](int i) { files_[i].loaded.reset(); };
        return images;
    }

    std::vector<File> files_;
    std::size_t unplaceable_ = 0;
    std::vector<RigidMatrix> poses_;
    std::vector<CameraInParam> intrinsics_;
    TextureFusionCompressMask masks_;
};

} // namespace

QString PostTextureRangeData::photographPath(const QString& rangeFile)
{
    // "scans/a.01.rge" gives "scans/a.bmp", so range files that differ only after the first dot
    // share a photograph.
    const QFileInfo file(rangeFile);
    return file.path() + "/" + file.baseName() + ".bmp";
}

int PostTextureRangeData::textureFusion()
{
    BaseTriMesh& mesh = *dat->getMesh(CommittedSlot);
    if (mesh.vCoords.empty())
        return kJobFailed;

    // The clock starts before the photographs are collected, so that their preparation counts as
    // well.
    const QElapsedTimer sinceBegin = beginFusion();
    // Kept outside the fusion call because it is asked afterwards whether any photograph could be
    // placed.
    ScanPhotographs photographs(*dat, mesh);
    const int result = runFusion(mesh, photographs.size(), sinceBegin,
                                 [&] { return photographs.fuseOnto(mesh, dat->getTextureFusionWithMask()); });
    // Scans whose photographs cannot be placed still make a good mesh; only a request for nothing but a texture has
    // then failed.
    if (result == kEmptyData && photographs.noneCouldBePlaced() && !getBoolParam("textureMap"))
        return kJobDone;
    return concludeFusion(mesh, result, getBoolParam("hightQualityExtend"));
}

} // namespace VelmPostProcess
