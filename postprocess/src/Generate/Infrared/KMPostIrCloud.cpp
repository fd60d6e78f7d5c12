/*
 * Runs a meshing or texturing job from its request to the committed mesh. The request becomes a
 * choice, the choice becomes engine parameters, and one of the paths feeds project meshes, and
 * where it needs them frames and markers, to the engine of a MeshingRun. Each path starts its run
 * and hands the parameters over before the engine runs. Photographs gather in `textureFrames_`
 * while frames are read; finish() colours the committed mesh from them and then empties the store.
 */
#include "Generate/Infrared/KMPostIrCloud.h"

#include "Core/Log.h"
#include "Core/MemoryInfo.h"
#include "Core/PostProcessDat.h"
#include "Generate/Infrared/IrEngineParams.h"
#include "Generate/Infrared/IrMarkers.h"
#include "Generate/Infrared/MeshingRun.h"
#include "Generate/MeshingSteps.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "VelmPostProcessFactory.h"
#include "km_common/src/PhotographPlaces.h"
#include "platform/data/Result.h"
#include "platform/data/Settings.h"
#include "platform/framework/ProgressManager.h"
#include "platform/framework/StateFolder.h"

#include <algorithm>
#include <ctime>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

// Shifting right by 20 bits divides by 1048576, which turns bytes into MiB.
constexpr int kBitsOfMiB = 20;
constexpr unsigned long kReservedMiB = 800;
constexpr double kEstimateMargin = 1.1;

/// A mesh of fewer vertices is reported without extents.
constexpr std::size_t kLeastMeasuredVertices = 100;

constexpr int kReadSize = 10;
constexpr int kBatchSize = 5;

bool isRefused(const MeshingRun& run, const QVariantMap& params)
{
    return !params["ignoreCheckMemory"].toBool() && !KMPostIrCloud::checkMemory(run.engine().data());
}

/// Logs the start of a step of a path, and then the processor time that it took.
class ProcessorTime {
public:
    // Keeps the bare pointers, so both texts must outlive the object, as literals and `__func__`
    // do.
    ProcessorTime(const char* path, const char* step) : path_(path), step_(step) {}

    void start()
    {
        VELM_LOG(0) << path_ << " taketime: start of " << step_;
        ticks_ = std::clock();
    }

    // The figure is in raw clock ticks and is not divided by CLOCKS_PER_SEC.
    void leave() const { VELM_LOG(0) << path_ << " taketime: leave of " << step_ << ": " << std::clock() - ticks_; }

private:
    const char* path_;
    const char* step_;
    std::clock_t ticks_ = 0;
};

} // namespace

int s_progressFun(int percent)
{
    // Maps 0 to 20, 50 to 40 and 100 to 60. The cast comes before the division, because whole
    // numbers would give 0 for everything below 100.
    const float shown = static_cast<float>(percent) / 100 * 40 + 20;
    ProgressCtrl::ProgressManager::getInstance()->setProgressValue(static_cast<int>(shown), false);
    VELM_LOG(0) << "progress inner: " << percent << " progress show: " << shown;
    return 0;
}

int KMPostIrCloud::execute(PostProcessDat* dat, const QVariantMap& params)
{
    // One of the keys is enough, even with the value false: a request with "textureMap" false
    // alone goes on to the meshing choice below.
    if (!params.contains("watertight") && !params.contains("textureMap"))
        return kJobFailed;
    if (params["textureMap"].toBool())
        return retexture(dat, params);

    gGlobalLogConfig.set_log_min_output_severity(0);
    gGlobalLogConfig.start_new_log(CommonLib::StateFolder::resolve("./log/algLog/").toStdString(), "MESH", false);
    choice_ = MeshingChoice(params);
    // A request from which no mode can be read ends here, before any project is opened.
    if (!choice_.mode)
        return kJobFailed;
    // Every mode other than Open takes the closing path, which tells them apart by the parameters
    // made from `choice_`.
    const int result =
        choice_.mode == MeshingMode::Open ? unwatertightAsync(dat, params) : halfAndWatertightAsync(dat, params);
    // The committed mesh is looked at only after success. A failed or refused job leaves the
    // information of the last good one in place.
    if (result == kJobDone)
        collectInfo(*dat->getMesh(CommittedSlot), watertightOf(*choice_.mode));
    return result;
}

