// The texture steps of PostIrCloud.

#include "Generate/Infrared/PostIrCloud.h"

#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "VelmPostProcessFactory.h"
#include "km_common/src/FrameWashing.h"
#include "km_common/src/ProjectTexture.h"
#include "platform/data/BaseTriMesh.h"

#include <QScopeGuard>

#include <algorithm>
#include <deque>
#include <utility>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

// Percent of the texture stage; the rest is the atlas's.
constexpr float kReadShare = 40;
// Reading and fusion together reach 80 percent, which leaves 20 for the atlas. Without an atlas
// the stage jumps from 80 to 100.
constexpr float kFusionShare = 40;

using StageProgress = std::function<void(float)>;

/// Whether there are projects, each with its entry among the meshes and the placements.
bool hasConsistentProjects(PostProcessDat& dat)
{
    // The steps below index the meshes and placements by project number, so lists of another
    // length are refused here instead of being read past their end.
    const auto count = static_cast<std::size_t>(dat.getAllPrjFullPath().size());
    if (count == 0 || dat.getAllTriMeshs().size() != count || dat.getAllMatrixs().size() != count)
        return false;
    // Differing marker counts are logged but do not stop the texture.
    if (count > 1 && dat.getAllMarkers().size() != count)
        VELM_LOG(0) << "textureFusion markers size mismatch, markers: " << dat.getAllMarkers().size()
                    << ", projects: " << count;
    return true;
}

/// The projects whose photographs were read, in order. A project without a mesh, or whose photographs cannot be read,
/// is left out: the others still paint what they scanned.
std::vector<std::size_t> readPhotographs(PostProcessDat& dat, VelmProjectsManager& manager,
                                         ProjectPhotographs& photographs, const StageProgress& progress)
{
    // Returns project numbers, not a count, because projects can be left out: with the second of
    // three unreadable the result is {0, 2}. Callers use these numbers to find the mesh, placement
    // and markers again.
    const QStringList names = projectNamesOf(dat.getAllPrjFullPath());
    const PhotographPlaces places(manager, names, dat.getAllMatrixs(), {{dat.getMesh(CommittedSlot)}, {RigidMatrix()}});
    std::vector<std::size_t> read;
    for (int i = 0; i < names.size(); ++i) {
        const auto project = static_cast<std::size_t>(i);
        // A single project is read against the committed mesh, the one that will be painted. With
        // several, each is read against its own scanned mesh, which may be null.
        const BaseTriMesh* mesh = names.size() == 1 ? dat.getMesh(CommittedSlot) : dat.getAllTriMeshs()[project];
        if (!mesh)
            VELM_LOG(0) << "textureFusion, prj(" << i << ") has no mesh, left out";
        else if (!photographs.read(manager, names[i], *mesh, dat.getAllMatrixs()[project], &places, project))
            VELM_LOG(0) << "textureFusion, prj(" << i << ") has no photographs, left out";
        else
            read.push_back(project);
        // Projects that were left out count as well, so the share is always used up: after the
        // second of four projects this reports 40 * 2 / 4 = 20 percent.
        progress(kReadShare * static_cast<float>(i + 1) / static_cast<float>(names.size()));
    }
    return read;
}

/// Each project's photographs paint what that project scanned, the places of its markers included. `projects` are
/// those whose photographs were read, in the order of reading.
int runMultiProjectTextureFusion(BaseTriMesh& merged, PostProcessDat& dat, const std::vector<std::size_t>& projects,
                                 const ProjectPhotographs& photographs, const std::function<int(int)>& progress)
{
    // `meshes` and `placements` run parallel to `projects`, not to the full project list: for
    // projects {0, 2} they hold two entries, and position 1 belongs to project 2. The photographs
    // were read in that same order.
    std::vector<const BaseTriMesh*> meshes;
    std::vector<RigidMatrix> placements;
    // A deque, because `meshes` keeps pointers to its elements. Appending to a deque leaves
    // existing elements where they are, while a growing vector would move them and leave those
    // pointers dangling.
    std::deque<BaseTriMesh> filled;
    const bool withMarkers = hasMarkers(dat);
    if (withMarkers)
        VELM_LOG(0) << "fill project marker holes begin";
    for (const std::size_t project : projects) {
        meshes.push_back(dat.getAllTriMeshs()[project]);
        placements.push_back(dat.getAllMatrixs()[project]);
        MarkerSpots spots;
        for (const MarkerPtCloud& marker : projectMarkers(dat, project))
            spots.add(marker.position, marker.normal, marker.radius);
        // The filled mesh takes the place of the project's own in this list alone; the mesh held
        // by `dat` is not replaced. A project without marker spots is mapped with its own mesh.
        if (!spots.centres.empty())
            meshes.back() = &filled.emplace_back(withMarkerHolesFilled(*meshes.back(), spots));
    }
    if (withMarkers)
        VELM_LOG(0) << "fill project marker holes end";
    std::vector<BitFlagVec> projectFaces;
    if (mapProjectsToMesh(meshes, placements, merged, projectFaces) != kJobDone)
        return kJobFailed;
    return fuseProjects(merged, projectFaces, photographs, {}, progress);
}

