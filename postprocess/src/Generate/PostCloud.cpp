/*
 * Runs a meshing job on the data object's project meshes, from the request to a committed and,
 * where possible, textured mesh. execute() chooses between retexturing, registration and meshing;
 * for meshing, an engine is made first, its defaults are copied into the worker's records, the
 * records are adjusted, and projects and frames are handed over before the records go back to the
 * engine. The engine writes into the worker's own job mesh, which replaces the committed mesh
 * after a successful run. The flag that all projects have texture is shared state: appending the
 * projects sets it, and it decides whether photographs are read and texturing follows.
 */
#include "Generate/PostCloud.h"

#include "Core/ConfigStrategies.h"
#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "Core/TransMesh.h"
#include "Generate/MemoryReqPolicy.h"
#include "Generate/MeshingChoice.h"
#include "Generate/MeshingSteps.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "VelmPostProcessFactory.h"
#include "km_common/src/PhotographPlaces.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Frames.h"
#include "platform/data/RangeData.h"
#include "platform/data/Result.h"
#include "platform/mesh/JoinCloud.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/OrvenixPost.h"
#include "platform/reconstruction/ScanRecords.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace VelmPostProcess {

using VelmAlgorithm::BaseTriMesh;
using VelmAlgorithm::OrvenixPost;
using VelmAlgorithm::RigidMatrix;

namespace {

/// The request key that names a saved set of projects to mesh in place of the host's.
constexpr char kReplayKey[] = "loadPrjFrom";

/// What to read of a frame: its points, pose and photograph.
constexpr int kWholeFrame = 15;

VelmConfigStrategy* strategy()
{
    return PostProcessGenenalConfigStrategy::getInst();
}

/// Coarser scans smear a marker's rim further.
float markerRadiusFor(double pointDistance)
{
    // At distance 0.5 this is 2.48 + 2.1 + 0.15 = 4.73; at 2.0 it is 2.0 + 3.99 + 0.15 = 6.14.
    const double base =
        pointDistance < kFineScanLimit ? 2.48 + fineScanMarkerMargin(pointDistance) : pointDistance + 3.99;
    return static_cast<float>(base + 0.15);
}

/// The point distance of a closed mesh of this "depth". Scans finer than 0.5 mm are not refined further.
float closedPointDistance(float pointDistance, int depth)
{
    constexpr float kFinestRefined = 0.5F;
    // Affects depth 0 alone: a distance of 0.3 stays 0.3, while 0.5 is no longer below the limit
    // and becomes 0.4. At depth 2, 0.3 still coarsens to 0.6.
    if (depth == 0 && pointDistance < kFinestRefined)
        return pointDistance;
    return distanceAtDepth(pointDistance, depth, DepthSteps::Wide);
}

/// Joins the placed project meshes into `reference`, to which a semi-watertight mesh is trimmed back. A failure only
/// sets the last error: the engine can trim to its input instead.
void setTrimReference(OrvenixPost& engine, PostProcessDat& dat, VelmAlgorithm::Cloud& reference)
{
    // Copies the mesh pointers into a list of their base type, which join_cloud() takes; the
    // meshes themselves stay with the data object.
    const std::vector<const VelmAlgorithm::Cloud*> clouds(dat.getAllTriMeshs().begin(), dat.getAllTriMeshs().end());
    reportEngineFailure(VelmAlgorithm::join_cloud(clouds, dat.getAllMatrixs(), reference));
    reportEngineFailure(engine.set_poisson_unwatertight_reference(&reference));
}

/// All frames of a project; `index` is for the log.
std::vector<std::shared_ptr<ProjParser::Frame>> readFrames(VelmProjectsManager& manager, const QString& id, int index)
{
    VELM_LOG(0) << "readPrj 4, prepareRW begin, " << index;
    // Must name the same project as the read that follows; count and cursor are set anew in each
    // call, so no position carries over from the project before.
    manager.prepareRW(id);
    VELM_LOG(0) << "readPrj 5, prepareRW end, " << index;

    VELM_LOG(0) << "readPrj 6, readFrameData begin, " << index;
    std::vector<std::shared_ptr<ProjParser::Frame>> frames;
    int count = -1;
    unsigned long cursor = 0;
    manager.readFrameData(id, frames, count, cursor, kWholeFrame);
    VELM_LOG(0) << "readPrj 6, readFrameData end, " << index;
    return frames;
}

} // namespace

