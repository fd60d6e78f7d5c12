#include "platform/reconstruction/inner/Pipeline.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/Progress.h"
#include "platform/framework/Memory.h"
#include "platform/mesh/PointDistance.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/Notices.h"
#include "platform/reconstruction/inner/Density.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/Finishing.h"
#include "platform/reconstruction/inner/LooseParts.h"
#include "platform/reconstruction/inner/Reference.h"
#include "platform/reconstruction/inner/ScannerFrames.h"
#include "platform/reconstruction/inner/SurfaceFit.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace VelmAlgorithm {

namespace {

/// The cube that `_poissonDepth` halves, in sides of the bounding box.
constexpr float kCubeMargin = 1.1F;

// A job's size is its surface in square voxels, each of which gives about three triangles.

/// A resolution that asks for more is a mistake, and no matter of memory.
constexpr double kAbsurdSize = 5e8;
/// Detail regions make the whole job finer, but only up to this size.
constexpr double kMaxSizeForDetails = 2e7;
/// Points without faces are meshed no finer than half their spacing.
constexpr double kMaxSizePerPoint = 4;

// Peaks measured with bench/reconstruction.
constexpr double kBytesPerSquareVoxel = 480;
constexpr double kBytesPerCleanedFace = 90;
constexpr double kFixedBytes = 16 << 20;
/// Keeping creases gathers the measured points, which are the points without faces and about half the faces' number
/// of vertices, with an index of them.
constexpr double kBytesPerMeasuredPoint = 48;

/// Of a frame lent for the side of the meshes, the points kept.
constexpr std::size_t kSidePoints = 8000;
/// A point that lies over a face and nearer its plane than this many voxels is measured by the face already.
constexpr float kCoveredReach = 0.5F;
/// Of the points of fused frames, those kept for the fit of creases in each cell of the fusion, on each side there: a
/// surfel a cell leaves too few near each vertex.
constexpr std::size_t kKeptPerSide = 4;

// Percentages at which the stages end.
constexpr int kSampled = 25;
constexpr int kPrepared = 45;
constexpr int kReconstructed = 70;

void require_distance(float distance)
{
    require(distance == 0 || (distance > 0 && std::isnormal(distance)), kIllegalInput);
}

/// Fails as empty data where the sources have too few points to tell.
float measured_spacing(const Sources& sources)
{
    const float spacing = estimate_spacing(sources);
    require(spacing > 0, kEmptyData);
    return spacing;
}

/// With memory overcommitted, the system would end the whole process before any allocation failed.
void require_memory(std::uint64_t bytes)
{
    unsigned long total = 0;
    unsigned long unused = 0;
    MemoryGetMacOS::getPhyMemInfo(total, unused, unused, unused);
    require(total == 0 || bytes <= total, kNotEnoughMemory);
}

BaseTriMesh placed_copy(const Source& source)
{
    require(has_valid_indices(*source.mesh), kIllegalInput);
    BaseTriMesh mesh = *source.mesh;
    mesh.repair_illegal();
    mesh.squeeze(false);
    mesh.rigid_transformation(source.placement);
    check(remove_non_manifold_verts(mesh));
    require(!mesh.faces.empty(), kEmptyData);
    return mesh;
}

Surfels surfels_of(const Sources& sources, float cellSize, const Surfels& fused = {})
{
    SurfelGrid grid(cellSize);
    grid.add(fused);
    add_sources(grid, sources);
    return grid.surfels();
}

/// Beside denser input, which decides the voxel, points that lie further apart than two voxels would each be a speck
/// and be dropped. They are then meshed by themselves into `skin`, which takes their place among the sources.
void replace_sparse_points(Sources& sources, float resolution, float voxel, BaseTriMesh& skin)
{
    Sources points;
    Sources faces;
    std::partition_copy(sources.begin(), sources.end(), std::back_inserter(faces), std::back_inserter(points),
                        std::mem_fn(&Source::hasFaces));
    Surfels surfels = surfels_of(points, resolution);
    if (surfels.empty() || Density(PointIndex(positions_of(surfels))).spacing() <= 2 * voxel)
        return;
    const int result = attempt([&] { skin = Surface(std::move(surfels), resolution).open(); });
    require(result == kSuccess || result == kEmptyData, result);
    faces.emplace_back(&skin, RigidMatrix(), &skin).endsAtPoints = false;
    sources = std::move(faces);
}

/// The faces of the meshes, in the common frame, to tell which places they cover.
class PlacedFaces {
public:
    explicit PlacedFaces(const Sources& meshes)
    {
        std::vector<Eigen::Vector3f> centres;
        for (const Source& source : meshes) {
            if (!source.hasFaces())
                continue;
            const BaseTriMesh& mesh = *source.mesh;
            for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
                if (!is_present(mesh, face, mesh.faces[face]))
                    continue;
                Eigen::Matrix3f corners;
                for (int k = 0; k < 3; ++k)
                    corners.col(k) = source.placement.apply(mesh.vCoords[mesh.faces[face][k]]);
                corners_.push_back(corners);
                centres.push_back(corners.rowwise().mean());
            }
        }
        index_.emplace(std::move(centres));
    }