void KMPostIrCloud::getMultiBoundBox(const BaseTriMesh* mesh, double& minX, double& minY, double& minZ, double& maxX,
                                     double& maxY, double& maxZ)
{
    if (mesh && mesh->vCoords.size() >= kLeastMeasuredVertices)
        getAlgorithmProxy()->calculateBoundBox(mesh, minX, minY, minZ, maxX, maxY, maxZ);
}

void KMPostIrCloud::collectInfo(const BaseTriMesh& mesh, int mode)
{
    // Starts from zero because getMultiBoundBox() does not touch the bounds of a very small mesh.
    // Such a mesh reports a size of 0 by 0 by 0, but its true face count.
    Eigen::Vector3d min = Eigen::Vector3d::Zero();
    Eigen::Vector3d max = Eigen::Vector3d::Zero();
    getMultiBoundBox(&mesh, min.x(), min.y(), min.z(), max.x(), max.y(), max.z());
    const Eigen::Vector3d size = max - min;
    collectedInfo_ = {{"width", size.x()},
                      {"length", size.y()},
                      {"height", size.z()},
                      {"faceNum", static_cast<qulonglong>(mesh.faces.size())},
                      {"meshingType", mode}};
}

// Needs `choice_` to be set. The result is 1 in every case and the paths ignore it.
int KMPostIrCloud::configPostParam(PostProcessDat* dat)
{
    configureKMEngine(*dat, choice_, postParam_, mergeParam_);
    return 1;
}

bool KMPostIrCloud::checkMemory(const OrvenixPost* engine)
{
    if (!engine)
        return true;
    const std::uint64_t request = engine->estimate_mem_request();
    VELM_LOG(0) << "memoryRequest:" << request;
    unsigned long total = 0;
    unsigned long free = 0;
    unsigned long totalPages = 0;
    unsigned long freePages = 0;
    const bool known = getPhyMemInfo(total, free, totalPages, freePages);
    VELM_LOG(0) << "--------";
    VELM_LOG(0) << "totalPage:" << (totalPages >> kBitsOfMiB);
    VELM_LOG(0) << "availPage:" << (freePages >> kBitsOfMiB);
    VELM_LOG(0) << "totalPhy:" << (total >> kBitsOfMiB);
    VELM_LOG(0) << "availPhy:" << (free >> kBitsOfMiB);
    VELM_LOG(0) << "memoryRequest:" << (request >> kBitsOfMiB) << " MB.";
    VELM_LOG(0) << "--------";

    // The larger of the two figures counts, so free page space can make up for scarce physical
    // memory.
    const unsigned long available = std::max(free, freePages) >> kBitsOfMiB;
    // The reserve comes off only where more than that is available; with less, the unsigned
    // subtraction would wrap round to a huge number.
    const unsigned long adjusted = available > kReservedMiB ? available - kReservedMiB : available;
    VELM_LOG(0) << "adjustedMemory:" << adjusted << " MB.";
    // If the system gives no figures, the job is let through. With 2000 MiB available, 1200 remain
    // after the reserve: a request of 1000 counts as 1100 and fits, one of 1100 counts as 1210 and
    // does not.
    return !known || static_cast<double>(request >> kBitsOfMiB) * kEstimateMargin <= static_cast<double>(adjusted);
}

// The open paths

int KMPostIrCloud::unwatertightAsync(PostProcessDat* dat, const QVariantMap& params)
{
    MeshingRun run(*dat, textureFrames_, jobMesh_);
    // A result other than 0 is the reason not to go on and is returned as it is.
    if (const int refusal = run.start())
        return refusal;
    configPostParam(dat);
    // The markers of several projects go with their frames.
    for (const std::size_t project : run.projectsWithMesh())
        run.logAppendFailure(run.isMultiProject() ? run.appendMesh(project) : run.appendMeshWithMarkers(project));
    run.handOver(postParam_, mergeParam_);
    if (gatherFrames(run) != kJobDone)
        return finish(kJobFailed, false, dat, params);
    if (isRefused(run, params))
        return kJobRefusedForMemory;

    // This callback only logs, at half the engine's value, so 100 appears as 50. It does not move
    // the host's progress display.
    const int result = run.runOpen([](int percent) {
        VELM_LOG(0) << "IR callback progress value: " << static_cast<int>(static_cast<float>(percent) / 100 * 50);
        return 0;
    });
    return finish(result, run.textured, dat, params);
}

