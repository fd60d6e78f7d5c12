/*
 * Runs a laser job: execute() either textures the committed mesh or goes through mesh(), which
 * fills the engine, checks memory, fuses into a local mesh and commits that at the end. The steps
 * share the LaserMeshData, which holds the projects and the engine while the run lasts. Their
 * order matters, because the hole search needs the merged meshes and the result is moved away when
 * it is committed.
 */
#include "LaserScan/include/LaserMeshAlgoObject.h"

#include "Generate/MeshingSteps.h"
#include "LaserScan/include/LaserMeshAlgo.h"
#include "LaserScan/include/LaserMeshData.h"
#include "LaserScan/include/LaserMeshGenerateController.h"
#include "LaserScan/src/inner/LaserSupport.h"
#include "km_common/src/FrameWashing.h"
#include "km_common/src/TextureChain.h"
#include "platform/data/Result.h"
#include "platform/formats/Ply.h"
#include "platform/framework/VelmBox.h"
#include "platform/mesh/JoinCloud.h"
#include "platform/reconstruction/OrvenixPost.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <cmath>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr char kExecute[] = "execute";

/// Parameters, then the projects. False when the engine refused one.
bool fillEngine(LaserMeshData& dat, const TotalLasePrjDataToMesh& projects, const QVariantMap& request,
                std::optional<MeshingMode> mode)
{
    LASER_LOG(kExecute) << "start to load prjdata";
    // The projects must be loaded before specBoxArea() is asked below, since it measures them.
    dat.loadPrjData(projects);

    LASER_LOG(kExecute) << "start to load algo params";
    // Works on a copy because the request is const. The values inserted next replace entries of
    // the same name in it.
    QVariantMap parameters = request;
    parameters.insert({{"curPointDist", projects.curPointDist},
                       {"sophyPointDist", projects.sophyPointDist},
                       {"specBoxArea", dat.specBoxArea()},
                       {"prjsNum", static_cast<qulonglong>(projects.prjs.size())}});
    dat.initAlgoParam(parameters, mode);
    setProcessBar(12);

    LASER_LOG(kExecute) << "start to import prj data to algo";
    // Merging follows initAlgoParam(), as the engine needs its parameters first. A request without
    // "intelliresolution" converts to 0, which is Off.
    const bool merged = dat.mergePrjData(
        request, &dat, static_cast<ScanProjectMesh::IntelliMode>(request["intelliresolution"].toInt()));
    setProcessBar(14);
    return merged;
}

/// The clouds themselves serve only the diagnostic files.
void collectHoleClouds(LaserMeshData& dat)
{
    LASER_LOG(kExecute) << "start to import hole data to algo";
    // Stays empty when the setting is off, and the log line then reports 0.
    LaserMeshData::SharedClouds clouds;
    if (laserSetting("vq_is_open_smooth_mesh_feature_boundary_new", false))
        dat.getHoleNeighborClouds_Recs(clouds);
    LASER_LOG(kExecute) << "getHoleNeighborClouds_Recs " << clouds.size();
    setProcessBar(16);
}

int showFusionProgress(int percent)
{
    // Maps the engine's 0 to 100 percent onto 20 to 60 of the whole job: 50 is shown as 40. The
    // cast below cuts fractions, so 1 percent gives 20.4 and shows as 20.
    const float shown = std::fmaf(static_cast<float>(percent) / 100.0F, 40.0F, 20.0F);
    setProcessBar(static_cast<int>(shown));
    LASER_LOG("operator()") << "progress inner: " << percent << " progress show: " << shown;
    return 0;
}

/// Runs the engine, with the projects' normal meshes as what a half-closed mesh is trimmed back to.
int fuse(LaserMeshData& dat, const TotalLasePrjDataToMesh& projects)
{
    LASER_LOG(kExecute) << "start to mesh using algo";
    std::vector<const Cloud*> clouds;
    std::vector<RigidMatrix> placements;
    // Both lists are filled in the same pass, so that each mesh keeps the index of its placement.
    for (const auto& [key, project] : projects.prjs) {
        clouds.push_back(project.normalMesh.get());
        placements.push_back(project.rt);
    }
    // The engine is given this cloud's address, so it has to live until the fusion below has
    // returned.
    Cloud reference;
    int result = join_cloud(clouds, placements, reference);
    // Skipped when the joining failed, so that the first error is the one returned.
    if (result == kSuccess)
        result = dat.algo()->getAlgoInner()->set_poisson_unwatertight_reference(&reference);
    if (result != kSuccess)
        return result;
    return dat.fuisionMeshData(showFusionProgress) ? kJobDone : kJobFailed;
}