    /// Whether the place lies over one of the faces, nearer its plane than `reach` mm.
    bool covers(const Eigen::Vector3f& place, float reach) const
    {
        const PointIndex::Neighbours found = index_->nearest(place, kCandidates);
        for (int i = 0; i < found.count; ++i) {
            const Eigen::Matrix3f& corners = corners_[found.indices[i]];
            const Eigen::Vector3f a = corners.col(0);
            const Eigen::Vector3f across = (corners.col(1) - a).cross(corners.col(2) - a);
            const float area = across.squaredNorm();
            if (!(area > 0) || std::abs((place - a).dot(across)) > reach * std::sqrt(area))
                continue;
            bool isInside = true;
            for (int k = 0; k < 3 && isInside; ++k) {
                const Eigen::Vector3f from = corners.col(k);
                const Eigen::Vector3f along = corners.col((k + 1) % 3) - from;
                isInside = along.cross(place - from).dot(across) >= 0;
            }
            if (isInside)
                return true;
        }
        return false;
    }

private:
    static constexpr int kCandidates = 8;

    std::vector<Eigen::Matrix3f> corners_;
    std::optional<PointIndex> index_;
};

/// A mesh made of a scan's grid holds only the points that its faces join, and leaves out some at its rims, where the
/// scan thins out. Of the frames lent for the sides of the meshes, these are the points that no face holds and that
/// lie over no face either, on the side of the meshes, and as far apart as the samples of their faces. Over a face of
/// another scan a point would only add the noise of its grazing angle.
Surfels points_left_out(const Sources& meshes, const GivenNormals& given, float voxel)
{
    if (given.empty())
        return {};
    std::vector<Eigen::Vector3f> corners;
    std::vector<Eigen::Vector3f> normals;
    for (const Source& source : meshes) {
        if (!source.hasFaces())
            continue;
        const BaseTriMesh& mesh = *source.mesh;
        std::vector<Eigen::Vector3f> around(mesh.vCoords.size(), Eigen::Vector3f::Zero());
        std::vector<int> faces(mesh.vCoords.size(), 0);
        for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
            if (!is_present(mesh, face, mesh.faces[face]))
                continue;
            const Eigen::Vector3f normal = area_normal_of(mesh, face);
            for (const int corner : mesh.faces[face]) {
                around[corner] += normal;
                ++faces[corner];
            }
        }
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (faces[i] > 0) {
                corners.push_back(source.placement.apply(mesh.vCoords[i]));
                normals.push_back(source.placement.rotate(Eigen::Vector3f(source.turned ? -around[i] : around[i])));
            }
        }
    }
    Surfels apart = given.apartFrom(PointIndex(std::move(corners)), normals);
    if (apart.empty())
        return apart;
    const PlacedFaces faces(meshes);
    std::vector<std::uint8_t> isCovered(apart.size(), 0);
    for_each_index(apart.size(), [&](int i) { isCovered[i] = faces.covers(apart[i].position, kCoveredReach * voxel); });
    Surfels kept;
    for (std::size_t i = 0; i < apart.size(); ++i) {
        if (isCovered[i] == 0) {
            kept.push_back(apart[i]);
            kept.back().scanSpacing = voxel;
        }
    }
    return kept;
}

/// A mesh without faces of which at least this share of points, spread over it, lie where points of a batch of frames
/// lent beside it do, within this share of their spacing, holds those frames' points.
constexpr std::size_t kHeldSamples = 64;
constexpr float kHeldShare = 0.5F;
constexpr float kHeldOffset = 0.1F;