int PostCloud::execute(PostProcessDat* data, const QVariantMap& request)
{
    // The request is stored before anything is tested, because containsInParam() and the getters
    // read `params`, and later steps read `choice`.
    dat = data;
    params = request;
    choice = MeshingChoice(request);
    // Tests the presence of the keys, not their values; a request with none of the three ends
    // before any engine or archive is set up.
    if (!containsInParam("watertight") && !containsInParam("textureMap") && !containsInParam("globalRegistration"))
        return kJobFailed;
    gdaStartupFromConfig(*dat, strategy());

    if (getBoolParam("textureMap")) {
        // readAllFrames() returns at once unless this flag is set, and no projects are appended on
        // this path to set it.
        allHaveTexture = true;
        readAllFrames();
        const int result = textureRemapping();
        clearTempData();
        return result;
    }
    if (getBoolParam("globalRegistration"))
        return globalRegistertion(true);

    // Reached when neither of the other two jobs was asked for; a "watertight" value that names no
    // mode, such as 7, stops here.
    if (!choice.mode)
        return kJobFailed;
    int result = runMeshing(*choice.mode, getBoolParam("async"));
    // The new mesh is already committed at this point. A failure in texturing therefore becomes
    // the job's result, but finished() still prepares the mesh for later edits.
    if (result == kJobDone) {
        if (isAllHaveTexture())
            result = textureFusion();
        finished();
    }
    // Runs after failed meshing too, so that photographs gathered for this job do not stay for the
    // next.
    clearTempData();
    return result;
}

int PostCloud::runMeshing(VelmAlgorithm::MeshingMode mode, bool async)
{
    if (async)
        return kJobFailed;
    // Closed and Trimmed share meshClosed(); what tells them apart is the mode in the records and
    // the overrides in configPostParam().
    return mode == VelmAlgorithm::MeshingMode::Open ? meshOpen() : meshClosed();
}

QSharedPointer<OrvenixPost> PostCloud::createAlg()
{
    // Emptied before the engine is made, since the engine keeps writing into this same object.
    jobMesh.clear();
    gdaStartupFromConfig(*dat, strategy(), "res/testbug");
    // A missing "scanType" reads as 0 and selects the laser engine.
    if (getIntParam("scanType") != 0)
        return QSharedPointer<VelmAlgorithm::OrvenixSpecklePost>::create(jobMesh);
    return QSharedPointer<VelmAlgorithm::OrvenixLaserPost>::create(jobMesh);
}

void PostCloud::commitJobMesh()
{
    // The exchange leaves `jobMesh` empty, so the worker keeps no second copy of the result.
    dat->commitMesh(std::exchange(jobMesh, {}));
}

int PostCloud::configMergeParam()
{
    // Both limits get the solution's stored distance, which leaves the merge a single distance
    // instead of a range.
    mergeParam._minDis = mergeParam._maxDis = dat->getSolutionMeshPointDis();
    mergeParam._maxFillVNum = 10;
    mergeParam._removeBoundarySpike = false;
    return 1;
}

// Adjusts the records that prepareEngine() filled with the engine's defaults, so it must run after
// that, and before appendProjects(), which reads the marker radius set here. The choice's shared
// fields come first because several lines below replace some of them.
int PostCloud::configPostParam()
{
    const float pointDistance = jobPointDistance(*dat);
    const double area = getAlgorithmProxy()->specBoxAreaForIr(dat);
    const int faceLimit = choice.maxTriangles();

    choice.applyTo(engineParam);
    engineParam._pointDist = pointDistance;
    // `removeSmall` is a percentage of the reference area, and the fraction is cut off: 3 percent
    // of 2550 is 76.5 and becomes 76.
    engineParam._minSmallPartArea = static_cast<float>(std::trunc(area * choice.removeSmall / 100));
    engineParam._markerRadius = markerRadiusFor(pointDistance);
    // Replaces the limit that applyTo() set. Limits above 10000 lose 20 faces, so 50000 becomes
    // 49980, while 10000 stays as it is and 0 still means no limit.
    engineParam._maxOutputFaces = static_cast<unsigned>(faceLimit > 10000 ? faceLimit - 20 : faceLimit);
    engineParam._mergeRate = 2.0F;
    engineParam._poissonPointWeigt = 3.0F;
    engineParam._deviceType = dat->getConfig("watertightDeviceType", strategy()).toInt();
    engineParam._useBdOpt = true;
    // The test allows a little above 0.2, because a stored float 0.2 widens to slightly more than
    // the double 0.2.
    if (isFinestPointDistance(pointDistance))
        engineParam._poissonRemoveBoundaryRing = 0;
    if (choice.mode == VelmAlgorithm::MeshingMode::Open)
        engineParam._waterTight = false;
    // Overrides values set above, so it has to stay below them. The marker radius keeps the scans'
    // own distance; only the mesh's distance follows the depth.
    if (choice.mode == VelmAlgorithm::MeshingMode::Closed) {
        engineParam._pointDist = closedPointDistance(pointDistance, choice.depth);
        engineParam._maxFillParam = 0;
    }
    engineTuning = 0;
    VELM_LOG(0) << engineParam.print_self('\n');
    return 1;
}

