#pragma once

#include "platform/data/MeshingParams.h"
#include "platform/reconstruction/inner/DetailRegions.h"
#include "platform/reconstruction/inner/GivenNormals.h"
#include "platform/reconstruction/inner/MarkerSet.h"
#include "platform/reconstruction/inner/SightLines.h"
#include "platform/reconstruction/inner/Sources.h"
#include "platform/reconstruction/inner/Surface.h"

#include <deque>
#include <optional>

namespace VelmAlgorithm {

/// Tells a caller how far a run is, and ends the run when the caller wants that. Either function may be empty.
struct Monitor {
    std::function<int(int)> progress;
    std::function<unsigned int()> cancelled;

    void reached(int percent) const;
};

/// The one road from inputs to a finished mesh, behind every entry point of the engine. Failures are thrown; see
/// Failure.h.
class Pipeline {
public:
    struct Detail {
        Source source;
        float pointDistance; ///< Millimetres; estimated when it is not positive.
    };

    // The job's inputs. What they point to is borrowed, and first read by the operations below.
    Sources meshes;
    Sources frames;
    std::vector<Detail> details;
    MarkerSet markers;
    const Cloud* trimReference = nullptr;
    Sources resolutionReference;
    /// Of frames that add no points, the space that their scanners saw through.
    SightLines lentSight;
    /// Of the same frames, the normals that they give for points that the meshes hold.
    GivenNormals lentNormals;
    /// Points with unit normals, in the common frame, that the fit of creases heeds besides those of the sources: those
    /// that a fusion kept of its frames, for the surface that it fused of them. May be null.
    const CloudWithWeight* fitPoints = nullptr;
    /// Whether the points kept of the frames fused here are for a job that takes the surface on, which keptPoints()
    /// hands them to, and not for this job's own fit of creases.
    bool handsOnKeptPoints = false;

    /// Frames whose points are in the meshes already: only the space that their scanners saw through is kept, of those
    /// seen from their origin, and the normals that they give.
    void lendSight(const std::vector<const Cloud*>& clouds, const std::vector<RigidMatrix>& poses);

    /// Frames whose points are in the meshes already: the normals that they give are kept, and of those not in the
    /// coordinates of their scanner, a few of their points besides, with their own normals and where their scanners
    /// stood where known, to tell the side of the meshes that they lie on where nothing else does. Those of their
    /// points that no face holds or lies under, an open job meshes too.
    void lendSides(const std::vector<const Cloud*>& clouds, const std::vector<RigidMatrix>& poses);

    /// Takes frames in at once. The first points fix the cell size: `pointDistance`, or their own spacing if that is 0.
    /// After a failure the other operations fail alike.
    void fuse(const std::vector<const Cloud*>& clouds, const std::vector<RigidMatrix>& poses, float pointDistance);

    /// Of the frames fused, a few points in each cell and side, with their normals and weights.
    CloudWithWeight keptPoints() const;

    /// The bytes that run() needs at its peak.
    std::uint64_t memoryNeeded(const OrvenixPostParam& param) const;

    /// Makes the finished mesh.
    BaseTriMesh run(const OrvenixPostParam& param, const Monitor& monitor);

    /// The same in two stages. The first reads the inputs into a distance field; the second does so too if need be.
    void prepare(const OrvenixPostParam& param, const Monitor& monitor);
    BaseTriMesh complete(const OrvenixPostParam& param, const Monitor& monitor);

private:
    struct Plan;

    Plan plan(const OrvenixPostParam& param) const;
    float resolutionFor(const OrvenixPostParam& param, const Sources& sources, const Survey& size) const;
    const Source* loneMesh(const OrvenixPostParam& param) const;
    BaseTriMesh reconstruct(const OrvenixPostParam& param, const Monitor& monitor);
    void fitToPoints(BaseTriMesh& mesh) const;
    void keepMeasuredParts(BaseTriMesh& mesh) const;
    Sources measuredSources() const;
    Sources others() const;
    /// Finds the frames not seen from their origin and orients them, and the meshes of `turnable` if given; `first`
    /// numbers the first frame in the notices. Returns, if `listsUsable`, the usable points of each frame that it
    /// judged, in order.
    std::vector<std::vector<std::size_t>> judgeFrames(Sources& batch, std::size_t first, Sources* turnable = nullptr,
                                                      bool listsUsable = false) const;