/// A project without a mesh of its own comes as a mesh without faces of its frames' points, which by itself may join
/// scans of any density, and then cannot tell a row of points where a scan grazes the surface from a coarse scan. The
/// frames lent beside it show that it holds a scanner's points. `spacing` is that of the batch, 0 where none was
/// judged.
void mark_meshes_holding(Sources& meshes, const Sources& batch, float spacing)
{
    const auto isUntold = [](const Source& mesh) { return !mesh.hasFaces() && !mesh.holdsFrames; };
    if (!(spacing > 0) || std::none_of(meshes.begin(), meshes.end(), isUntold))
        return;
    std::vector<Eigen::Vector3f> placed;
    for (const Source& frame : batch) {
        if (frame.hasFaces())
            continue;
        const UsablePoints isUsable(frame);
        for (std::size_t i = 0; i < frame.cloud->vCoords.size(); ++i) {
            if (isUsable(i))
                placed.push_back(frame.placement.apply(frame.cloud->vCoords[i]));
        }
    }
    if (placed.empty())
        return;
    const PointIndex index(std::move(placed));
    const float offset = kHeldOffset * spacing;
    for (Source& mesh : meshes) {
        if (!isUntold(mesh))
            continue;
        const UsablePoints isUsable(mesh);
        const std::size_t count = mesh.cloud->vCoords.size();
        const std::size_t samples = std::min(count, kHeldSamples);
        std::size_t tried = 0;
        std::size_t held = 0;
        for (std::size_t k = 0; k < samples; ++k) {
            const std::size_t i = k * count / samples;
            if (!isUsable(i))
                continue;
            ++tried;
            if (index.nearest(mesh.placement.apply(mesh.cloud->vCoords[i]), 1, offset).count > 0)
                ++held;
        }
        if (tried > 0 && static_cast<float>(held) >= kHeldShare * static_cast<float>(tried))
            mesh.holdsFrames = true;
    }
}

/// The typical distance of the frames' points, in millimetres. Frames too small to tell it by themselves, whose
/// points lie as far apart as the parts of the object, tell it together, placed where they lie; 0 when even all of
/// their points are too few.
float spacing_of_all(const Sources& frames)
{
    const float spacing = estimate_spacing(frames);
    if (spacing > 0)
        return spacing;
    Cloud all;
    for (const Source& frame : frames) {
        const UsablePoints isUsable(frame);
        for (std::size_t i = 0; i < frame.cloud->vCoords.size(); ++i) {
            if (isUsable(i))
                all.vCoords.push_back(frame.placement.apply(frame.cloud->vCoords[i]));
        }
    }
    float together = 0;
    return estimate_point_dis_cloud(all, together) == kSuccess ? together : 0;
}

} // namespace

void Monitor::reached(int percent) const
{
    require(!cancelled || cancelled() == 0, kRunningError);
    report(progress, percent);
}

struct Pipeline::Plan {
    Sources sources; ///< Without the details.
    Sources details;
    Surfels fused;
    float resolution = 0; ///< The job's own, in millimetres.
    float voxel = 0;      ///< That of the finest detail.
    std::uint64_t bytes = 0;
};

void Pipeline::fuse(const std::vector<const Cloud*>& clouds, const std::vector<RigidMatrix>& poses, float pointDistance)
{
    check(fusionResult_);
    fusionResult_ = attempt([&] {
        require_distance(pointDistance);
        const Sources batch = frame_sources(clouds, poses);
        const auto hasPoints = [](const Source& source) { return source.cloud->vCoords.size() > 1; };
        if (std::none_of(batch.begin(), batch.end(), hasPoints))
            return;
        if (!fused_) {
            fusedSpacing_ = estimate_spacing(batch);
            const float cellSize = pointDistance > 0 ? pointDistance : fusedSpacing_;
            require(cellSize > 0, kEmptyData);
            fused_.emplace(cellSize, kKeptPerSide);
        }
        Sources judged = batch;
        const std::vector<std::vector<std::size_t>> usable = judgeFrames(judged, fusedFrames_, nullptr, true);
        fusedFrames_ += batch.size();
        add_sources(*fused_, judged, fusedSpacing_, usable);
    });
    check(fusionResult_);
}

float Pipeline::resolutionFor(const OrvenixPostParam& param, const Sources& sources, const Survey& size) const
{
    require_distance(param._pointDist);
    require(param._poissonDepth >= 0, kIllegalInput);
    if (param._poissonDepth > 0)
        return std::ldexp(kCubeMargin * size.extent, -param._poissonDepth);
    if (param._pointDist > 0)
        return param._pointDist;
    if (!resolutionReference.empty())
        return measured_spacing(resolutionReference);
    return fused_ ? fused_->cellSize() : measured_spacing(sources);
}