bool PostCloud::calcHaveTexture()
{
    const auto& scans = dat->getAllRangeData();
    // A null scan does not count against texture, and an empty list gives true.
    allHaveTexture = std::all_of(scans.begin(), scans.end(), [](const VelmAlgorithm::RangeData* scan) {
        return !scan || (scan->vColorEnabled && !scan->vColors.empty());
    });
    VELM_LOG(0) << "begin config parameters, allHasTexture: " << allHaveTexture;
    return allHaveTexture;
}

// Meshes the projects without closing the surface. The records are handed over last, after the
// merge settings are in, because the engine takes them as they are at that moment.
int PostCloud::meshOpen()
{
    const auto engine = prepareEngine();
    if (!engine)
        return kJobFailed;
    configPostParam();
    if (appendProjects(*engine) != kJobDone || lendSideFrames(*engine) != kJobDone)
        return kJobFailed;
    const auto& meshes = dat->getAllTriMeshs();
    // Null entries are projects without a mesh; the count serves the log line alone.
    const auto appended = std::count_if(meshes.begin(), meshes.end(), [](const BaseTriMesh* mesh) { return mesh; });
    VELM_LOG(0) << "append over. hasTexture, " << allHaveTexture << ", isMultiPrj, " << (appended > 1);
    configMergeParam();
    handOverRecords(*engine);
    return runEngine(engine);
}

int PostCloud::meshClosed()
{
    VelmAlgorithm::Cloud reference; // Outlives the engine, which borrows it.
    const auto engine = prepareEngine();
    if (!engine)
        return kJobFailed;
    VELM_LOG(0) << "solution_point_dis, " << dat->getSolutionMeshPointDis() << ", prjs, "
                << dat->getAllTriMeshs().size();
    configPostParam();
    const bool replay = containsInParam(kReplayKey);
    // Replaces the projects after the engine's parameters were derived from the host's, and before
    // anything is appended, so the engine sees the replayed meshes alone.
    if (replay)
        loadProjectData(getStringParam(kReplayKey));
    if (appendProjects(*engine) != kJobDone || lendSightFrames(*engine) != kJobDone)
        return kJobFailed;
    VELM_LOG(0) << "append over. hasTexture, " << allHaveTexture;
    configMergeParam();
    // Comes before handOverRecords(), which assigns both records whole, so the worker's settings
    // have the last word.
    engine->set_default_param(jobPointDistance(*dat));
    handOverRecords(*engine);
    setTrimReference(*engine, *dat, reference);
    // Turning a replay's success into kJobFailed makes execute() skip texturing and finished().
    const int result = runEngine(engine);
    // A replay is for diagnosis: its mesh stays in the slot, but is not announced as the solution's.
    return result == kJobDone && replay ? kJobFailed : result;
}

/// A new engine, whose defaults become the worker's records. Null when a project has no placement.
QSharedPointer<OrvenixPost> PostCloud::prepareEngine()
{
    // appendProjects() indexes the matrices by project without a check of its own and relies on
    // this one. Testing before createAlg() also means that a refused job makes no engine.
    if (!hasPlacements(*dat, dat->getAllTriMeshs().size()))
        return {};
    auto engine = createAlg();
    if (engine) {
        engineParam = engine->param;
        mergeParam = engine->merge_param;
    }
    return engine;
}

