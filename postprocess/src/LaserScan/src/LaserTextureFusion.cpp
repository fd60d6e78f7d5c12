/*
 * Colours a merged mesh from the photographs of the projects it was made of. textureFusion() reads
 * the photographs project by project, paint() fuses them onto the mesh, and an atlas is generated
 * on request. A single project is fused directly, while several first need a map of which faces
 * belong to which project. Progress of all stages is scaled into the band from start to end that
 * the caller assigns.
 */
#include "Core/PostProcessDat.h"
#include "LaserScan/include/LaserMeshAlgoObject.h"
#include "LaserScan/src/inner/LaserSupport.h"
#include "km_common/src/ProjectTexture.h"
#include "platform/data/BaseTriMesh.h"

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

/// The `editId` of a marker that the user has deleted.
constexpr int kDeletedMarker = 65536;

// A deleted marker yields no spot, so withMarkerHolesFilled() is told nothing of it.
MarkerSpots spotsOf(const LaserPrjDataToMesh& project)
{
    MarkerSpots spots;
    for (const auto& marker : project.markers)
        if (marker.editId != kDeletedMarker)
            spots.add(marker.pos.cast<double>(), marker.normal.cast<double>(), marker.diameter);
    return spots;
}

/// Every project must have a normal mesh.
int getMeshMap(const TotalLasePrjDataToMesh& projects, const BaseTriMesh& merged, std::vector<BitFlagVec>& projectFaces)
{
    VELM_LOG(0) << "getMeshMap begin";
    std::vector<BaseTriMesh> filled;
    std::vector<const BaseTriMesh*> meshes;
    std::vector<RigidMatrix> placements;
    // The room must be reserved up front: meshes keeps pointers to the elements of filled, and a
    // vector that grew in the loop would move them and leave those pointers dangling.
    filled.reserve(projects.prjs.size());
    for (const auto& [key, project] : projects.prjs) {
        meshes.push_back(&filled.emplace_back(withMarkerHolesFilled(*project.normalMesh, spotsOf(project))));
        placements.push_back(project.rt);
    }
    if (mapProjectsToMesh(meshes, placements, merged, projectFaces) != kJobDone)
        return kJobFailed;
    VELM_LOG(0) << "getMeshMap end";
    return kJobDone;
}

int paint(BaseTriMesh& mesh, const TotalLasePrjDataToMesh& projects, const ProjectPhotographs& photographs,
          const std::function<int(int)>& progress)
{
    const TextureFusionOption option = TextureFusionOption::forLaserScans();
    // With one project there is nothing to divide among projects, so the face map is not computed.
    if (projects.prjs.size() == 1)
        return runSingleProjectTextureFusionLegacy(mesh, photographs, option, progress);
    std::vector<BitFlagVec> projectFaces;
    if (getMeshMap(projects, mesh, projectFaces) != kJobDone)
        return kJobFailed;
    return fuseProjects(mesh, projectFaces, photographs, option, progress);
}

template <class Percent>
int report(Percent percent)
{
    // The fraction is cut off, so 57.5 is shown as 57. The constant 0 lets the callers use this as
    // the return value of their progress callbacks.
    setProcessBar(static_cast<int>(percent));
    return 0;
}

} // namespace

int LaserMeshAlgoObject::textureFusion(PostProcessDat* dat, const TotalLasePrjDataToMesh& projects,
                                       bool hightQualityExtend, BaseTriMesh* mesh, float start, float end)
{
    // A null mesh, an empty set of projects and a missing manager all end here, before any
    // progress is shown.
    VelmProjectsManager* manager = mesh && !projects.prjs.empty() ? getMultiPrjManager(dat) : nullptr;
    if (!manager)
        return kJobFailed;

    // Reading takes 30 % of the band, fusing 40 % and the atlas the rest.
    const auto share = static_cast<float>(0.3 * (end - start));
    // For a band from 50 to 100 the share is 15, so reading ends at 65 and fusing at 85. The atlas
    // has the last 15, which is why its progress below is scaled by the same share.
    const float read = start + share;
    const auto fused = static_cast<float>(read + 0.4 * (end - start));

    report(start);
    QStringList keys;
    std::vector<RigidMatrix> placements;
    for (const auto& [key, project] : projects.prjs) {
        keys.append(QString::fromStdString(key));
        placements.push_back(project.rt);
    }
    // Needs the keys and placements of all the projects at once, hence the separate loop before
    // any photograph is read.
    const PhotographPlaces places(*manager, keys, placements, {{mesh}, {RigidMatrix()}});
    ProjectPhotographs photographs;
    for (const auto& [key, project] : projects.prjs) {
        // A single project is read against the merged mesh itself, several against their own
        // normal meshes. A project lacking one fails the job here, which also protects
        // getMeshMap(), where the pointer is dereferenced without a test.
        const BaseTriMesh* scanned = projects.prjs.size() == 1 ? mesh : project.normalMesh.get();
        if (!scanned || !photographs.read(*manager, QString::fromStdString(key), *scanned, project.rt, &places,
                                          static_cast<std::size_t>(photographs.projectCount)))
            return kJobFailed;
        // With two projects in the band from 50 to 100 and a project count of 1, this gives 50 + 1
        // * 7.5, shown as 57.
        report(start +
               static_cast<float>(photographs.projectCount) * (share / static_cast<float>(projects.prjs.size())));
    }

    report(read);
    // In the same band, 50 percent of the fusing is reported as 65 + 0.5 * 20 = 75.
    const auto fusing = [&](int percent) { return report(read + static_cast<float>(percent) / 100 * (fused - read)); };
    if (paint(*mesh, projects, photographs, fusing) != kJobDone)
        return kJobFailed;

    report(fused);
    if (hightQualityExtend)
        generateAtlas(*mesh, {false, true}, [&](int percent) { return report(fused + percent / 100.0 * share); });
    report(end);
    return kJobDone;
}

} // namespace VelmPostProcess