Pipeline::Plan Pipeline::plan(const OrvenixPostParam& param) const
{
    check(fusionResult_);
    Plan plan;
    plan.sources = meshes;
    plan.sources.insert(plan.sources.end(), frames.begin(), frames.end());
    for (const Detail& detail : details)
        plan.details.push_back(detail.source);
    if (fused_)
        plan.fused = fused_->surfels();

    Sources all = plan.sources;
    all.insert(all.end(), plan.details.begin(), plan.details.end());
    const Survey size = survey(all, plan.fused);
    require(size.area > 0, kEmptyData);
    plan.resolution = resolutionFor(param, all, size);
    require(size.area <= kAbsurdSize * plan.resolution * plan.resolution, kIllegalInput);

    plan.voxel = plan.resolution;
    const auto finest = static_cast<float>(std::sqrt(size.area / kMaxSizeForDetails));
    for (const Detail& detail : details) {
        const float distance = detail.pointDistance > 0 ? detail.pointDistance : measured_spacing({detail.source});
        plan.voxel = std::min(plan.voxel, std::max(distance, finest));
    }

    double squareVoxels = size.area / (plan.voxel * plan.voxel);
    if (size.faces == 0)
        squareVoxels = std::min(squareVoxels, kMaxSizePerPoint * static_cast<double>(size.points));
    const double measuredPoints = static_cast<double>(size.points) + static_cast<double>(size.faces) / 2 +
                                  static_cast<double>(fused_ ? fused_->keptSize() : 0) +
                                  static_cast<double>(fitPoints ? fitPoints->vCoords.size() : 0);
    plan.bytes = static_cast<std::uint64_t>(kFixedBytes + kBytesPerSquareVoxel * squareVoxels +
                                            kBytesPerMeasuredPoint * measuredPoints);
    return plan;
}

/// A single mesh that is to stay open is a surface already, and reconstructing it could only blur it.
const Source* Pipeline::loneMesh(const OrvenixPostParam& param) const
{
    const bool isAlone =
        meshes.size() == 1 && frames.empty() && details.empty() && !fused_ && fusionResult_ == kSuccess;
    return isAlone && !closes(param._meshingType) && meshes[0].hasFaces() ? &meshes[0] : nullptr;
}

std::uint64_t Pipeline::memoryNeeded(const OrvenixPostParam& param) const
{
    if (const Source* lone = loneMesh(param))
        return static_cast<std::uint64_t>(kBytesPerCleanedFace * static_cast<double>(lone->mesh->faces.size()));
    return plan(param).bytes;
}

void Pipeline::lendSight(const std::vector<const Cloud*>& clouds, const std::vector<RigidMatrix>& poses)
{
    Sources batch = frame_sources(clouds, poses);
    const FrameTest test = frames_seen_elsewhere(batch, others(), {});
    for (const std::size_t f : test.elsewhere) {
        batch[f].fromOrigin = false;
        batch[f].scanner = test.places[f];
        keepSides(batch[f], sideFrames_, kSidePoints);
        keepHeldPoints(batch[f], heldFrames_);
        notice(1, "sight frame " + std::to_string(sightLent_ + f) +
                      " is taken as not in the coordinates of its scanner: it lends no sight lines");
    }
    for (std::size_t f = 0; f < batch.size(); ++f) {
        const bool isJudged = f < test.judged.size() && test.judged[f] != 0;
        if (!isJudged && batch[f].fromOrigin && !batch[f].hasFaces() && !batch[f].cloud->vCoords.empty()) {
            keepSmallFrame(batch[f], test.spacing, sightLent_ + f, std::nullopt);
        }
    }
    mark_meshes_holding(meshes, batch, test.spacing);
    sightLent_ += batch.size();
    lentSight.add(batch);
    lentNormals.add(batch);
}

