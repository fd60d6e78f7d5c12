// The paths of PostIrCloud that no controller's request takes.

#include "Generate/Infrared/PostIrCloud.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Generate/Infrared/IrEngineParams.h"
#include "Generate/Infrared/MeshingRun.h"
#include "Generate/MeshingChoice.h"
#include "km_common/src/DebugArchive.h"

namespace VelmPostProcess {

int PostIrCloud::unwatertight()
{
    MeshingRun run(*dat, textureFrames, jobMesh);
    // A refusal is already a job result, so it goes back unchanged and nothing has been read or
    // handed to an engine yet.
    if (const int refusal = run.start())
        return refusal;
    configPostParam();
    run.appendMeshes();
    run.handOver(engineParam, mergeParam);
    if (run.inputWholeProjects(kHandHeldContent, VelmAlgorithm::MeshingMode::OpenOfFrames) != kJobDone)
        return kJobFailed;
    run.engine()->add_markers(sizedMarkers());
    return run.runOpen({});
}

int PostIrCloud::halfAndWatertight()
{
    MeshingRun run(*dat, textureFrames, jobMesh);
    if (const int refusal = start(run))
        return refusal;
    run.appendMeshes();
    configPostParam();
    run.handOverForClosing(engineParam, mergeParam);
    // The meshing choice is written into the engine's own parameters, so the engine has to exist
    // first: handOverForClosing() comes before this.
    choice.applyModeTo(run.engine()->param);
    run.setTrimReference(MeshingRun::FailureGoesTo::Log);
    run.setResolutionReference();
    if (run.fuseWholeProjects() != kJobDone)
        return kJobFailed;
    run.addMarkersAfterFrames([this] { return sizedMarkers(); });
    setUpDebugArchive(store_);
    return run.runQuietly();
}

int PostIrCloud::watertightAsync_bak()
{
    configPostParam();
    MeshingRun run(*dat, textureFrames, jobMesh);
    if (const int refusal = start(run))
        return refusal;
    run.appendMeshes();
    run.handOverForClosing(engineParam, mergeParam);
    choice.applyModeTo(run.engine()->param);
    run.setTrimReference(MeshingRun::FailureGoesTo::LastError);
    run.setResolutionReference();
    run.engine()->add_markers({});

    // Memory is checked twice: here, before frames are read, and again after streaming, because
    // the fused frames have taken memory by then and the solve still has to fit.
    if (!fitsInMemory(kInfraredCloud, run.engine()))
        return kJobRefusedForMemory;
    if (streamHandHeldFrames(run) != kJobDone)
        return kJobFailed;
    if (!fitsInMemory(kInfraredCloud, run.engine()))
        return kJobRefusedForMemory;

    run.logRunBegin(false, dat->getAllPrjFullPath().size());
    // The engine's own code is translated into a job result before commitIfDone() sees it.
    const int result = run.engine()->run_post({}, {});
    VELM_LOG(0) << "run post end";
    return run.commitIfDone(closedJobResultOf(result));
}

int PostIrCloud::streamHandHeldFrames(MeshingRun& run)
{
    Stopwatch converting;
    std::size_t points = 0;
    // A frame needs a pose and either points or a depth image. Points win where both exist; a
    // frame with an empty cloud and a depth image is converted, and one without a pose is dropped.
    const auto take = [&](IrFrame& frame) {
        const bool hasPoints = frame.cloud && !frame.cloud->vCoords.empty();
        if (!frame.pose || (!hasPoints && !frame.depthImage))
            return;
        // The test above leaves a depth image here for certain, which pointsFromDepths()
        // dereferences without a check. The stopwatch adds up these conversions alone, not the
        // reading.
        if (!hasPoints)
            converting.time([&] { frame.cloud = pointsFromDepths(frame); });
        points += run.collect(frame);
    };
    // The queue gets two callbacks: `take` gathers frames into the run, and the second fuses what
    // has been gathered.
    const QueueReport report = runFrameQueue(run.frames(FrameKind::HandHeld, kHandHeldContent), configuredPace(true),
                                             {take, [&] { run.fuseCollected(); }});
    // Logged before the result is returned, so a failed stream leaves its counts too.
    VELM_LOG(0) << report.summary(textureFrames.texDatas.size()) << ", totalDepthFrame: " << converting.milliseconds()
                << ", totalPoints: " << points;
    return jobResultOf(report.result);
}

} // namespace VelmPostProcess
