/*
 * Records the inputs of a meshing job in a Pipeline and starts its runs, turning failures inside
 * attempt() into result codes. The append and set calls fill the pipeline, and run_post(), or
 * post_before_mesh() followed by post_after_mesh(), consumes it together with the current param.
 * The base class refuses to run; the laser and speckle variants forward to the same protected
 * functions, so a change there affects both.
 */
#include "platform/reconstruction/OrvenixPost.h"

#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/Pipeline.h"

#include <cmath>

namespace VelmAlgorithm {

namespace {

/// In square point distances: the default below which a loose part is removed.
constexpr float kSmallPart = 100.0F;

// The mesh is passed twice, once as the cloud of points and once as the mesh with its faces. A
// null mesh or a placement that is not finite ends the surrounding attempt() with illegal input.
Source mesh_source(const BaseTriMesh* mesh, const RigidMatrix& placement)
{
    require(mesh && placement.is_finite(), kIllegalInput);
    return {mesh, placement, mesh};
}

} // namespace

// Only a reference to the output is held, so the mesh must outlive the runs of the engine.
OrvenixPost::OrvenixPost(BaseTriMesh& output) : output_(output), pipeline_(std::make_unique<Pipeline>()) {}

// Defined here because the header only declares Pipeline, and unique_ptr needs the complete type
// to delete it.
OrvenixPost::~OrvenixPost() = default;

int OrvenixPost::set_default_param(float /*pointDistance*/)
{
    return kSuccess;
}

int OrvenixPost::run_post(Progress /*progress*/, CancelQuery /*cancelled*/)
{
    return kIllegalInput;
}

int OrvenixPost::post_before_mesh(Progress /*progress*/, CancelQuery /*cancelled*/)
{
    return kIllegalInput;
}

int OrvenixPost::post_after_mesh(Progress /*progress*/)
{
    return kIllegalInput;
}

int OrvenixPost::append_input_mesh(const BaseTriMesh* mesh, int kind, const RigidMatrix& placement)
{
    return append_input_mesh_with_marker(mesh, {}, {}, {}, kind, placement);
}

int OrvenixPost::append_input_mesh_with_marker(const BaseTriMesh* mesh, const std::vector<Eigen::Vector3f>& centres,
                                               const std::vector<Eigen::Vector3f>& normals,
                                               const std::vector<float>& radii, int kind, const RigidMatrix& placement)
{
    return attempt([&] {
        // Checked before anything is recorded, so lists of unequal length leave no mesh without
        // its markers. The normals are checked for length only and are not passed on.
        require(normals.size() == centres.size() && radii.size() == centres.size(), kIllegalInput);
        pipeline_->meshes.push_back(mesh_source(mesh, placement));
        // Kind 0 gives a fused mesh that does not end at its points; any other value, such as 1,
        // gives the opposite of both flags.
        pipeline_->meshes.back().endsAtPoints = kind != kFusedSurface;
        pipeline_->meshes.back().isFused = kind == kFusedSurface;
        for (std::size_t i = 0; i < centres.size(); ++i)
            pipeline_->markers.add(centres[i], radii[i], placement);
    });
}

int OrvenixPost::append_input_mesh_detail_region(const BaseTriMesh* mesh, const std::vector<RefPtsData>& markers,
                                                 float pointDistance, const RigidMatrix& placement)
{
    return attempt([&] {
        // Kept apart from the ordinary meshes, with its own point distance beside it.
        pipeline_->details.push_back({mesh_source(mesh, placement), pointDistance});
        pipeline_->markers.add(markers, placement);
    });
}

int OrvenixPost::add_markers(const std::vector<RefPtsData>& markers)
{
    return attempt([&] { pipeline_->markers.add(markers); });
}

int OrvenixPost::add_sight_frames(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses)
{
    return attempt([&] { pipeline_->lendSight(frames, poses); });
}

int OrvenixPost::add_side_frames(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses)
{
    return attempt([&] { pipeline_->lendSides(frames, poses); });
}

int OrvenixPost::set_input_cloud(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses,
                                 const std::vector<RefPtsData>& markers, int /*kind*/)
{
    return attempt([&] {
        // Assigned before the markers are added, so lists that are refused here change neither. A
        // second call replaces the frames, while the markers of both calls remain.
        pipeline_->frames = frame_sources(frames, poses);
        pipeline_->markers.add(markers);
    });
}

int OrvenixPost::add_fit_points(const CloudWithWeight* points)
{
    pipeline_->fitPoints = points;
    return kSuccess;
}

int OrvenixPost::append_and_process_input_cloud(const std::vector<const Cloud*>& frames,
                                                const std::vector<RigidMatrix>& poses)
{
    // Reads _pointDist now and not at the run, so the distance must be set before the first call,
    // unlike parameters that are read later.
    return attempt([&] { pipeline_->fuse(frames, poses, param._pointDist); });
}

int OrvenixPost::set_poisson_unwatertight_reference(const Cloud* reference)
{
    pipeline_->trimReference = reference;
    return kSuccess;
}

int OrvenixPost::set_poisson_resolution_reference(const std::vector<const BaseTriMesh*>& meshes)
{
    return attempt([&] {
        // Gathered in a local list first, so one null mesh leaves the earlier reference in place.
        // The meshes are given no placement of their own.
        Sources sources;
        for (const BaseTriMesh* mesh : meshes)
            sources.push_back(mesh_source(mesh, {}));
        pipeline_->resolutionReference = std::move(sources);
    });
}

std::uint64_t OrvenixPost::estimate_mem_request() const
{
    std::uint64_t bytes = 0;
    // The result code is dropped; bytes is assigned only on success and otherwise stays 0.
    attempt([&] { bytes = pipeline_->memoryNeeded(param); });
    return bytes;
}

int OrvenixPost::reconstructionDefaults(float pointDistance)
{
    // Written as a negated comparison so that NaN fails too. Zero passes, since it asks for the
    // resolution to be taken from mesh edges. A refused value returns before any parameter is
    // changed.
    if (!(pointDistance >= 0) || !std::isfinite(pointDistance))
        return kIllegalInput;
    param._pointDist = pointDistance;
    // The limit grows with the square of the distance: at 0.5 mm it is 100 * 0.5 * 0.5 = 25 square
    // mm, and at 0 it is 0.
    param._minSmallPartArea = kSmallPart * pointDistance * pointDistance;
    param._optStg = 1;
    merge_param._minDis = pointDistance;
    merge_param._maxDis = pointDistance;
    return kSuccess;
}

int OrvenixPost::reconstruct(Progress progress, CancelQuery cancelled)
{
    // The assignment happens after run() has returned, so a failed or cancelled run leaves the
    // output mesh untouched.
    return attempt([&] { output_ = pipeline_->run(param, {std::move(progress), std::move(cancelled)}); });
}

int OrvenixPost::prepareReconstruction(Progress progress, CancelQuery cancelled)
{
    // The intermediate result stays in the pipeline for completeReconstruction(), so both stages
    // must be called on the same engine, in this order. The output is not written here.
    return attempt([&] { pipeline_->prepare(param, {std::move(progress), std::move(cancelled)}); });
}

int OrvenixPost::completeReconstruction(Progress progress)
{
    // The empty second entry stands for the cancel query, so this stage cannot be cancelled by the
    // caller.
    return attempt([&] { output_ = pipeline_->complete(param, {std::move(progress), {}}); });
}

int OrvenixLaserPost::set_default_param(float pointDistance)
{
    return reconstructionDefaults(pointDistance);
}

int OrvenixLaserPost::run_post(Progress progress, CancelQuery cancelled)
{
    return reconstruct(std::move(progress), std::move(cancelled));
}

int OrvenixLaserPost::post_before_mesh(Progress progress, CancelQuery cancelled)
{
    return prepareReconstruction(std::move(progress), std::move(cancelled));
}

int OrvenixLaserPost::post_after_mesh(Progress progress)
{
    return completeReconstruction(std::move(progress));
}

int OrvenixSpecklePost::set_default_param(float pointDistance)
{
    return reconstructionDefaults(pointDistance);
}

int OrvenixSpecklePost::run_post(Progress progress, CancelQuery cancelled)
{
    return reconstruct(std::move(progress), std::move(cancelled));
}

int OrvenixSpecklePost::post_before_mesh(Progress progress, CancelQuery cancelled)
{
    return prepareReconstruction(std::move(progress), std::move(cancelled));
}

int OrvenixSpecklePost::post_after_mesh(Progress progress)
{
    return completeReconstruction(std::move(progress));
}

} // namespace VelmAlgorithm
