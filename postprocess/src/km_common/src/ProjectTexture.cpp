/*
 * Collects photographs project by project and textures a mesh from them, through the scan
 * framework for one project or with a direct fusion call for several. read() appends to parallel
 * lists, and the fusing functions pass the images on as borrowed pointers, so the
 * ProjectPhotographs has to outlive the call. With several projects, the face flags from
 * mapProjectsToMesh() meet the project number of each photograph in fuseProjects(), so the meshes
 * should be given in the order in which the projects were read.
 */
#include "km_common/src/ProjectTexture.h"

#include "Generate/MeshPost.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Result.h"
#include "platform/formats/CompressedImage.h"
#include "platform/mesh/MarkerHoles.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/ScanFramework.h"
#include "platform/texture/TextureFusion.h"

#include <QDebug>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr float kProjectTolerance = 1.5F; // Millimetres between a project's surface and the merged one.

// Folds each algorithm code other than kSuccess into kJobFailed. The code itself survives only in
// the warning, so callers cannot tell one failure from another.
int warnOnFailure(const char* warning, int result)
{
    if (result == kSuccess)
        return kJobDone;
    qWarning() << warning << result;
    return kJobFailed;
}

} // namespace

bool ProjectPhotographs::read(VelmProjectsManager& manager, const QString& project, const BaseTriMesh& mesh,
                              RigidMatrix placement, const PhotographPlaces* places, std::size_t index)
{
    std::vector<RigidMatrix> views;
    std::vector<RigidMatrix> framePoses;
    std::vector<CameraInParam> intrinsics;
    std::vector<CompressedImage*> handedOver;
    const bool ok = manager.readTextureFrameData(project, views, framePoses, intrinsics, handedOver, mesh, placement);
    // Takes ownership before the result is looked at, so that images handed over by a failed read
    // are freed as well.
    const OwnedImages owned(handedOver.begin(), handedOver.end());
    if (!ok)
        return false;

    const std::vector<bool> unplaceable =
        places ? places->leftOut(index, framePoses, "project " + project) : std::vector<bool>();
    for (std::size_t i = 0; i < owned.size(); ++i) {
        // An index past the end of `unplaceable` counts as kept, so the empty list used without
        // `places` keeps every photograph.
        if (i < unplaceable.size() && unplaceable[i])
            continue;
        images.push_back(owned[i]);
        viewMatrices.push_back(views[i]);
        cameras.push_back(intrinsics[i]);
    }
    // resize() fills only the new entries: with 3 photographs of project 0 and 2 added next, the
    // list becomes 0 0 0 1 1. The count rises even if nothing was appended, so a project whose
    // photographs were all left out still uses up its number.
    imageProjects.resize(images.size(), projectCount++);
    return true;
}

int runSingleProjectTextureFusionLegacy(BaseTriMesh& mesh, const ProjectPhotographs& photographs,
                                        const TextureFusionOption& option, const std::function<int(int)>& progress)
{
    using namespace VxScanFramework;

    MeshBaseFusionRes record;
    // The framework works on this copy, which replaces `mesh` only on success.
    record.mesh = mesh;
    TextureFusionModOpt moduleOptions;
    moduleOptions.images = TextureFusionImageDataAcquire(borrowed(photographs.images));
    moduleOptions.viewMatrices = photographs.viewMatrices;
    moduleOptions.cameras = photographs.cameras;
    moduleOptions.option = option;
    moduleOptions.fusionProgress = progress;

    // The driver is given bare pointers to the module and the resources, so both are declared
    // before it and destroyed after it.
    ResourceManager resources;
    const auto module = AlgoAppPlatHelper::make_shared(createExpandMod(moduleOptions));
    const auto driver = GenCloudMod::create(nullptr, nullptr, nullptr, nullptr, module.get(), &resources);
    qDebug() << "before runExpand";
    const int result = driver->runExpand(&record);
    if (result == kSuccess)
        mesh = std::move(record.mesh);
    return warnOnFailure("textureMapping failed, texture_fusion errorcode: ", result);
}

void MarkerSpots::add(const Eigen::Vector3d& centre, const Eigen::Vector3d& normal, double diameter)
{
    centres.emplace_back(centre.cast<float>());
    normals.emplace_back(normal.cast<float>());
    // The hole filling takes radii: a diameter of 6.0 is stored as 3.0.
    radii.push_back(static_cast<float>(diameter * 0.5));
}

BaseTriMesh withMarkerHolesFilled(const BaseTriMesh& projectMesh, const MarkerSpots& markers)
{
    // A hole that stays open only lets other projects' photographs paint there too, so a failure does not matter.
    BaseTriMesh filled = projectMesh;
    std::vector<Eigen::Vector3f> filledCentres;
    auto_marker_post_process(filled, markers.centres, markers.normals, markers.radii, filledCentres, MarkerPostParam());
    return filled;
}

int mapProjectsToMesh(const std::vector<const BaseTriMesh*>& projectMeshes, const std::vector<RigidMatrix>& placements,
                      const BaseTriMesh& merged, std::vector<BitFlagVec>& projectFaces)
{
    return warnOnFailure(
        "multi_baseMesh_map_to_merge failed, ret:",
        multi_baseMesh_map_to_merge(projectMeshes, placements, merged, kProjectTolerance, projectFaces));
}

int fuseProjects(BaseTriMesh& merged, const std::vector<BitFlagVec>& projectFaces,
                 const ProjectPhotographs& photographs, const TextureFusionOption& option,
                 const std::function<int(int)>& progress)
{
    const TextureFusionImageDataAcquire images(borrowed(photographs.images));
    return warnOnFailure("texture_fusion_with_multi_projects failed, ret:",
                         texture_fusion_with_multi_projects(merged, projectFaces, images, photographs.imageProjects,
                                                            photographs.viewMatrices, photographs.cameras, option,
                                                            progress));
}

} // namespace VelmPostProcess
