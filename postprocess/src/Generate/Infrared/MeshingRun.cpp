/*
 * Carries out the single steps of an infrared meshing run on one engine: project meshes, frames,
 * markers and parameters go in, run_post() works, and a success is committed. A path calls start()
 * first, since the steps that use the engine do not check for it. Frames pass through collect()
 * into two parallel lists, which are then either fused at once and emptied, or set as input and
 * kept for the run. Mesh copies, clouds and the trim reference are members because the engine is
 * given pointers or references to them.
 */
#include "Generate/Infrared/MeshingRun.h"

#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Generate/Infrared/IrMarkers.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingSteps.h"
#include "VelmPostProcessFactory.h"
#include "platform/data/Result.h"
#include "platform/mesh/JoinCloud.h"

#include <algorithm>
#include <utility>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

// Projects without a mesh are passed over, so a list of nulls or an empty list gives true. Callers
// that need real meshes must check for them as well.
bool allHaveColors(const std::vector<BaseTriMesh*>& meshes)
{
    return std::all_of(meshes.begin(), meshes.end(), [](const BaseTriMesh* mesh) {
        return !mesh || (mesh->vColorEnabled && !mesh->vColors.empty());
    });
}

/// The host sends each list by itself, so the longest counts.
std::size_t projectsNamed(PostProcessDat& dat)
{
    const auto named = static_cast<std::size_t>(std::max(dat.getAllUUIDs().size(), dat.getAllPrjFullPath().size()));
    return std::max({named, dat.getAllTriMeshs().size(), dat.getAllMarkers().size()});
}

/// A mesh that lacks a project's frames must not pass for the whole.
int jobResultOfReading(bool complete)
{
    return jobResultOf(complete ? kSuccess : kRunningError);
}

} // namespace

int closedJobResultOf(int engineResult)
{
    // Success returns before the last error is touched. Otherwise an engine result of 5 is stored
    // as 0x0A00000A.
    if (engineResult == kSuccess)
        return kJobDone;
    setLastError(EM_PostProcess | static_cast<unsigned>(engineResult) << 1);
    return kJobFailed;
}

// `textured` is declared before `dat_` and so is initialized first; it has to read the parameter,
// not the member.
MeshingRun::MeshingRun(PostProcessDat& dat, TextureFrames& textures, BaseTriMesh& output)
    : textured(allHaveColors(dat.getAllTriMeshs())), dat_(dat), textures_(textures), output_(output),
      manager_(getMultiPrjManager(&dat))
{
}

int MeshingRun::start(const std::function<Engine()>& createEngine)
{
    if (!manager_ || !dat_.getMesh(CommittedSlot))
        return kJobWithoutProjects;
    if (!hasPlacements(dat_, projectsNamed(dat_)))
        return kJobFailed;
    output_.clear();
    engine_ = createEngine ? createEngine() : Engine(QSharedPointer<OrvenixLaserPost>::create(output_));
    return engine_ ? kJobDone : kJobFailed;
}

int MeshingRun::commitIfDone(int jobResult)
{
    // The exchange empties the output but keeps the object, to which the engine still refers.
    // After it, output() has no faces.
    if (jobResult == kJobDone)
        dat_.commitMesh(std::exchange(output_, {}));
    return jobResult;
}

bool MeshingRun::isMultiProject() const
{
    // Identifiers decide, so one identifier with three meshes is still a single project.
    return dat_.getAllUUIDs().size() > 1;
}

void MeshingRun::logRunBegin(bool withMultiProject, qsizetype projects) const
{
    const char* multiProject = !withMultiProject ? "" : isMultiProject() ? "multiPrj: 1, " : "multiPrj: 0, ";
    VELM_LOG(0) << "run post begin, " << multiProject << "allHasTexture: " << textured << ", projects: " << projects;
}

// The project meshes

std::vector<std::size_t> MeshingRun::projectsWithMesh() const
{
    // Indices are returned rather than meshes, because the matrices and markers are looked up with
    // the same index.
    std::vector<std::size_t> projects;
    for (std::size_t i = 0; i < dat_.getAllTriMeshs().size(); ++i) {
        if (dat_.getAllTriMeshs()[i])
            projects.push_back(i);
    }
    return projects;
}