void Pipeline::lendSides(const std::vector<const Cloud*>& clouds, const std::vector<RigidMatrix>& poses)
{
    Sources batch = frame_sources(clouds, poses);
    const FrameTest test = frames_seen_elsewhere(batch, others(), {});
    std::vector<std::uint8_t> isDecided(batch.size(), 0);
    for (const std::size_t f : test.elsewhere) {
        batch[f].scanner = test.places[f];
        keepSides(batch[f], sideFrames_, kSidePoints);
        keepHeldPoints(batch[f], heldFrames_);
        isDecided[f] = 1;
        notice(1, "side frame " + std::to_string(sidesLent_ + f) +
                      " is taken as not in the coordinates of its scanner: its origin tells no side");
    }
    for (std::size_t f = 0; f < batch.size(); ++f) {
        const bool isJudged = f < test.judged.size() && test.judged[f] != 0;
        lentOrigins_.push_back({batch[f].placement.translation, test.spacing, isJudged, isDecided[f] != 0});
    }
    // The rest wait for the frames lent with them at their origin, which later batches may bring.
    const auto wait = [&](std::size_t f, bool isBehind) {
        keepSides(batch[f], waitingFrames_, kSidePoints);
        const bool isHeld = keepHeldPoints(batch[f], waitingHeld_);
        waiting_.push_back({sidesLent_ + f, isBehind, false,
                            isHeld ? std::optional<std::size_t>(waitingHeld_.size() - 1) : std::nullopt});
        isDecided[f] = 1;
        if (!lentOrigins_[sidesLent_ + f].isJudged)
            keepSmallFrame(batch[f], test.spacing, sidesLent_ + f, waiting_.size() - 1);
    };
    for (const std::size_t f : test.behind)
        wait(f, true);
    for (std::size_t f = 0; f < batch.size(); ++f) {
        if (isDecided[f] == 0 && !batch[f].hasFaces() && !batch[f].cloud->vCoords.empty())
            wait(f, false);
    }
    mark_meshes_holding(meshes, batch, test.spacing);
    lentNormals.add(batch);
    takeWaitingFrames(std::exchange(sidesLent_, sidesLent_ + batch.size()));
}

void Pipeline::takeWaitingFrames(std::size_t firstNew)
{
    const auto shares = [&](std::size_t frame, std::size_t other) {
        return (lentOrigins_[other].origin - lentOrigins_[frame].origin).norm() <= lentOrigins_[other].spacing;
    };
    // Only a frame whose origin a new frame shares can be taken now.
    std::vector<Waiting*> reached;
    for (Waiting& frame : waiting_) {
        for (std::size_t n = firstNew; n < lentOrigins_.size() && !frame.isTaken; ++n) {
            if (shares(frame.number, n)) {
                reached.push_back(&frame);
                break;
            }
        }
    }
    const auto take = [&](Waiting& frame, const char* why) {
        frame.isTaken = true;
        if (frame.held)
            heldFrames_.push_back(waitingHeld_[*frame.held]);
        notice(1, "side frame " + std::to_string(frame.number) +
                      " is taken as not in the coordinates of its scanner: " + why);
    };
    const auto isShared = [&](const Waiting& frame) {
        for (std::size_t other = 0; other < lentOrigins_.size(); ++other) {
            if (other != frame.number && shares(frame.number, other))
                return true;
        }
        return false;
    };
    const auto isOutvoted = [&](const Waiting& frame) {
        std::array<std::size_t, 2> votes{0, 0};
        for (std::size_t other = 0; other < lentOrigins_.size(); ++other) {
            if (lentOrigins_[other].isJudged && shares(frame.number, other))
                ++votes[lentOrigins_[other].isTaken ? 1 : 0];
        }
        return votes[1] > votes[0];
    };
    // Frames seen from behind first, which then count as taken.
    for (Waiting* frame : reached) {
        if (frame->isBehind && isShared(*frame)) {
            take(*frame, "its normals face away from its origin");
            lentOrigins_[frame->number].isTaken = true;
        }
    }
    for (Waiting* frame : reached) {
        if (!frame->isBehind && isOutvoted(*frame))
            take(*frame, "more of the frames that share its origin are taken so than not");
    }
}

void Pipeline::takeSmallFrames()
{
    std::vector<std::uint8_t> isPooled(small_.size(), 0);
    for (std::size_t first = 0; first < small_.size(); ++first) {
        if (isPooled[first] != 0 || small_[first].isTaken)
            continue;
        const float within = std::max(small_[first].spacing, 0.0F);
        std::vector<std::size_t> pool;
        Sources frames;
        for (std::size_t other = first; other < small_.size(); ++other) {
            const bool isWaiting = small_[other].waiting && waiting_[*small_[other].waiting].isTaken;
            if (isPooled[other] == 0 && !small_[other].isTaken && !isWaiting &&
                (small_[other].origin - small_[first].origin).norm() <= within) {
                isPooled[other] = 1;
                pool.push_back(other);
                frames.push_back(smallFrames_[other]);
            }
        }
        if (!face_both_ways_together(frames))
            continue;
        for (const std::size_t k : pool) {
            SmallFrame& frame = small_[k];
            frame.isTaken = true;
            if (frame.waiting) {
                Waiting& waiting = waiting_[*frame.waiting];
                waiting.isTaken = true;
                if (waiting.held)
                    heldFrames_.push_back(waitingHeld_[*waiting.held]);
            } else {
                sideFrames_.push_back(smallFrames_[k]);
                keepHeldPoints(smallFrames_[k], heldFrames_);
            }
            notice(1, std::string(frame.waiting ? "side" : "sight") + " frame " + std::to_string(frame.number) +
                          " is taken as not in the coordinates of its scanner: with the frames too small to judge "
                          "that share its origin, its points face the origin and away from it");
        }
    }
}

