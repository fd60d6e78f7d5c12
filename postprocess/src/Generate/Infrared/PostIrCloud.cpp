/*
 * Makes one mesh, open or closed, from the infrared frames and existing meshes of the projects. On
 * both of its own paths a MeshingRun writes into jobMesh, the frames are washed, and it is settled
 * whether to texture. The open path feeds meshes, markers and frames to the engine for one run, or
 * puts a quickly made mesh in place of the frames. The closed path fuses the frames first and then
 * closes the fused mesh in a run of two halves. Parameters are built in engineParam and mergeParam
 * and reach the engine by a later handover, so configuration has to precede that.
 */
#include "Generate/Infrared/PostIrCloud.h"

#include "Core/ConfigStrategies.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Generate/Infrared/FastLowQualityMesh.h"
#include "Generate/Infrared/IrEngineParams.h"
#include "Generate/Infrared/IrMarkers.h"
#include "Generate/Infrared/KRMultiProjGenProvider.h"
#include "Generate/Infrared/MeshingRun.h"
#include "Generate/Infrared/SpeckleFusion.h"
#include "Generate/MeshingChoice.h"
#include "km_common/src/DebugArchive.h"
#include "km_common/src/FrameWashing.h"

#include <algorithm>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

// The open path on the progress bar, in percent. The run follows on from wherever the washing or the fast mesh ended.
constexpr ProgressBand kWashingProgress{10, 25};
// The bar depends on the way taken. After washing to 25, the input adds 2 and the run goes from 27
// to 50; after the fast mesh it goes from 42 to 65, where texturing starts.
constexpr float kFastMeshProgress = 40;
constexpr float kInputShare = 2;
constexpr float kRunShare = 23;
constexpr ProgressBand kTextureProgress{65, 80};

/// The refusal for memory of a single project whose frames have been read.
constexpr int kSingleProjectRefused = 90;

/// The engine's name for a mesh that was fused from frames.
constexpr int kFusedMeshKind = VelmAlgorithm::OrvenixPost::kFusedSurface;

/// The scan settings of those projects that have any.
std::vector<QVariantMap> getProjectsInfo(VelmProjectsManager* manager, const QStringList& names)
{
    std::vector<QVariantMap> infos;
    if (!hasProjectsToAsk(__func__, manager, names))
        return infos;
    for (const QString& name : names) {
        // Projects without settings are left out, so they have no say in decideTexture().
        if (auto settings = scanSettingsOf(__func__, *manager, name))
            infos.push_back(std::move(*settings));
    }
    return infos;
}

/// Unless every project has a mesh with colours, the projects' "TEX" decides.
void decideTexture(MeshingRun& run, const QStringList& names)
{
    // `textured` also starts as true when meshes are missing, so it counts only if there are at
    // least as many meshes as names.
    if (run.textured && run.hasMeshes() && run.projectsWithMesh().size() >= static_cast<std::size_t>(names.size()))
        return;
    const std::vector<QVariantMap> infos = getProjectsInfo(run.manager(), names);
    // all_of gives true for an empty list; without the first test, projects that have no settings
    // at all would be textured.
    run.textured = !infos.empty() && std::all_of(infos.begin(), infos.end(),
                                                 [](const QVariantMap& info) { return info["TEX"].toBool(); });
}

/// A project that has a mesh and no frames has no part in a fusion of frames, and would be missing from the result.
void appendMeshesWithoutFrames(MeshingRun& run, const QStringList& names)
{
    for (const std::size_t project : run.projectsWithMesh()) {
        const auto index = static_cast<int>(project);
        if (index < names.size() && frameCountOf(*run.manager(), names[index]) == 0)
            run.logAppendFailure(run.appendMesh(project));
    }
}

} // namespace

PostIrCloud::PostIrCloud()
{
    store_.init();
    store_.setConfigStrategy(QSharedPointer<PostIrCloudConfigStrategy>::create());
}

QSharedPointer<OrvenixPost> PostIrCloud::createAlg()
{
    // The engine writes into jobMesh, the same object that MeshingRun holds as its output.
    jobMesh.clear();
    return QSharedPointer<OrvenixLaserPost>::create(jobMesh);
}

int PostIrCloud::configPostParam()
{
    configPostParam(false);
    // The inherited closing steps, which a request without "async" takes, do not set the type themselves.
    if (!getBoolParam("async"))
        choice.applyModeTo(engineParam);
    return 1;
}

int PostIrCloud::configPostParam(bool fast)
{
    configureIrEngine(*dat, choice, fast, engineParam, mergeParam);
    return 1;
}

void PostIrCloud::configMultiFusionParams(const QSharedPointer<OrvenixPost>& engine) const
{
    engine->fusion_param = multiFusionParamsFor(getPointDis(), getScanType());
}

float PostIrCloud::getPointDis() const
{
    return irPointDistance(*dat);
}

int PostIrCloud::getScanType() const
{
    return dat->getScanType();
}