/// A failure leaves the mesh plain, and the job a success.
void textureIfColored(LaserMeshData& dat, const TotalLasePrjDataToMesh& projects, bool withAtlas, BaseTriMesh& mesh)
{
    QElapsedTimer timer;
    timer.start();
    // One project with vertex colours is enough. Projects without a normal mesh are passed over,
    // and colours must be both enabled and present.
    const bool needed = std::any_of(projects.prjs.begin(), projects.prjs.end(), [](const auto& entry) {
        const auto& mesh = entry.second.normalMesh;
        return mesh && mesh->vColorEnabled && !mesh->vColors.empty();
    });
    VELM_LOG(0) << "need texfusion (bool) : " << needed;
    if (needed)
        LaserMeshAlgoObject::textureFusion(&dat, projects, withAtlas, &mesh, 60, 70);
    VELM_LOG(0) << "laser post textureFusion cost time " << timer.elapsed();
}

void gatherAllFrames(LaserMeshData& dat, bool save)
{
    setProcessBar(70);
    // Lives only inside this function; with `save` its content also goes to a diagnostic file.
    Cloud cloud;
    timedStep(kExecute, "getOriginalAllClouds", [&] { dat.getOriginalAllClouds(cloud); });
    setProcessBar(72);
    if (save)
        timedStep(kExecute, "da_data_write", [&] { DAIO::da_data_write(diagnosticFile("prj_cloud_data.tbd"), cloud); });
    setProcessBar(74);
}

} // namespace

LaserMeshAlgoObject::LaserMeshAlgoObject()
{
    LASER_LOG("LaserMeshAlgoObject") << "obj:LaserMeshAlgoObject";
}

LaserMeshAlgoObject::~LaserMeshAlgoObject()
{
    LASER_LOG("~LaserMeshAlgoObject") << "obj: ~LaserMeshAlgoObject";
}

int LaserMeshAlgoObject::execute(PostProcessDat* dat, const QVariantMap& request)
{
    VELM_LOG(0) << "begin";
    // The cast gives null both for a null pointer and for another kind of data object, so one
    // check covers both.
    auto* laserDat = dynamic_cast<LaserMeshData*>(dat);
    if (!laserDat) {
        VELM_LOG(0) << "dat invalid";
        return kJobFailed;
    }
    // Comes before the meshing, so that memory given back by the host can show in the figures that
    // admit() reads.
    releaseAlgorithmPlatform();
    LASER_LOG(kExecute) << "start to init";
    // A missing or differently typed entry gives a default-constructed value here, not an error.
    const auto projects = request["projectData"].value<TotalLasePrjDataToMesh>();
    // Set before the branch, so meshingMode() reflects this request in the texturing case too.
    mode_ = meshingModeOf(request["watertight"].toInt());
    if (!request["textureMap"].toBool())
        return mesh(*laserDat, projects, request);
    // Texturing is the whole job here and gets the progress from 12 to 78; after a fusion it gets
    // 60 to 70.
    return withMeshInScanPose(*dat, [&] {
        return textureFusion(dat, projects, request["hightQualityExtend"].toBool(), dat->getMesh(CommittedSlot), 12,
                             78);
    });
}

int LaserMeshAlgoObject::mesh(LaserMeshData& dat, const TotalLasePrjDataToMesh& projects, const QVariantMap& request)
{
    // Washing comes first because mergePrjData() may make its points from these frames.
    washFrames(&dat, projects);
    // The engine writes here, and the committed mesh stays the user's until the run has made its own.
    BaseTriMesh result;
    dat.loadLaserAlgo(std::make_shared<LaserMeshAlgo>(&result));
    // Declared after `result`, so it runs before `result` is destroyed, and the data object does
    // not keep an engine that points to a dead mesh. It covers the early returns as well.
    const auto releaseEngine = qScopeGuard([&dat] { dat.loadLaserAlgo(nullptr); });

    if (!fillEngine(dat, projects, request, mode_))
        return kJobFailed;
    // Needs the projects merged by fillEngine(), whose stored copies are searched for holes.
    collectHoleClouds(dat);
    if (!admit(dat))
        return kJobRefusedForMemory;
    setProcessBar(19);
    if (const int fused = fuse(dat, projects); fused != kJobDone)
        return fused;
    textureIfColored(dat, projects, request["hightQualityExtend"].toBool(), result);
    // Measures and may save the result, so it must come before the commit moves the mesh out.
    conclude(dat, result);
    dat.commitMesh(std::move(result));
    dat.getModelType() = MeshModel; // Also when a point cloud or markers were loaded last.
    return kJobDone;
}