int PostCloud::appendProjects(OrvenixPost& engine)
{
    const auto& meshes = dat->getAllTriMeshs();
    const auto& textured = dat->getTextureFlags();
    bool hasTexture = true;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        // Skipping keeps the index, so matrices, markers and texture flags still match their
        // project.
        if (!meshes[i]) {
            VELM_LOG(0) << "prj(" << i << "), no mesh";
            continue;
        }
        if (jobResultOf(appendProjectMesh(engine, *meshes[i], dat->getAllMatrixs()[i], projectMarkers(*dat, i),
                                          engineParam._markerRadius)) != kJobDone)
            return kJobFailed;
        // A project without a flag counts as untextured, and one such project is enough to switch
        // texturing off for the job. Projects without a mesh have no say.
        hasTexture = hasTexture && i < textured.size() && textured[i];
    }
    // Set after the loop, so a failed append leaves the old value in place.
    allHaveTexture = hasTexture;
    return kJobDone;
}

int PostCloud::lendSightFrames(OrvenixPost& engine)
{
    return lendFrames(engine, true);
}

int PostCloud::lendSideFrames(OrvenixPost& engine)
{
    return lendFrames(engine, false);
}

// Hands the engine the clouds and poses of one project per pass; the flag chooses the engine call
// and whether a failure ends the job. With `forSight` false the result is kJobDone in all cases.
int PostCloud::lendFrames(OrvenixPost& engine, bool forSight)
{
    const QStringList ids = dat->getAllUUIDs();
    const std::vector<RigidMatrix> placements = dat->getAllMatrixs();
    for (int i = 0; i < ids.size() && static_cast<std::size_t>(i) < placements.size(); ++i) {
        std::vector<VxScanFramework::FrameData*> records;
        dat->readFrameData(records, ids[i]);
        // Holds the records for one pass of the loop. The cloud pointers below are taken from them
        // and must not be kept beyond that pass.
        const VxScanFramework::OwnedFrames owned(records.begin(), records.end());
        std::vector<const VelmAlgorithm::Cloud*> clouds;
        std::vector<RigidMatrix> poses;
        for (const auto& record : owned) {
            // Frames without points or with a missing or non-finite pose are left out of both
            // lists, which must stay equally long.
            if (record->points() && record->pose && record->pose->is_finite()) {
                clouds.push_back(record->points());
                // The frame's pose applies first and the project's placement second, which brings
                // the points into the frame that all projects share.
                poses.push_back(placements[static_cast<std::size_t>(i)] * *record->pose);
            }
        }
        VELM_LOG(0) << "prj(" << i << "), " << (forSight ? "sight" : "side") << " frames, " << clouds.size();
        // Sides only help: frames that cannot lend them fail nothing.
        const int lent = forSight ? engine.add_sight_frames(clouds, poses) : engine.add_side_frames(clouds, poses);
        if (forSight && jobResultOf(lent) != kJobDone)
            return kJobFailed;
        // Does not go through jobResultOf(), which would set the last error for a failure that the
        // job survives.
        if (!forSight && lent != VelmAlgorithm::kSuccess)
            VELM_LOG(0) << "add_side_frames, prj(" << i << "), ret: " << lent;
    }
    return kJobDone;
}

void PostCloud::handOverRecords(OrvenixPost& engine) const
{
    engine.param = engineParam;
    engine.merge_param = mergeParam;
    // The cast cuts off any fraction of the tuning value.
    engine.tuning = static_cast<int>(engineTuning);
}

int PostCloud::runEngine(const QSharedPointer<OrvenixPost>& engine)
{
    // Asked before photographs are read and the engine runs. A refusal has its own result, so that
    // it can be told from a failure.
    if (!fitsInMemory(kPointCloud, engine))
        return kJobRefusedForMemory;
    // Collects the photographs that textureFusion() uses once execute() sees the mesh done.
    if (isAllHaveTexture())
        readAllFrames();
    VELM_LOG(0) << "run_post begin.";
    const int result = engine->run_post(kMeshingEngineProgress.publisher(), {});
    VELM_LOG(0) << "run_post end, " << result;
    if (jobResultOf(result) != kJobDone)
        return kJobFailed;
    // Reached after a successful run alone, so an engine failure leaves the committed mesh
    // untouched.
    commitJobMesh();
    return kJobDone;
}