int PostIrCloud::start(MeshingRun& run)
{
    return run.start([this] { return createAlg(); });
}

FramePace PostIrCloud::configuredPace(bool backPressure) const
{
    const auto setting = [this](const char* key) {
        return dat->getConfig(key, PostProcessIrConfigStrategy::getInst()).toInt();
    };
    const FramePace pace{setting("ReadFrameNum"), setting("AppendFrameNum"), backPressure};
    VELM_LOG(0) << "ReadF: " << pace.readSize << ", AppendF: " << pace.batchSize;
    return pace;
}

std::vector<RefPtsData> PostIrCloud::sizedMarkers() const
{
    const float pointDistance = dat->getSolutionMeshPointDis();
    // The radius uses `_fillMarkerHole`, so configPostParam() has to run before this.
    return getMarkerData(*dat,
                         [&](float size) { return getHoleRadius(pointDistance, size, engineParam._fillMarkerHole); });
}

/// Returns the progress reached: each washed project advances it by an equal share of the band.
float PostIrCloud::washFrames(const MeshingRun& run, const QStringList& names, ProgressBand band) const
{
    float progress = band.begin;
    setProgress(static_cast<int>(progress));
    washFramesIfNeed(run.manager(), names, WashOptions::None, [&] {
        // In the band from 10 to 25, four projects add 3.75 each, and the bar shows 13, 17, 21 and
        // 25. A band that ends at 0 shows nothing here, which the closed path uses.
        progress += (band.end - band.begin) / static_cast<float>(names.size());
        if (band.end != 0)
            setProgress(static_cast<int>(progress));
    });
    return progress;
}

// The open path

int PostIrCloud::runMeshing(MeshingMode mode, bool async)
{
    if (mode == MeshingMode::Open)
        return async ? unwatertightAsync() : unwatertight();
    return async ? watertightAsync() : PostCloud::runMeshing(mode, false);
}

int PostIrCloud::unwatertightAsync()
{
    // Declared before the run, so that it is destroyed after the engine that was given it.
    auto fastMesh = std::make_shared<BaseTriMesh>();
    MeshingRun run(*dat, textureFrames, jobMesh);
    if (const int refusal = start(run))
        return refusal;
    FastLowQualityMesh fast;
    configPostParam(fast.enabled());
    configMultiFusionParams(run.engine());

    const QStringList names = projectNamesOf(dat->getAllPrjFullPath());
    setProgress(static_cast<int>(kWashingProgress.begin));
    float progress = washFrames(run, names, kWashingProgress);
    // The fast mesh stands in for the frames of several projects. With one entry in the mesh list,
    // the project's own mesh is appended instead, even when fast meshing is enabled.
    const bool takesFastMesh = fast.enabled() && dat->getAllTriMeshs().size() > 1;
    if (takesFastMesh) {
        if (appendFastMesh(run, fast, fastMesh, progress) != kJobDone)
            return kJobFailed;
        appendMeshesWithoutFrames(run, names);
        progress = kFastMeshProgress;
    } else {
        for (const std::size_t project : run.projectsWithMesh())
            run.logAppendFailure(run.appendMesh(project));
    }
    decideTexture(run, names);
    setAllHaveTexture(run.textured);
    // Has to precede putFrameDataToAlgo(), which sets `_meshingType` in the engine; a later
    // handover would overwrite that.
    run.handOver(engineParam, mergeParam);
    run.engine()->add_markers(sizedMarkers());
    progress += kInputShare;
    setProgress(static_cast<int>(progress));

    // Asked before the frames are read and again with the clouds held, since those take memory
    // too. Enabled fast meshing overrules the refusal.
    const auto isRefused = [&] { return !fitsInMemory(kInfraredCloud, run.engine()) && !fast.enabled(); };
    if (isRefused())
        return kJobRefusedForMemory;
    // Fast meshing also skips the frames of a single project when it already has a mesh.
    const bool skipsFrames = takesFastMesh || (fast.enabled() && run.hasMeshes());
    if (!skipsFrames && putFrameDataToAlgo(run, names) != kJobDone)
        return kJobFailed;
    if (isRefused())
        return run.isMultiProject() ? int{kJobRefusedForMemory} : kSingleProjectRefused;

    const int result = runWithProgress(run, progress);
    if (result == kJobDone && run.textured)
        textureProgress_ = kTextureProgress;
    return result;
}

int PostIrCloud::appendFastMesh(MeshingRun& run, FastLowQualityMesh& fast, std::shared_ptr<BaseTriMesh>& mesh,
                                float progress)
{
    if (fast.unwatertightAsync(run.manager(), mesh, dat, this, progress, kFastMeshProgress) != kJobDone)
        return kJobFailed;
    VELM_LOG(0) << "unwatertightAsync pMesh->get_faces().size() = " << mesh->faces.size();
    // The fast mesh goes in with a default matrix, where project meshes get their own. A failure
    // to append it is only logged, and the run goes on.
    run.logAppendFailure(appendProjectMesh(*run.engine(), *mesh, {}, {}, 0));
    return kJobDone;
}

