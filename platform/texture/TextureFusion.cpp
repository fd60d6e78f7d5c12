/*
 * Textures a mesh from photographs through one pipeline, fuse(), which the fusion entry points
 * call with different limits on where a view may paint. Control runs from the input checks through
 * building and surveying the views, labelling the faces, and laying out and painting an atlas, to
 * moving that atlas into the mesh as the last step. Labels are positions in the surveyed list of
 * views, so that list must stay unchanged between labelling and painting. Frame selection uses the
 * same views but is given no images and stops once it has chosen.
 */
#include "platform/texture/TextureFusion.h"

#include "platform/data/Progress.h"
#include "platform/data/Result.h"
#include "platform/texture/inner/Atlas.h"
#include "platform/texture/inner/Survey.h"

#include <algorithm>
#include <cmath>

namespace VelmAlgorithm {
namespace {

using namespace Texturing;

constexpr int kMinAtlasSide = 64;

/// What every entry point is given, but for the mesh.
struct Job {
    // References only: a Job is built in the call to fuse() and must not outlive the entry point's
    // arguments.
    const TextureFusionImageDataAcquire& images;
    const std::vector<RigidMatrix>& poses;
    const std::vector<CameraInParam>& intrinsics;
    const TextureFusionOption& option;
    const std::function<int(int)>& progress;

    bool is_legal() const
    {
        const bool canFetch = (images.image || images.compressedImage) && images.width && images.height;
        // A negative count turns into a huge size_t and fails the comparison. Missing fetch
        // functions are accepted when there are no poses, so that an empty list is reported as
        // kEmptyData and not as kIllegalInput. A NaN angle fails the last test.
        return poses.size() == static_cast<size_t>(images.count) && intrinsics.size() == poses.size() &&
               (canFetch || poses.empty()) && option.maxViewAngle > 0;
    }