Sources Pipeline::sideFrames() const
{
    Sources sides = sideFrames_;
    for (std::size_t w = 0; w < waiting_.size(); ++w) {
        if (waiting_[w].isTaken)
            sides.push_back(waitingFrames_[w]);
    }
    return sides;
}

void Pipeline::keepSides(const Source& frame, Sources& into, std::size_t most)
{
    const Cloud& cloud = *frame.cloud;
    if (frame.hasFaces())
        return;
    const UsablePoints isUsable(frame);
    const std::size_t stride = cloud.vCoords.size() / most + 1;
    Cloud& kept = sideClouds_.emplace_back();
    for (std::size_t i = 0; i < cloud.vCoords.size(); i += stride) {
        if (isUsable(i) && (!cloud.has_normals() || std::isnormal(cloud.vNrvs[i].squaredNorm()))) {
            kept.vCoords.push_back(cloud.vCoords[i]);
            if (cloud.has_normals())
                kept.vNrvs.push_back(cloud.vNrvs[i]);
        }
    }
    kept.vNrvEnabled = cloud.has_normals();
    into.emplace_back(&kept, frame.placement).scanner = frame.scanner;
}

void Pipeline::keepSmallFrame(const Source& frame, float spacing, std::size_t number,
                              std::optional<std::size_t> waiting)
{
    const std::size_t kept = smallFrames_.size();
    keepSides(frame, smallFrames_, std::numeric_limits<std::size_t>::max());
    if (smallFrames_.size() > kept)
        small_.push_back({frame.placement.translation, spacing, number, waiting});
}

bool Pipeline::keepHeldPoints(const Source& frame, Sources& into)
{
    const auto isPoints = [](const Source& mesh) { return !mesh.hasFaces() && mesh.cloud->has_normals(); };
    if (frame.hasFaces() || !std::any_of(meshes.begin(), meshes.end(), isPoints))
        return false;
    keepSides(frame, into, std::numeric_limits<std::size_t>::max());
    return true;
}

/// Where a project has no mesh of its own, a mesh without faces holds its frames' points, with the normals that their
/// files gave or that were fitted to face their origin. Where the frames lent beside were not seen from there, those
/// points take the normals that such frames get, oriented over the whole job.
void Pipeline::orientHeldPoints()
{
    for (Source& mesh : meshes) {
        if (!mesh.hasFaces())
            mesh.oriented.reset();
    }
    if (heldFrames_.empty())
        return;
    Sources held = heldFrames_;
    std::vector<std::size_t> all(held.size());
    std::iota(all.begin(), all.end(), 0);
    const float spacing = spacing_of_all(held);
    // The frames seen from their origin face it, and so hold the side of the surface they share with the rest, which
    // alone could only guess it, as inside a bore that they see from within.
    for (const Waiting& frame : waiting_) {
        if (!frame.isTaken && !frame.isBehind && frame.held)
            held.push_back(waitingHeld_[*frame.held]);
    }
    const Surfels fused = fused_ ? fused_->surfels() : Surfels();
    orient_frames(held, all, others(), fused, spacing);
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(heldFrames_.size()), held.end());
    GivenNormals given;
    given.add(held);
    const GivenNormals::Near near = given.near([](const Eigen::Vector3f&) { return true; });
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        Source& mesh = meshes[m];
        const Cloud& cloud = *mesh.cloud;
        if (mesh.hasFaces() || !cloud.has_normals())
            continue;
        const RigidMatrix back = mesh.placement.inverse();
        auto normals = std::make_shared<std::vector<Eigen::Vector3f>>(cloud.vNrvs);
        std::atomic<bool> isHeld = false;
        for_each_index(normals->size(), [&](int i) {
            if (const std::optional<GivenNormals::Given> found = near.at(mesh.placement.apply(cloud.vCoords[i]))) {
                (*normals)[i] = back.rotate(found->normal);
                isHeld = true;
            }
        });
        if (!isHeld)
            continue;
        mesh.oriented = std::move(normals);
        notice(1, "mesh " + std::to_string(m) +
                      " holds points of frames not in the coordinates of their scanner: their normals are oriented "
                      "over the whole surface");
    }
}