int PostIrCloud::putFrameDataToAlgo(MeshingRun& run, const QStringList& names)
{
    // A single project's mesh is the fusion of its frames already.
    const bool needsClouds = run.isMultiProject() || !run.hasMeshes();
    // One project with a mesh is still read when it is textured, but then its poses are kept and
    // its clouds are not.
    if (!needsClouds && !run.textured)
        return kJobDone;
    if (run.isMultiProject())
        run.engine()->param._meshingType = MeshingMode::OpenOfFrames;

    FrameSource source = run.frames(FrameKind::Speckle, kDefaultContent);
    source.projects = names;
    const auto take = [&](const IrFrame& frame) {
        // A frame without pose or points is dropped here, so it reaches neither the texture poses
        // nor the clouds.
        if (!frame.pose || frame.cloud->vCoords.empty())
            return;
        textureFrames.framePoses.push_back(frame.pose);
        if (needsClouds)
            run.collect(frame);
    };
    const QueueReport report = runFrameQueue(source, configuredPace(false), {take, {}});
    // The clouds become input before the queue's result is returned; a failure of the queue still
    // ends the path in unwatertightAsync().
    if (needsClouds)
        run.inputCollectedWithMarkers();
    VELM_LOG(0) << report.summary(textureFrames.texDatas.size()) << ", totalDepthFrame: 0";
    return jobResultOf(report.result);
}

int PostIrCloud::runWithProgress(MeshingRun& run, float progress)
{
    const auto report = [&](int percent) {
        // From 27, half of the run gives 27 + 0.5 * 23 = 38.5, shown as 38.
        const float real = progress + static_cast<float>(percent) / 100 * kRunShare;
        VELM_LOG(0) << " run_post progress " << percent << " real progress " << real << " begin " << progress << " end "
                    << progress + kRunShare;
        setProgress(static_cast<int>(real));
        return 0;
    };
    const auto begun = [&] {
        setProgress(static_cast<int>(progress));
        setUpDebugArchive(store_);
    };
    const auto ended = [&] {
        setProgress(static_cast<int>(progress + kRunShare));
        VELM_LOG(0) << "unwatertightAsync dat->getMesh(MeshInd)->get_faces().size() = " << run.output().faces.size();
    };
    return run.runOpen(report, begun, ended);
}

// The closed path

int PostIrCloud::watertightAsync()
{
    // An open run on the same object may have left its texture band here.
    textureProgress_.reset();
    return newFunWatertightAsync();
}

int PostIrCloud::newFunWatertightAsync()
{
    configPostParam();
    MeshingRun run(*dat, textureFrames, jobMesh);
    if (const int refusal = start(run))
        return refusal;

    const QStringList names = projectNamesOf(dat->getAllPrjFullPath());
    Cloud reference;
    // Joined before the washing and later moved into the fusion, so `reference` is not to be used
    // after that.
    run.joinMeshes(reference);
    washFrames(run, names, {0, 0});
    decideTexture(run, names);

    BaseTriMesh fused;
    CloudWithWeight measured;
    const int fusion =
        watertightRunFunsion(run.manager(), names, dat->getAllMatrixs(), choice, std::move(reference), fused, measured);
    if (jobResultOf(fusion) != kJobDone)
        return kJobFailed;
    appendMeshesWithoutFrames(run, names);
    if (closeFusedMesh(run, fused, measured, names.size()) != kJobDone)
        return kJobFailed;
    // The engine was given a pointer to the fused mesh, so it is emptied only after closing has
    // finished. That frees room before texturing, which follows the commit.
    fused.clear();
    if (run.textured)
        textureFusion();
    return kJobDone;
}

int PostIrCloud::closeFusedMesh(MeshingRun& run, const BaseTriMesh& fused, const CloudWithWeight& measured,
                                qsizetype projects)
{
    OrvenixPost& engine = *run.engine();
    engine.append_input_mesh(&fused, kFusedMeshKind, {});
    engine.add_fit_points(&measured);
    run.handOverForClosing(engineParam, mergeParam);
    engine.add_markers(sizedMarkers());
    run.logRunBegin(false, projects);
    setUpDebugArchive(store_);

    int result = engine.post_before_mesh(kMeshingEngineProgress.publisher(), {});
    // The chosen mode is set between the two halves, so the first one runs with the type that the
    // handover brought.
    choice.applyModeTo(engine.param);
    if (result == 0)
        result = engine.post_after_mesh(kMeshingEngineProgress.publisher());
    VELM_LOG(0) << "run post end";
    // The closed path reports through closedJobResultOf(), which also sets the last error; a
    // failure in either half leaves jobMesh uncommitted.
    return run.commitIfDone(closedJobResultOf(result));
}

} // namespace VelmPostProcess