PostProcessController* LaserMeshAlgoObject::getGenerate() const
{
    return getOrCreatePostProcessObject<PostProcessController>(ObjectName::laserMeshGenerate);
}

/// Asks the host's scanning algorithms, if it has any, to give their memory back.
void LaserMeshAlgoObject::releaseAlgorithmPlatform() const
{
    PostProcessController* controller = getGenerate();
    // Without a controller or a platform object in its box, nothing is sent and the run goes on.
    if (CommonLib::VelmQObject* platform = controller ? controller->box()->find("VxAlgPlatManager") : nullptr)
        platform->onSubscribeData({}, {}, {},
                                  {{"cmd", "release"},
                                   {"target", "VxAlgPlat"},
                                   {"from", kExecute},
                                   {"handleName", "normal"},
                                   {"isSaveClipPlane", true},
                                   {"onlyReleaseWhenCurrentAlignTypeIsOneOfThese", QVariantList{4, 8, 64}}},
                                  nullptr);
}

// Passes the keys of the project map as names. Without a project manager it logs and returns, and
// the meshing continues with the frames as they are.
void LaserMeshAlgoObject::washFrames(PostProcessDat* dat, const TotalLasePrjDataToMesh& projects)
{
    VelmProjectsManager* manager = getMultiPrjManager(dat);
    if (!manager) {
        VELM_LOG(0) << "washFrames, projMgr is nullptr";
        return;
    }
    QStringList names;
    for (const auto& [key, project] : projects.prjs)
        names << QString::fromStdString(key);
    washFramesIfNeed(manager, names, WashOptions::ScanSettings);
}

bool LaserMeshAlgoObject::admit(LaserMeshData& dat)
{
    LASER_LOG(kExecute) << "start to check mem";
    LASER_LOG(kExecute) << "ignore_memory_check: " << laserSetting("ignore_memory_check", false);
    QVariantMap figures;
    if (dat.checkMemory(figures))
        return true;

    // Stored as settings, so the refusal and its figures outlast this worker; the next fusion that
    // runs resets "mesh_fail".
    storeLaserSetting("mesh_fail", true);
    storeLaserSetting("estimate_mem_request", figures.value("memoryRequest"));
    // This is the figure before the reserve is subtracted; "adjustedMemory" holds the one after
    // it.
    storeLaserSetting("cur_avail_memory", figures.value("maxVal"));
    collectedInfo_["no"] = true;
    LASER_LOG(kExecute) << "mem is not enough";
    if (auto* controller = dynamic_cast<LaserMeshGenerateController*>(getGenerate()))
        controller->setCommonConfig({{"cfgType", "hideProgress"}});
    LASER_LOG(kExecute) << "vq mem is not enough";
    return false;
}

void LaserMeshAlgoObject::conclude(LaserMeshData& dat, const BaseTriMesh& result)
{
    const bool save = laserSetting("vq_is_open_save_temp_data", false);
    if (laserSetting("vq_is_open_smooth_mesh_feature_boundary", false))
        gatherAllFrames(dat, save);

    LASER_LOG(kExecute) << "do other";
    LaserMeshData::getModelBox(&result, collectedInfo_);
    collectedInfo_["faceNum"] = static_cast<qulonglong>(result.faces.size());
    // Written here as well as in admit(), so the key is present both after a refusal for memory
    // and after a finished run.
    collectedInfo_["no"] = false;
    // Writes the engine's mesh, which is the same object as `result` in this run, so the engine
    // must still be loaded.
    if (save)
        dat.writeMeshFile(diagnosticFile("mesh_data.stl"));
    setProcessBar(78);
}

} // namespace VelmPostProcess