int KMPostIrCloud::gatherFrames(MeshingRun& run)
{
    const bool needsClouds = run.isMultiProject();
    // One project without a texture needs nothing from its frames, so none are read.
    if (!needsClouds && !run.textured)
        return kJobDone;
    const auto take = [&](const IrFrame& frame) {
        // The pose is needed in either case, the cloud only with several projects. A single
        // project can thus still take a photograph from a frame that has no cloud.
        if (!frame.pose || (needsClouds && !frame.cloud))
            return;
        run.keepTexture(frame);
        if (needsClouds)
            run.collect(frame);
    };
    // There is no second callback here: the frames are merely collected, and go to the engine
    // together once the queue is done.
    const QueueReport report =
        runFrameQueue(run.frames(FrameKind::Infrared, kInfraredContent), {kReadSize, kBatchSize, false}, {take, {}});
    if (needsClouds) {
        // `postParam_` was handed over before the frames were read, so the type is set on the
        // engine's own record.
        run.engine()->param._meshingType = MeshingMode::OpenOfSeveral;
        run.inputCollectedWithMarkers();
    }
    VELM_LOG(0) << report.summary(textureFrames_.texDatas.size());
    return jobResultOf(report.result);
}

int KMPostIrCloud::unwatertight(PostProcessDat* dat, const QVariantMap& params)
{
    MeshingRun run(*dat, textureFrames_, jobMesh_);
    if (const int refusal = run.start())
        return refusal;
    configPostParam(dat);
    run.appendMeshes();
    run.handOver(postParam_, mergeParam_);
    if (run.inputWholeProjects(kInfraredContent, MeshingMode::OpenOfSeveral) != kJobDone)
        return finish(kJobFailed, false, dat, params);
    // All projects' markers go in as one list with the fixed radius, after the frames. The
    // asynchronous path adds them project by project or with the collected frames.
    run.engine()->add_markers(getMarkerData(*dat));
    return finish(run.runOpen({}), run.textured, dat, params);
}

int KMPostIrCloud::unwatertightKM(PostProcessDat* dat, const QVariantMap& params)
{
    MeshingRun run(*dat, textureFrames_, jobMesh_);
    if (const int refusal = run.start())
        return refusal;
    configPostParam(dat);
    for (const std::size_t project : run.projectsWithMesh()) {
        const int appended = run.appendMeshWithMarkers(project);
        VELM_LOG(0) << "unwatertightKM append_input_mesh result: " << appended;
    }
    run.handOver(postParam_, mergeParam_);
    if (isRefused(run, params))
        return kJobRefusedForMemory;

    ProcessorTime time(__func__, "run_post");
    // The engine runs inside runOpen(), so the clock is passed in as two hooks instead of standing
    // around the call. The false below skips texturing, as this path reads no frames.
    return finish(run.runOpen(
                      s_progressFun, [&] { time.start(); }, [&] { time.leave(); }),
                  false, dat, params);
}

// The closed paths

int KMPostIrCloud::halfAndWatertightAsync(PostProcessDat* dat, const QVariantMap& params)
{
    configPostParam(dat);
    MeshingRun run(*dat, textureFrames_, jobMesh_);
    if (const int refusal = run.start())
        return refusal;
    run.appendMeshes();
    run.handOverForClosing(postParam_, mergeParam_);
    run.setTrimReference(MeshingRun::FailureGoesTo::LastError);
    // Here the markers go in before the frames, which are fused as they arrive;
    // halfAndWatertight() adds them afterwards.
    run.engine()->add_markers(getMarkerData(*dat));
    // Checked before streamFrames(), so a refused job does not spend time on reading frames.
    if (isRefused(run, params))
        return kJobRefusedForMemory;
    if (streamFrames(run) != kJobDone)
        return finish(kJobFailed, false, dat, params);

    ProcessorTime time(__func__, "run_post_halfNFull");
    time.start();
    const int result = run.engine()->run_post(s_progressFun, {});
    time.leave();
    // The engine's own code is first translated into a job result, and the mesh is committed only
    // if that is a success. This must precede finish(), which textures the mesh in the committed
    // slot.
    return finish(run.commitIfDone(closedJobResultOf(result)), run.textured, dat, params);
}