// Paints `mesh` in place and moves the progress from 40 to 80 percent of the stage.
int fusePhotographs(BaseTriMesh& mesh, PostProcessDat& dat, const std::vector<std::size_t>& projects,
                    const ProjectPhotographs& photographs, const StageProgress& progress)
{
    // The mesh of a single project is that project's; a merged one is mapped to the projects that paint it.
    const bool single = dat.getAllPrjFullPath().size() == 1;
    // The choice rests on all projects of the job, not on those that were read: if one of three
    // could be read, the mesh is still a merged one and takes the multi-project way.
    const char* mode = single ? "single" : "multi";
    QElapsedTimer clock;
    clock.start();
    VELM_LOG(0) << "texture fusion begin, mode: " << mode << ", images: " << photographs.images.size()
                << ", projects: " << photographs.projectCount;

    // Maps the fusion's 0 to 100 onto its share of the stage: 50 becomes 40 + 0.5 * 40 = 60.
    // Values outside the range are clamped, so the bar cannot leave this share.
    const auto report = [&](int percent) {
        progress(kReadShare + static_cast<float>(std::clamp(percent, 0, 100)) / 100 * kFusionShare);
        return 0;
    };
    const int result = single ? runSingleProjectTextureFusionLegacy(mesh, photographs, {}, report)
                              : runMultiProjectTextureFusion(mesh, dat, projects, photographs, report);
    // Reported whatever the result, so the stage stands at 80 even if the fusion sent no progress
    // of its own.
    progress(kReadShare + kFusionShare);
    if (result == kJobDone)
        VELM_LOG(0) << "texture fusion end, mode: " << mode << ", takes: " << clock.elapsed()
                    << ", images: " << photographs.images.size() << ", fn: " << mesh.faces.size();
    return result;
}

} // namespace

// Checks the job's data, reads the photographs, fuses them onto the committed mesh and, on
// request, makes an atlas. The mesh is changed in place, so there is nothing to commit afterwards.
int PostIrCloud::textureFusion()
{
    VELM_LOG(0) << ">>>>>>>>>>textureFusion Begin ";
    const auto logEnd = qScopeGuard([] { VELM_LOG(0) << "<<<<<<<<<<textureFusion End "; });
    // The band is taken out of the member and lives in this closure, so it serves one call: the
    // next textureFusion() is silent unless a new band is set. With a band from 60 to 80, 40
    // percent of the stage shows as 60 + 20 * 0.4 = 68.
    const StageProgress progress = [this, band = std::exchange(textureProgress_, std::nullopt)](float percent) {
        if (!band)
            return;
        const float real = band->begin + (band->end - band->begin) * (percent / 100);
        VELM_LOG(0) << "textureFusion progress " << percent << " real progress " << real << " begin " << band->begin
                    << " end " << band->end;
        // The cast drops the fraction, so 68.9 shows as 68.
        setProgress(static_cast<int>(real));
    };
    progress(0);

    BaseTriMesh* mesh = dat->getMesh(CommittedSlot);
    VelmProjectsManager* manager = getMultiPrjManager(dat);
    ProjectPhotographs photographs;
    if (!mesh || !manager || !hasConsistentProjects(*dat))
        return kJobFailed;
    const std::vector<std::size_t> projects = readPhotographs(*dat, *manager, photographs, progress);
    // No project had both a mesh and photographs that could be read. The job ends before the
    // committed mesh is touched.
    if (projects.empty()) {
        setLastError(EC_PPEmptyData);
        return kJobFailed;
    }
    // Coloured scans without photographs make a good mesh; only a request for nothing but a texture has then failed.
    if (photographs.images.empty() && mesh->has_colors() && !getBoolParam("textureMap"))
        return kJobDone;
    // Also reached without images when the mesh has no colours or a texture was asked for
    // explicitly; the result of the fusion then decides.
    if (fusePhotographs(*mesh, *dat, projects, photographs, progress) != kJobDone)
        return kJobFailed;
    // Two separate collections are counted: the images kept while frames were read for meshing or
    // by readAllFrames(), and those read above, which are the ones used for painting.
    for (const std::size_t images : {textureFrames.texImages.size(), photographs.images.size()})
        VELM_LOG(0) << "VelmAlgorithm::texture_fusion textureImage size = " << images;

    // The atlas reports through textureFusionCallbackProc and not through `progress`, so the band
    // above does not apply to it.
    if (getBoolParam("hightQualityExtend"))
        generateAtlas(*mesh, {false, true}, textureFusionCallbackProc);
    progress(100);
    return kJobDone;
}

// Appends to `textureFrames` without emptying it, so a second call without clearTempData() in
// between would keep the same frames twice.
int PostIrCloud::readAllFrames()
{
    readForTexture(
        {getMultiPrjManager(dat), dat->getAllUUIDs(), dat->getAllMatrixs(), FrameKind::HandHeld, kHandHeldContent},
        textureFrames);
    return kJobDone;
}

void PostIrCloud::textureFrom(RealTexData* tex, const RigidMatrix& framePose, const tagCALIPARAM& calib,
                              const RigidMatrix& cameraRt, const RigidMatrix& projectMatrix)
{
    textureFrames.addView(tex, framePose, calib, cameraRt, projectMatrix);
}

} // namespace VelmPostProcess