    void report(int percent) const { VelmAlgorithm::report(progress, percent); }
};

/// `confine` narrows down where a view may paint.
int fuse(BaseTriMesh& mesh, const Job& job, const std::function<void(View&)>& confine)
{
    if (!job.is_legal() || !has_sound_faces(mesh))
        return kIllegalInput;
    if (mesh.faces.empty() || job.poses.empty())
        return kEmptyData;

    job.report(0);
    std::vector<View> views;
    views.reserve(job.poses.size());
    // A view is confined as soon as it is built, so that the steps below already find its masks or
    // project faces in place.
    for (int i = 0; i < job.images.count; ++i)
        confine(views.emplace_back(i, job.poses[i], job.intrinsics[i], job.images.width(i), job.images.height(i),
                                   job.option.maxViewAngle));
    const Surface surface(mesh);
    job.report(15);
    // The surveyed list replaces the first one and can come back empty, hence the second
    // kEmptyData. From here on a position in `views` need not be a photograph's number;
    // `view.index` is used for that.
    views = survey_views(surface, std::move(views), job.images, job.option.levelExposure);
    if (views.empty())
        return kEmptyData;
    job.report(35);
    const std::vector<int> labels = label_faces(surface, views);
    job.report(70);

    // A side outside the range is brought into it, not rejected: 10 becomes 64.
    Atlas atlas(surface, views, labels, std::clamp(job.option.maxAtlasSide, kMinAtlasSide, kMaxAtlasSide));
    if (!paint_seen_charts(atlas, views, job.images))
        return kRunningError;
    job.report(90);
    if (job.option.levelSeams)
        level_seams(atlas, surface);
    // Runs after the seams are levelled, so that the unseen charts continue the final colours and
    // not those from before levelling.
    paint_unseen_charts(atlas, surface);
    job.report(100);
    // The mesh is first written here, after the last progress call, so a failure or exception in
    // any earlier step leaves it as it was.
    std::move(atlas).move_into(mesh);
    return kSuccess;
}

/// A principal point lies near the middle of its image, so a stated height far from twice its row is not that image's.
float likely_rows(int statedHeight, const CameraInParam& intrinsics)
{
    constexpr double kOffCentre = 0.1;
    const double centred = 2 * intrinsics.cy;
    // With cy = 540 the centred height is 1080 and the margin 108: a stated 1100 is kept, while
    // 720 gives 1080. A stated 0 is replaced in the same way.
    return static_cast<float>(std::abs(statedHeight - centred) < kOffCentre * centred ? statedHeight : centred);
}

/// For each project its own faces and those of no project, such as filled holes.
std::vector<BitFlagVec> with_unclaimed_faces(std::vector<BitFlagVec> projectFaces, size_t faceCount)
{
    // A face flagged by no project becomes open to all of them; a face with at least one flag
    // keeps its flags. With two projects, flags 0 and 0 become 1 and 1, while 1 and 0 stay. The
    // lists are indexed unchecked, so the caller must have compared their lengths with
    // `faceCount`.
    for (size_t face = 0; face < faceCount; ++face)
        if (std::none_of(projectFaces.begin(), projectFaces.end(),
                         [&](const BitFlagVec& flags) { return flags[face]; }))
            for (BitFlagVec& flags : projectFaces)
                flags[face] = true;
    return projectFaces;
}

} // namespace

int texture_fusion(BaseTriMesh& mesh, const TextureFusionImageDataAcquire& images,
                   const std::vector<RigidMatrix>& poses, const std::vector<CameraInParam>& intrinsics,
                   const TextureFusionOption& option, const std::function<int(int)>& progress)
{
    return guarded([&] { return fuse(mesh, {images, poses, intrinsics, option, progress}, [](View&) {}); });
}

int texture_fusion_with_mask(BaseTriMesh& mesh, const TextureFusionImageDataAcquire& images,
                             const TextureFusionCompressMask& masks, const std::vector<RigidMatrix>& poses,
                             const std::vector<CameraInParam>& intrinsics, const TextureFusionOption& option,
                             const std::function<int(int)>& progress)
{
    if (masks.size() != images.count)
        return kIllegalInput;
    return guarded([&] {
        // The view keeps a pointer to the caller's masks, which outlive the views because these
        // are local to fuse().
        return fuse(mesh, {images, poses, intrinsics, option, progress}, [&](View& view) { view.masks = &masks; });
    });
}

int texture_fusion_with_multi_projects(BaseTriMesh& mesh, const std::vector<BitFlagVec>& projectFaces,
                                       const TextureFusionImageDataAcquire& images,
                                       const std::vector<int>& imageProjects, const std::vector<RigidMatrix>& poses,
                                       const std::vector<CameraInParam>& intrinsics, const TextureFusionOption& option,
                                       const std::function<int(int)>& progress)
{
    const auto fitsMesh = [&](const BitFlagVec& flags) { return flags.size() == mesh.faces.size(); };
    const auto isProject = [&](int project) { return project >= 0 && project < static_cast<int>(projectFaces.size()); };
    // These checks come before the lists are indexed: `flags[face]` relies on the first all_of,
    // `allowed[...]` on the second. fuse() then requires as many images as poses, which keeps
    // `view.index` within `imageProjects`.
    if (imageProjects.size() != poses.size() || !std::all_of(projectFaces.begin(), projectFaces.end(), fitsMesh) ||
        !std::all_of(imageProjects.begin(), imageProjects.end(), isProject))
        return kIllegalInput;
    return guarded([&] {
        // Built once and shared by pointer among the views, so it has to live until fuse()
        // returns.
        const std::vector<BitFlagVec> allowed = with_unclaimed_faces(projectFaces, mesh.faces.size());
        return fuse(mesh, {images, poses, intrinsics, option, progress},
                    [&](View& view) { view.projectFaces = &allowed[imageProjects[view.index]]; });
    });
}

int VelmMeshTextureAlg::selectTexImages(const BaseTriMesh& mesh, const std::vector<int>& widths,
                                        const std::vector<int>& heights, const std::vector<RigidMatrix>& poses,
                                        const std::vector<CameraInParam>& intrinsics, std::vector<int>& selected) const
{
    // Cleared before the checks, so that each failing return leaves it empty.
    selected.clear();
    const size_t count = poses.size();
    if (widths.size() != count || heights.size() != count || intrinsics.size() != count || !has_sound_faces(mesh))
        return kIllegalInput;
    if (mesh.faces.empty() || count == 0)
        return kEmptyData;

    return guarded([&] {
        std::vector<View> views;
        views.reserve(count);
        for (int i = 0; i < static_cast<int>(count); ++i) {
            // No row counts as outside the image, since the stated height may be wrong;
            // `trustedRows` carries the likely height instead.
            View& view = views.emplace_back(i, poses[i], intrinsics[i], widths[i], std::numeric_limits<int>::max(),
                                            TextureFusionOption().maxViewAngle);
            view.trustedRows = likely_rows(heights[i], intrinsics[i]);
        }
        // The views are not filtered here, so their positions equal the caller's frame numbers.
        selected = select_views(Coverage(Surface(mesh), views)).all();
        return selected.empty() ? kEmptyData : kSuccess;
    });
}

int VelmMeshTextureAlg::meshTextureFusion(BaseTriMesh& mesh, const std::vector<CompressedImage*>& images,
                                          const std::vector<RigidMatrix>& poses,
                                          const std::vector<CameraInParam>& intrinsics) const
{
    // texture_fusion() has its own guard; this one also covers building the record, which
    // allocates and may throw.
    return guarded([&] { return texture_fusion(mesh, TextureFusionImageDataAcquire(images), poses, intrinsics); });
}

} // namespace VelmAlgorithm