    /// Keeps at most about `most` points of the frame, with its own normals where it has them, and its scanner's place
    /// where known, in a frame over them added to `into`.
    void keepSides(const Source& frame, Sources& into, std::size_t most);
    /// Keeps all the points of a frame lent in `into`, where the meshes hold points without faces, which may be the
    /// frame's own; returns whether it did.
    bool keepHeldPoints(const Source& frame, Sources& into);
    /// Keeps a frame too small to judge whole for takeSmallFrames(), with what it needs to know of it, so that the
    /// two stay in step.
    void keepSmallFrame(const Source& frame, float spacing, std::size_t number, std::optional<std::size_t> waiting);
    void orientHeldPoints();
    /// The frames that lendSides() keeps: those taken as seen from elsewhere, and those that waited for the frames lent
    /// at their origin and were taken by them.
    Sources sideFrames() const;
    /// A frame lent for sides that its batch did not take waits for the frames lent at its origin, whose scanners stood
    /// together: one seen from behind is taken once another shares its origin, any other once more of those that share
    /// it and could be judged are taken than not. Each is taken once, and stays so. `firstNew` numbers the first frame
    /// of the last batch.
    void takeWaitingFrames(std::size_t firstNew);

    /// Frames lent that no batch took and that are too small to judge by themselves are judged at last together with
    /// the others at their origin, from whichever batch, and taken with them where their points together show that no
    /// scanner stood there. Frames in their scanners' coordinates each have an origin of their own.
    void takeSmallFrames();

    /// What lendSides() keeps, in the frames' own coordinates, and the frames over it.
    std::deque<Cloud> sideClouds_;
    Sources sideFrames_;
    /// The frames taken as not seen from their origin, kept whole for orientHeldPoints().
    Sources heldFrames_;
    Sources waitingFrames_;
    Sources waitingHeld_; ///< The frames of waitingFrames_ kept whole, where keepHeldPoints() keeps them.
    /// Of each frame in waitingFrames_, its number among the frames lent for sides, whether it was seen from behind,
    /// whether the frames that share its origin take it as seen from elsewhere, and where waitingHeld_ holds it.
    struct Waiting {
        std::size_t number;
        bool isBehind;
        bool isTaken;
        std::optional<std::size_t> held;
    };
    std::vector<Waiting> waiting_;
    std::size_t sidesLent_ = 0; ///< Frames lent for sides so far, which number them in the log.
    std::size_t sightLent_ = 0; ///< Frames lent for sight so far, likewise.
    /// Of each frame lent for sides, by its number: its origin in the common frame, the spacing of its batch, within
    /// which origins are one, whether it could be judged, and whether it is taken as seen from elsewhere, by itself or
    /// by its batch, or as seen from behind.
    struct LentOrigin {
        Eigen::Vector3d origin;
        float spacing;
        bool isJudged;
        bool isTaken;
    };
    std::vector<LentOrigin> lentOrigins_;
    /// Of each frame kept for takeSmallFrames(), whole, in its own coordinates: its origin in the common frame, the
    /// spacing of its batch, its number among the frames lent for sight or for sides, and where it waits among
    /// waiting_ if it was lent for sides.
    Sources smallFrames_;
    struct SmallFrame {
        Eigen::Vector3d origin;
        float spacing;
        std::size_t number;
        std::optional<std::size_t> waiting;
        bool isTaken = false;
    };
    std::vector<SmallFrame> small_;
    std::optional<SurfelGrid> fused_;
    /// Millimetres between the points of the fused frames, which come from one scanner; 0 where they are too few to
    /// tell.
    float fusedSpacing_ = 0;
    int fusionResult_ = 0;
    /// Points of the lent frames that no mesh holds, meshed with them in an open job.
    Surfels leftOut_;
    std::optional<Surface> surface_;
    std::optional<DetailRegions> regions_;
    float fittedVoxel_ = 0; ///< Of the last reconstruction.
    std::size_t fusedFrames_ = 0;
};

} // namespace VelmAlgorithm