Sources Pipeline::others() const
{
    Sources all = meshes;
    for (const Detail& detail : details)
        all.push_back(detail.source);
    return all;
}

/// Frames exported into one shared frame, already registered, were not seen from its origin, and their normals and
/// sight lines cannot be taken from there; software that exports them may also wind each scan's mesh to face it.
std::vector<std::vector<std::size_t>> Pipeline::judgeFrames(Sources& batch, std::size_t first, Sources* turnable,
                                                            bool listsUsable) const
{
    FrameTest test = frames_seen_elsewhere(batch, others(), {}, listsUsable);
    const bool hasMeshes = turnable && std::any_of(turnable->begin(), turnable->end(), std::mem_fn(&Source::hasFaces));
    if (test.elsewhere.empty() && !hasMeshes)
        return std::move(test.usable);
    float spacing = test.spacing;
    if (!(spacing > 0) && attempt([&] { spacing = measured_spacing(*turnable); }) != kSuccess)
        return std::move(test.usable);
    // Only now is the surface fused so far worth its copy.
    const Surfels fused = fused_ ? fused_->surfels() : Surfels();
    for (const std::size_t f : test.elsewhere) {
        batch[f].scanner = test.places[f];
        batch[f].looked = test.directions[f];
    }
    if (hasMeshes) {
        Sources seenFromOrigin;
        Sources seenElsewhere;
        for (std::size_t f = 0; f < batch.size(); ++f) {
            const bool isElsewhere = std::binary_search(test.elsewhere.begin(), test.elsewhere.end(), f);
            (isElsewhere ? seenElsewhere : seenFromOrigin).push_back(batch[f]);
        }
        const Sources sides = sideFrames();
        seenElsewhere.insert(seenElsewhere.end(), sides.begin(), sides.end());
        orient_meshes(*turnable, seenFromOrigin, fused, spacing, seenElsewhere);
        for (std::size_t m = 0; m < turnable->size(); ++m) {
            if ((*turnable)[m].turned)
                notice(1, "mesh " + std::to_string(m) + " is taken the other way round, as the surface around it is");
        }
    }
    orient_frames(batch, test.elsewhere, others(), fused, spacing);
    for (const std::size_t f : test.elsewhere)
        notice(1, "frame " + std::to_string(first + f) +
                      " is taken as not in the coordinates of its scanner: its normals are oriented over the whole "
                      "surface, and it lends no sight lines");
    return std::move(test.usable);
}

void Pipeline::prepare(const OrvenixPostParam& param, const Monitor& monitor)
{
    surface_.reset();
    regions_.reset();
    takeSmallFrames();
    judgeFrames(frames, 0, &meshes);
    orientHeldPoints();
    Plan job = plan(param);
    require_memory(job.bytes);

    BaseTriMesh skin;
    if (!job.details.empty() || std::any_of(meshes.begin(), meshes.end(), std::mem_fn(&Source::hasFaces)))
        replace_sparse_points(job.sources, job.resolution, job.voxel, skin);
    const bool isFusedAlready = fused_ && job.sources.empty() && fused_->cellSize() == job.voxel;
    leftOut_.clear();
    Surfels surfels;
    if (isFusedAlready) {
        surfels = std::move(job.fused);
    } else {
        SurfelGrid grid(job.voxel);
        grid.add(std::exchange(job.fused, {}));
        add_sources(grid, job.sources);
        // A closed job spans the rims anyway; a trimmed one keeps the surface measured over these points, which the
        // reference it goes back to lacks.
        if (param._meshingType != MeshingMode::Closed) {
            leftOut_ = points_left_out(meshes, lentNormals, job.voxel);
            grid.add(leftOut_);
        }
        surfels = grid.surfels();
    }
    if (!job.details.empty()) {
        regions_.emplace(surfels_of(job.details, job.voxel), job.voxel, job.resolution);
        surfels = regions_->replacing(surfels);
    }
    monitor.reached(kSampled);
    surface_.emplace(std::move(surfels), job.voxel);
    monitor.reached(kPrepared);
}