int KMPostIrCloud::streamFrames(MeshingRun& run)
{
    const auto take = [&](const IrFrame& frame) {
        // Both parts are required here, so a frame without a cloud gives no photograph either.
        if (!frame.pose || !frame.cloud)
            return;
        run.keepTexture(frame);
        run.collect(frame);
    };
    // The second callback fuses what has been collected while reading goes on, where
    // gatherFrames() keeps everything until the end.
    const QueueReport report = runFrameQueue(run.frames(FrameKind::Infrared, kInfraredContent),
                                             {kReadSize, kBatchSize, true}, {take, [&] { run.fuseCollected(); }});
    VELM_LOG(0) << report.summary(textureFrames_.texDatas.size());
    return jobResultOf(report.result);
}

int KMPostIrCloud::halfAndWatertight(PostProcessDat* dat, const QVariantMap& params)
{
    MeshingRun run(*dat, textureFrames_, jobMesh_);
    if (const int refusal = run.start())
        return refusal;
    run.appendMeshes();
    configPostParam(dat);
    run.handOverForClosing(postParam_, mergeParam_);
    // The same step as in the asynchronous path, except that a failure goes to the log and not to
    // the last error.
    run.setTrimReference(MeshingRun::FailureGoesTo::Log);
    if (run.fuseWholeProjects() != kJobDone)
        return finish(kJobFailed, false, dat, params);
    run.addMarkersAfterFrames([dat] { return getMarkerData(*dat); });
    return finish(run.runQuietly(), run.textured, dat, params);
}

int KMPostIrCloud::finish(int result, bool textured, PostProcessDat* dat, const QVariantMap& params)
{
    // Texturing comes first because it needs the frames that the next step drops. Its result is
    // ignored, so a finished mesh still counts as done without its colours. The frames are dropped
    // after a failure too, and do not reach the next job.
    if (result == kJobDone && textured)
        textureFusion(dat, params);
    clearTempData();
    return result;
}

// Texturing

int KMPostIrCloud::retexture(PostProcessDat* dat, const QVariantMap& params)
{
    // Here the texture is the whole job, so its result decides the outcome, unlike in finish().
    const int result = withMeshInScanPose(*dat, [&] {
        readFrames(dat);
        return jobResultOf(textureFusion(dat, params));
    });
    clearTempData();
    return result;
}

void KMPostIrCloud::readFrames(PostProcessDat* dat)
{
    readForTexture(
        {getMultiPrjManager(dat), dat->getAllUUIDs(), dat->getAllMatrixs(), FrameKind::Infrared, kInfraredContent},
        textureFrames_);
}

void KMPostIrCloud::textureFrom(const RealTexData* tex, const RigidMatrix& framePose, const tagCALIPARAM& calibration,
                                const RigidMatrix& cameraRt, const RigidMatrix& projectMatrix)
{
    textureFrames_.addView(tex, framePose, calibration, cameraRt, projectMatrix);
}

int KMPostIrCloud::textureFusion(PostProcessDat* dat, const QVariantMap& params)
{
    BaseTriMesh* mesh = dat->getMesh(CommittedSlot);
    if (!mesh)
        return kEmptyData;
    // Without a manager no photograph is left out and all the kept frames are used.
    if (VelmProjectsManager* manager = getMultiPrjManager(dat)) {
        const QStringList projects = dat->getAllUUIDs();
        const PhotographPlaces places(*manager, projects, dat->getAllMatrixs(), {{mesh}, {RigidMatrix()}});
        // Has to happen before fuseFrames(), or the photographs to be left out would still colour
        // the mesh.
        textureFrames_.leaveOut(places.leftOut(textureFrames_, projects));
    }
    // Captures this object because the conversion adds its image to `textureFrames_`, the same
    // store that fuseFrames() is given.
    const auto convert = [this](const RealTexData* tex) { textureImageFrom(tex); };
    const int result = fuseFrames(*mesh, textureFrames_, convert, ConversionLog::Off);
    // This worker makes no atlas; the line is all that the option does here.
    if (params["hightQualityExtend"].toBool())
        VELM_LOG(0) << "VelmAlgorithm::atlas_generation=" << result;
    // This is the algorithm's code and not a job result; retexture() translates it.
    return result;
}

} // namespace VelmPostProcess