/// The meshes are the host's, so one with flags is compacted in a copy. The engine changes none of its input.
const BaseTriMesh& MeshingRun::compactMesh(std::size_t project)
{
    const BaseTriMesh& mesh = *dat_.getAllTriMeshs()[project];
    if (!mesh.vFlagEnabled && !mesh.fFlagEnabled)
        return mesh;
    // The engine gets a reference to the copy. A deque leaves its elements in place when it grows
    // at the end, where a vector could move the earlier copies.
    compacted_.emplace_back(mesh).squeeze(true);
    return compacted_.back();
}

int MeshingRun::appendMesh(std::size_t project)
{
    return appendProjectMesh(*engine_, compactMesh(project), dat_.getAllMatrixs()[project], {}, 0);
}

int MeshingRun::appendMeshWithMarkers(std::size_t project)
{
    return appendProjectMesh(*engine_, compactMesh(project), dat_.getAllMatrixs()[project],
                             projectMarkers(dat_, project), kFixedMarkerRadius);
}

void MeshingRun::appendMeshes()
{
    for (const std::size_t project : projectsWithMesh())
        appendMesh(project);
}

void MeshingRun::logAppendFailure(int engineResult) const
{
    if (engineResult != kSuccess)
        VELM_LOG(2) << "append_input_mesh, ret:" << engineResult << ", markers:" << dat_.getAllMarkers().size()
                    << ",, multiPrj:" << isMultiProject();
}

int MeshingRun::joinMeshes(Cloud& joined) const
{
    // Null meshes stay in the list as null clouds, which keeps every cloud at the index of its
    // matrix.
    const std::vector<const Cloud*> clouds(dat_.getAllTriMeshs().begin(), dat_.getAllTriMeshs().end());
    return join_cloud(clouds, dat_.getAllMatrixs(), joined);
}

void MeshingRun::setTrimReference(FailureGoesTo report)
{
    // A result of 0 is silent either way. The second step runs whatever the first returned.
    const auto note = [report](const char* step, int result) {
        if (report == FailureGoesTo::LastError)
            closedJobResultOf(result);
        else if (result != kSuccess)
            VELM_LOG(0) << step << result;
    };
    note("join_cloud. ret: ", joinMeshes(trimReference_));
    note("set_poisson_unwatertight_reference, ret: ", engine_->set_poisson_unwatertight_reference(&trimReference_));
}

void MeshingRun::setResolutionReference()
{
    std::vector<const BaseTriMesh*> meshes;
    for (const std::size_t project : projectsWithMesh())
        meshes.push_back(dat_.getAllTriMeshs()[project]);
    closedJobResultOf(engine_->set_poisson_resolution_reference(meshes));
}

// The parameters

void MeshingRun::handOver(const OrvenixPostParam& post, const TriMeshMergeParam& merge)
{
    // Replaces the engine's whole parameter set, so anything set in the engine's `param` directly,
    // such as `_meshingType`, has to come after this step.
    engine_->param = post;
    engine_->merge_param = merge;
    engine_->tuning = 0;
}

void MeshingRun::handOverForClosing(const OrvenixPostParam& post, const TriMeshMergeParam& merge)
{
    // The defaults go first, so that the given parameters have the last word.
    engine_->set_default_param(jobPointDistance(dat_));
    handOver(post, merge);
}

// The frames

FrameSource MeshingRun::frames(FrameKind kind, FrameContent content) const
{
    return {manager_, dat_.getAllUUIDs(), dat_.getAllMatrixs(), kind, content};
}

std::size_t MeshingRun::collect(const IrFrame& frame)
{
    // The cloud is cleaned in place, and so for all who share it. It must not be null, and both
    // lists must grow together, as cloud i belongs to pose i.
    dealwithSpeckleCloud(dynamic_cast<CloudWithWeight*>(frame.cloud.get()));
    clouds_.push_back(frame.cloud);
    poses_.push_back(frame.worldPose());
    return frame.cloud->vCoords.size();
}