BaseTriMesh Pipeline::reconstruct(const OrvenixPostParam& param, const Monitor& monitor)
{
    if (!surface_)
        prepare(param, monitor);
    Surface surface = *std::exchange(surface_, std::nullopt);
    const float voxel = surface.voxel();
    const auto isMarkerHole = [&](const BaseTriMesh& mesh, const std::vector<int>& rim) {
        return markers.leftHole(mesh, rim, param._markerRadius);
    };
    const auto staysOpen = [&](const BaseTriMesh& mesh, const std::vector<int>& rim) {
        return !param._fillMarkerHole && isMarkerHole(mesh, rim);
    };
    BaseTriMesh mesh;
    if (!closes(param._meshingType)) {
        // A fusion hands its surface on to a job that meshes it again, closed as often as not: surface over data too
        // thin to count is for that job to keep or leave, and would stand in it as measured.
        mesh = std::move(surface).open(handsOnKeptPoints ? Surface::Faint::kUnmeasured
                                                         : Surface::Faint::kNearPointsMeasured);
    } else {
        const auto sight = [&] {
            SightLines lines(frames);
            lines.add(lentSight);
            return lines;
        };
        if (param._meshingType == MeshingMode::Closed) {
            mesh = std::move(surface).closed(isMarkerHole, sight);
        } else {
            const std::optional<PointIndex> unheld =
                leftOut_.empty() ? std::nullopt : std::optional<PointIndex>(positions_of(leftOut_));
            mesh = std::move(surface).trimmed(index_of_reference(trimReference, meshes, voxel),
                                              regions_ ? &regions_->index() : nullptr, unheld ? &*unheld : nullptr,
                                              isMarkerHole, staysOpen, sight);
        }
    }
    if (regions_)
        std::exchange(regions_, std::nullopt)->thinElsewhere(mesh, voxel);
    fittedVoxel_ = voxel;
    return mesh;
}

/// The distance field rounds off creases, which the points themselves keep. Fused frames left their surfels, which
/// are averages already, and a sample of their points.
void Pipeline::fitToPoints(BaseTriMesh& mesh) const
{
    Surfels kept = fused_ && !handsOnKeptPoints ? fused_->kept() : Surfels();
    if (fitPoints) {
        const CloudWithWeight& points = *fitPoints;
        const std::size_t first = kept.size();
        kept.resize(first + std::min(points.vCoords.size(), points.vNrvs.size()));
        for_each_index(kept.size() - first, [&](int i) {
            const Eigen::Vector3f normal = points.vNrvs[i].normalized();
            const float weight = points.weight(i);
            const bool isSound =
                points.vCoords[i].allFinite() && normal.allFinite() && normal.squaredNorm() > 0.5F && weight > 0;
            kept[first + i] = {points.vCoords[i], normal, isSound ? weight : 0};
        });
        kept.erase(std::remove_if(kept.begin() + static_cast<std::ptrdiff_t>(first), kept.end(),
                                  [](const Surfel& point) { return !(point.weight > 0); }),
                   kept.end());
    }
    fit_to_points(mesh, measuredSources(), fittedVoxel_, &lentNormals, kept);
}

CloudWithWeight Pipeline::keptPoints() const
{
    CloudWithWeight points;
    if (!fused_)
        return points;
    const Surfels kept = fused_->kept();
    points.vCoords.resize(kept.size());
    points.vNrvs.resize(kept.size());
    points.vWeights.resize(kept.size());
    for_each_index(kept.size(), [&](int i) {
        points.vCoords[i] = kept[i].position;
        points.vNrvs[i] = kept[i].normal;
        points.vWeights[i] = kept[i].weight;
    });
    points.vNrvEnabled = true;
    return points;
}

/// Only measured places are scanned surface; the field also makes surface between them.
void Pipeline::keepMeasuredParts(BaseTriMesh& mesh) const
{
    Surfels measured = fused_ ? fused_->surfels() : Surfels();
    measured.insert(measured.end(), leftOut_.begin(), leftOut_.end());
    remove_unmeasured_parts(mesh, measuredSources(), measured, fittedVoxel_);
}

Sources Pipeline::measuredSources() const
{
    Sources all = meshes;
    all.insert(all.end(), frames.begin(), frames.end());
    for (const Detail& detail : details)
        all.push_back(detail.source);
    return all;
}

BaseTriMesh Pipeline::run(const OrvenixPostParam& param, const Monitor& monitor)
{
    surface_.reset();
    return complete(param, monitor);
}

BaseTriMesh Pipeline::complete(const OrvenixPostParam& param, const Monitor& monitor)
{
    const Source* lone = loneMesh(param);
    BaseTriMesh mesh = lone ? placed_copy(*lone) : reconstruct(param, monitor);
    if (!lone) {
        fitToPoints(mesh);
        keepMeasuredParts(mesh);
    }
    monitor.reached(kReconstructed);
    finish_mesh(mesh, param, markers, [&](float share) {
        monitor.reached(kReconstructed + static_cast<int>(share * (100 - kReconstructed)));
    });
    monitor.reached(100);
    return mesh;
}

} // namespace VelmAlgorithm