bool PostCloud::fitsInMemory(int dataType, const QSharedPointer<OrvenixPost>& engine) const
{
    const auto policy = createMemoryReqPolicy(dataType, dat);
    // A data type without a policy has no limit to check.
    if (!policy)
        return true;
    // Must be set before ask(), which does the check.
    policy->skip = getBoolParam("ignoreCheckMemory");
    return policy->ask(engine);
}

int PostCloud::readAllFrames()
{
    VelmProjectsManager* manager = getMultiPrjManager(dat);
    const QStringList ids = dat->getAllUUIDs();
    const std::vector<RigidMatrix> placements = dat->getAllMatrixs();
    // The matrices are indexed by project below, so a missing one ends the read before any frame
    // is loaded.
    if (!manager || !isAllHaveTexture() || !hasPlacements(*dat, static_cast<std::size_t>(ids.size())))
        return kJobFailed;

    VELM_LOG(0) << "readPrj start.";
    const std::vector<BaseTriMesh*>& meshes = dat->getAllTriMeshs();
    // The meshes need one matrix each. When their number differs from that of the placements,
    // default-constructed matrices keep the two lists equally long.
    const PhotographPlaces places(
        *manager, ids, placements,
        {{meshes.begin(), meshes.end()},
         meshes.size() == placements.size() ? placements : std::vector<RigidMatrix>(meshes.size())});
    for (int i = 0; i < ids.size(); ++i) {
        VELM_LOG(0) << "readPrj 3, readCameraParam begin, " << i;
        tagCALIPARAM calib;
        RigidMatrix cameraRt;
        manager->readCameraParam(ids[i], calib, cameraRt);

        std::vector<std::shared_ptr<ProjParser::Frame>> photographed;
        std::vector<RigidMatrix> poses;
        for (const auto& frame : readFrames(*manager, ids[i], i)) {
            // Keeps frames of this one type that have both a pose and a photograph; a null frame
            // fails the cast and drops out as well.
            if (dynamic_cast<const ProjParser::HandleFrameInfoV3*>(frame.get()) && frame->rt && frame->tex) {
                photographed.push_back(frame);
                poses.push_back(*frame->rt);
            }
        }
        // Judges all poses of a project together, which is why the frames are gathered first and
        // recorded in a second loop. Its answer has one entry per gathered frame, in the same
        // order.
        const std::vector<bool> unplaceable =
            places.leftOut(static_cast<std::size_t>(i), poses, QString("prj(%1)").arg(i));
        for (std::size_t f = 0; f < photographed.size(); ++f) {
            const std::shared_ptr<ProjParser::Frame>& frame = photographed[f];
            if (unplaceable[f])
                continue;
            // Photographs and poses grow in step, one entry each per kept frame, and textureFrom()
            // sees the frames in that order too.
            textureFrames.texDatas.push_back(frame->tex);
            textureFrames.framePoses.push_back(frame->rt);
            textureFrom(frame->tex.get(), *frame->rt, calib, cameraRt, placements[static_cast<std::size_t>(i)]);
        }
    }
    VELM_LOG(0) << "readPrj end.";
    return kJobDone;
}

void PostCloud::finished()
{
    // Nothing uses the object afterwards: the effect lies in building it from the committed mesh
    // and in its end at the closing brace.
    const TransMesh roundTrip(dat->getMesh(CommittedSlot));
}

void PostCloud::setProgress(int percent) const
{
    publishMeshingProgress(percent);
}

void PostCloud::showProgress(float percent) const
{
    // The dialog takes a fraction where the caller gives a percentage: 35 is sent as 0.35.
    const QVariantMap dialog{
        {"title", QObject::tr("Meshing Data")}, {"visible", true}, {"type", 0}, {"value", percent / 100}};
    if (PostProcessController* controller = getMeshGenerateController())
        controller->notifyAll(QVariantMap{{"cmd", "showProgress"}, {"data", dialog}});
}

void PostCloud::hideProgress() const
{
    if (PostProcessController* controller = getMeshGenerateController())
        controller->hideProgress();
}

} // namespace VelmPostProcess