std::vector<const Cloud*> MeshingRun::collected() const
{
    std::vector<const Cloud*> clouds(clouds_.size());
    std::transform(clouds_.begin(), clouds_.end(), clouds.begin(), [](const auto& cloud) { return cloud.get(); });
    return clouds;
}

void MeshingRun::fuseCollected()
{
    // The engine remembers a failure, and fails the run with it.
    if (!clouds_.empty())
        engine_->append_and_process_input_cloud(collected(), poses_);
    // Emptied only after the engine has processed them; the next project starts with empty lists.
    clouds_.clear();
    poses_.clear();
}

void MeshingRun::inputCollectedWithMarkers()
{
    VELM_LOG(0) << "getMarkers begin.";
    const Markers markers = getUsableMarkerData(dat_);
    VELM_LOG(0) << "getMarkers end.";
    VELM_LOG(0) << "input_clouds begin, clouds.size:" << clouds_.size();
    // The lists are not emptied here: the clouds are held for the run, and runOpen() lets go of
    // them afterwards.
    const int result = engine_->set_input_cloud(collected(), poses_, markers, 0);
    VELM_LOG(0) << "input_clouds end, ret:" << result;
}

int MeshingRun::inputWholeProjects(FrameContent content, MeshingMode multiProjectType)
{
    // A single project's frames are of use here only for texture, so without that nothing is read.
    if (!isMultiProject() && !textured)
        return kJobDone;
    const auto take = [this](const QString& /*project*/, const std::vector<IrFrame>& usable) {
        for (const IrFrame& frame : usable) {
            keepTexture(frame);
            if (isMultiProject())
                collect(frame);
        }
    };
    const bool complete = readWholeProjects(frames(FrameKind::Infrared, content), ForeignRecordLog::Briefly, take);
    if (isMultiProject()) {
        engine_->param._meshingType = multiProjectType;
        // What was read is set as input even when the reading was incomplete; the caller learns of
        // that from the return value.
        engine_->set_input_cloud(collected(), poses_, {}, 0);
    }
    return jobResultOfReading(complete);
}

int MeshingRun::fuseWholeProjects()
{
    const auto take = [this](const QString& project, const std::vector<IrFrame>& usable) {
        for (const IrFrame& frame : usable) {
            keepTexture(frame);
            collect(frame);
            *frame.pose = poses_.back(); // After its view, which needs the pose within the project.
        }
        // Fusing after each project keeps the clouds of at most one project at a time in these
        // lists.
        fuseCollected();
        VELM_LOG(2) << "add points, " << project << ", " << usable.size();
    };
    return jobResultOfReading(
        readWholeProjects(frames(FrameKind::Infrared, kDefaultContent), ForeignRecordLog::AsIncomplete, take));
}

// The run

void MeshingRun::addMarkersAfterFrames(const std::function<Markers()>& markers)
{
    VELM_LOG(2) << "get markers";
    const Markers placed = markers();
    VELM_LOG(2) << "add markers begin, " << placed.size();
    const int result = engine_->add_markers(placed);
    VELM_LOG(2) << "add markers end, ret:" << result;
}

int MeshingRun::runOpen(const OrvenixPost::Progress& progress, const std::function<void()>& begun,
                        const std::function<void()>& ended)
{
    QElapsedTimer clock;
    clock.start();
    logRunBegin(true, dat_.getAllUUIDs().size());
    if (begun)
        begun();
    const int result = engine_->run_post(progress, {});
    // Called after a failed run too, and before the commit, while output() still holds the mesh.
    if (ended)
        ended();
    clouds_.clear(); // Texturing may follow, and needs the room.
    VELM_LOG(0) << "run post end, " << result << ", takes: " << clock.elapsed();
    return commitIfDone(jobResultOf(result));
}

int MeshingRun::runQuietly()
{
    const int result = engine_->run_post({}, {});
    if (result == kSuccess)
        VELM_LOG(2) << "ret: " << result;
    return commitIfDone(jobResultOf(result));
}

} // namespace VelmPostProcess
