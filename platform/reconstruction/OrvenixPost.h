#pragma once

// The meshing engine: placed meshes, points and frames in, one finished surface out. docs/platform.md describes the
// method and says which parameters act.
//
// Appending only records a pointer. Parameters may arrive later, and the caller may still change what it appended:
// inputs are read when the engine runs, must live until then, and are never changed. The exception is
// append_and_process_input_cloud(), which is done with its frames when it returns.
//
// Every call returns 0, or 2 (illegal input, or a resolution that is absurd for the model's size), 3 (cancelled, or an
// internal error), 7 (not enough memory) or 13 (no input, or too little to make a surface of). The output mesh is
// written by a successful run only. An engine is used by one thread at a time.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Markers.h"
#include "platform/data/MeshingParams.h"
#include "platform/reconstruction/MultiFusionParam.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace VelmAlgorithm {

class Pipeline;

/// The inputs and the settings of one job. Its own runs do nothing and return 2; the variants below do the work.
class OrvenixPost {
public:
    /// Is told 0 to 100, rising, on the calling thread; its answer is not used. May be empty.
    using Progress = std::function<int(int)>;
    /// Is asked between the stages; an answer other than 0 ends the run. May be empty.
    using CancelQuery = std::function<unsigned int()>;

    OrvenixPostParam param;
    TriMeshMergeParam merge_param; ///< Carried: overlaps are merged by reconstructing the surface, not by stitching.
    MultiFusionParam fusion_param;
    int tuning = 0; ///< Carried.

    explicit OrvenixPost(BaseTriMesh& output);
    OrvenixPost(const OrvenixPost&) = delete;
    OrvenixPost& operator=(const OrvenixPost&) = delete;
    virtual ~OrvenixPost();

    /// Derives the parameters that depend on the point distance (mm). The others and the inputs stay.
    virtual int set_default_param(float pointDistance);

    /// The whole job.
    virtual int run_post(Progress progress, CancelQuery cancelled);

    /// The job in two stages. The first reads the inputs at the resolution that is set by then; the second reads
    /// `_meshingType` and the clean-up parameters, and writes the output.
    virtual int post_before_mesh(Progress progress, CancelQuery cancelled);
    virtual int post_after_mesh(Progress progress);

    /// What `kind` says of a mesh: a surface fused from frames already reaches beyond its points, where a scan's own
    /// triangulation, of any other kind, ends at its outermost points and is continued a little beyond its rims.
    static constexpr int kFusedSurface = 0;

    /// A mesh, or points without faces, and what takes it to the common frame.
    int append_input_mesh(const BaseTriMesh* mesh, int kind, const RigidMatrix& placement);

    /// The same with the mesh's markers, in its own coordinates. The three lists must have one length.
    int append_input_mesh_with_marker(const BaseTriMesh* mesh, const std::vector<Eigen::Vector3f>& centres,
                                      const std::vector<Eigen::Vector3f>& normals, const std::vector<float>& radii,
                                      int kind, const RigidMatrix& placement);

    /// A finer mesh that replaces the other inputs where it covers them, and keeps its own point distance (mm). Its
    /// markers are in its own coordinates.
    int append_input_mesh_detail_region(const BaseTriMesh* mesh, const std::vector<RefPtsData>& markers,
                                        float pointDistance, const RigidMatrix& placement);

    /// Markers in the common frame.
    int add_markers(const std::vector<RefPtsData>& markers);

    /// Replaces the frames of an earlier call. A frame is in the coordinates of its scanner, may lack normals, and is
    /// weighted if it is a CloudWithWeight; null entries are skipped. The markers, in the common frame, are added.
    /// `kind` is carried.
    int set_input_cloud(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses,
                        const std::vector<RefPtsData>& markers, int kind);

    /// Frames, as `set_input_cloud` takes them, whose points are in the meshes already: they add no surface, but
    /// closing builds nothing between a scanner and its points. Like the frames of append_and_process_input_cloud(),
    /// they are done with when this returns: only the ranges of their points over their directions are kept. Where the
    /// meshes appended before hold points without faces, as a project without a mesh of its own does, the points of
    /// frames not in the coordinates of their scanner are kept as well: those that the meshes hold take the normals
    /// that such frames get. So it is for add_side_frames().
    int add_sight_frames(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses);

    /// Frames, as add_sight_frames() takes them, for a job that casts no sight lines: the normals that they give for
    /// the points of the meshes are kept, and of those not in the coordinates of their scanner, a few of their own
    /// normals besides, which tell the side of the meshes where nothing else does. An open job also meshes the points
    /// with normals that no face of the meshes holds or lies under, of each frame whose points the meshes mostly hold,
    /// as a mesh of a scan's grid leaves out some at its rims.
    int add_side_frames(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses);

    /// Points measured in the common frame, with unit normals and weights, that only the fit of creases heeds, as
    /// those that a fusion kept of its frames for the surface that it fused of them, whose vertices are averages. They
    /// are borrowed until the run ends. Null stands for none.
    int add_fit_points(const CloudWithWeight* points);

    /// Fuses the frames at once, at the `_pointDist` of the first call, so memory follows the surface and not the
    /// number of frames. A failure fails the run as well, since frames would be missing from its result.
    int append_and_process_input_cloud(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses);

    /// The points, in the common frame, that MeshingMode::Trimmed trims back to. Null or empty stands for the input.
    int set_poisson_unwatertight_reference(const Cloud* reference);

    /// The meshes whose edges give the resolution when `_pointDist` is 0. Empty stands for the input.
    int set_poisson_resolution_reference(const std::vector<const BaseTriMesh*>& meshes);

    /// The bytes that a run of the input given so far needs at its peak, on top of the input. 0 when it cannot run.
    std::uint64_t estimate_mem_request() const;

protected:
    // The reconstruction that both scanners' variants run, behind their four operations.
    int reconstructionDefaults(float pointDistance);
    int reconstruct(Progress progress, CancelQuery cancelled);
    int prepareReconstruction(Progress progress, CancelQuery cancelled);
    int completeReconstruction(Progress progress);

    BaseTriMesh& output_;
    std::unique_ptr<Pipeline> pipeline_;
};

class OrvenixLaserPost : public OrvenixPost {
public:
    using OrvenixPost::OrvenixPost;

    int set_default_param(float pointDistance) override;
    int run_post(Progress progress, CancelQuery cancelled) override;
    int post_before_mesh(Progress progress, CancelQuery cancelled) override;
    int post_after_mesh(Progress progress) override;
};

/// One reconstruction serves both kinds of scanner.
class OrvenixSpecklePost : public OrvenixPost {
public:
    using OrvenixPost::OrvenixPost;

    int set_default_param(float pointDistance) override;
    int run_post(Progress progress, CancelQuery cancelled) override;
    int post_before_mesh(Progress progress, CancelQuery cancelled) override;
    int post_after_mesh(Progress progress) override;
};

} // namespace VelmAlgorithm
