#pragma once

#include "Generate/Infrared/FrameQueue.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/reconstruction/OrvenixPost.h"

#include <QSharedPointer>

#include <deque>

namespace VelmPostProcess {

class PostProcessDat;

/// What the paths return, besides a JobResult, without a project manager. Hosts know it by the number of a refusal.
inline constexpr int kJobWithoutProjects = 88;

/// Stores an engine's result, unless it is 0, as the last error in the form that hosts know from the closed paths:
/// 0x0A000000 | (result << 1). Returns a JobResult.
int closedJobResultOf(int engineResult);

/// One run of the engine over the projects of a data object: the steps of which every infrared path is made. It owns
/// the engine and all that the engine borrows. Steps that return an int return a JobResult, unless they say otherwise.
class MeshingRun {
public:
    using Engine = QSharedPointer<VelmAlgorithm::OrvenixPost>;
    using Markers = std::vector<VelmAlgorithm::RefPtsData>;

    /// All three are borrowed; `textures` gets what the frames have for texturing, and the engine writes into
    /// `output`, which becomes the committed mesh when the run succeeds.
    MeshingRun(PostProcessDat& dat, TextureFrames& textures, VelmAlgorithm::BaseTriMesh& output);

    /// Empties the output and makes the engine, with `createEngine` if that is given; such an engine is to write into
    /// the output too. Without a project manager, or with fewer placements than projects, it changes nothing. No other
    /// step may follow a failure.
    int start(const std::function<Engine()>& createEngine = {});

    const Engine& engine() const { return engine_; }
    VelmProjectsManager* manager() const { return manager_; }
    bool isMultiProject() const;
    bool hasMeshes() const { return !projectsWithMesh().empty(); }

    /// Whether the result is to be textured. It begins as whether every project mesh has vertex colours.
    bool textured;

    /// Logs "run post begin" with what the run is about, over that many projects.
    void logRunBegin(bool withMultiProject, qsizetype projects) const;

    // The project meshes

    std::vector<std::size_t> projectsWithMesh() const;

    /// These return the engine's result. The mesh goes without what is flagged as deleted.
    int appendMesh(std::size_t project);
    int appendMeshWithMarkers(std::size_t project);
    void appendMeshes();

    /// Logs the result of appending a mesh, unless it is 0.
    void logAppendFailure(int engineResult) const;

    /// The points of all project meshes in the common frame. Returns the algorithm's result.
    int joinMeshes(VelmAlgorithm::Cloud& joined) const;

    /// Makes those points what a semi-watertight mesh is trimmed back to. A failure ends nothing.
    enum class FailureGoesTo { Log, LastError };
    void setTrimReference(FailureGoesTo report);

    /// Lets the project meshes give the resolution. A failure only sets the last error.
    void setResolutionReference();

    // The parameters

    void handOver(const VelmAlgorithm::OrvenixPostParam& post, const VelmAlgorithm::TriMeshMergeParam& merge);

    /// The same on top of the engine's defaults for the solution's point distance.
    void handOverForClosing(const VelmAlgorithm::OrvenixPostParam& post, const VelmAlgorithm::TriMeshMergeParam& merge);

    // The frames

    /// The projects under their identifiers.
    FrameSource frames(FrameKind kind, FrameContent content) const;

    /// Keeps the frame's photograph and pose and, for a textured run, its view.
    void keepTexture(const IrFrame& frame) { keepForTexture(frame, textured, textures_); }

    /// Cleans the frame's cloud and holds it, with its pose in the common frame, for one of the next two steps.
    /// Returns the points that are left.
    std::size_t collect(const IrFrame& frame);

    /// Fuses the clouds held, and lets go of them.
    void fuseCollected();

    /// Makes the clouds held, and the usable markers, input of the run, and logs that.
    void inputCollectedWithMarkers();

    /// Reads all projects on this thread when there are several or they are textured. The clouds of several become
    /// input of the run, with `multiProjectType` as `_meshingType`.
    int inputWholeProjects(FrameContent content, VelmAlgorithm::MeshingMode multiProjectType);

    /// Reads and fuses one project after the other on this thread.
    int fuseWholeProjects();

    // The run

    /// add_markers(), logged at level 2.
    void addMarkersAfterFrames(const std::function<Markers()>& markers);

    /// run_post() between its two lines of the log. `begun` and `ended`, where given, are called inside them.
    int runOpen(const VelmAlgorithm::OrvenixPost::Progress& progress, const std::function<void()>& begun = {},
                const std::function<void()>& ended = {});

    /// run_post() without progress; only a success is logged.
    int runQuietly();

    /// Makes the output the committed mesh when `jobResult` is kJobDone. Returns `jobResult`.
    int commitIfDone(int jobResult);
    const VelmAlgorithm::BaseTriMesh& output() const { return output_; }

private:
    const VelmAlgorithm::BaseTriMesh& compactMesh(std::size_t project);
    std::vector<const VelmAlgorithm::Cloud*> collected() const;

    PostProcessDat& dat_;
    TextureFrames& textures_;
    VelmAlgorithm::BaseTriMesh& output_;
    VelmProjectsManager* const manager_;

    std::deque<VelmAlgorithm::BaseTriMesh> compacted_;
    VelmAlgorithm::Cloud trimReference_;
    std::vector<std::shared_ptr<VelmAlgorithm::Cloud>> clouds_;
    std::vector<VelmAlgorithm::RigidMatrix> poses_;
    Engine engine_;
};

} // namespace VelmPostProcess
