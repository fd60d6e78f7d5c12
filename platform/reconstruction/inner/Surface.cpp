#include "platform/reconstruction/inner/Surface.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/Fairing.h"
#include "platform/reconstruction/inner/Closing.h"
#include "platform/reconstruction/inner/Density.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/Flaps.h"
#include "platform/reconstruction/inner/MarchingCubes.h"
#include "platform/reconstruction/inner/Patches.h"
#include "platform/reconstruction/inner/Reference.h"
#include "platform/reconstruction/inner/Relaxation.h"
#include "platform/reconstruction/inner/Splatting.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace VelmAlgorithm {

namespace {

/// In square voxels. A loose part with less data is noise at this resolution.
constexpr double kSpeckArea = 40;

/// A hole with a longer rim is no longer a flaw in the surface around it, and keeps the lid that closing gave it.
constexpr std::size_t kPlainHoleRim = 400;

constexpr int kColorNeighbours = 4;

/// Points that lie further apart than this share of their extent are too few to make a surface: each one's neighbours
/// lie across the object, and the surface between them would be made up, far from every one.
constexpr float kLeastPitchesAcross = 0.2F;

/// A point stands for the surface about half the way to its neighbours; the surface of an open mesh goes on no further
/// than this many usual spacings of its points from a point, or than this many voxels, the field's own reach. Beyond it
/// the distances come only from the planes of points further off, which a curved surface has left.
constexpr float kOpenReach = 2;
/// How many of the nearest surfels a vertex is looked for in the reach of, before all those near enough to reach it.
constexpr int kReachCandidates = 8;
/// Where a scan grazes the surface, and beyond its outermost points, its points cover too little of the field's surface
/// for it to count as measured, however near them it lies, and an open mesh would end short of what they saw. Within
/// this many usual spacings of a point, or voxels, an open or trimmed mesh takes that surface as measured.
constexpr float kFaintReach = 1.25F;

/// A loose part smaller than a speck stays in an open or trimmed mesh where at least this many surfels lie on it: over
/// its faces, within this many voxels of them, and facing within about 25 degrees of them. Those carry this share of
/// the weight of all the surfels beside it or in front of it or behind it, out to a voxel across and this many voxels
/// along its normal: a second layer a voxel or two off the surface has the surfels of that surface there, and a sliver
/// left beside the surface has them beside it rather than over it.
constexpr int kIslandSurfels = 2;
constexpr float kIslandOffset = 0.25F;
constexpr float kIslandFacing = 0.9F;
constexpr float kIslandShare = 0.75F;
constexpr float kLayerReach = 4;

using Doomed = std::vector<std::uint8_t>;

void doom(const Patch& patch, Doomed& doomed)
{
    for (const int face : patch.faces)
        doomed[face] = 1;
}

/// Closing spans a hole like a soap film. In plain holes the hole filler does better: it continues the surface. Not
/// along a bore, whose wall closing has continued already, and which the filler would span with a lid.
void mark_for_refill(BaseTriMesh& mesh, const Patch& patch, const std::vector<Bore>& bores, float voxel, Doomed& doomed,
                     bool isUnderMarker)
{
    const auto isDoomed = [&](int face) { return doomed[face] != 0; };
    if (!patch.isDisc || !patch.isMinor || std::any_of(patch.faces.begin(), patch.faces.end(), isDoomed))
        return;
    const auto isOnWall = [&](int face) { return is_beside_wall(bores, centre_of(mesh, face), voxel); };
    if (std::any_of(patch.faces.begin(), patch.faces.end(), isOnWall))
        return;
    doom(patch, doomed);
    for (const int vertex : patch.rim)
        mesh.vFlags[vertex] |= isUnderMarker ? kRefillFlag | kUnderMarkerFlag : kRefillFlag;
}

/// A patch that closing made spans its gap as a soap film would, and meets the measured surface at a kink along its
/// rim: across the mouth of a pocket, or round the waist of a body, it cuts in from where the surface seen around it
/// leads. Where the hole filler does not take the patch, as round an island of data or along a bore, its vertices go
/// where it bends least, with the measured surface around held, so that it leaves each rim as that surface does, as a
/// filled hole does (Botsch and Kobbelt 2004). A patch with a longer rim than a plain hole's keeps the lid that closing
/// gave it, and so do the end of a part that no scanner saw, which stays spanned flat, and a patch that is another side
/// of its part rather than a gap in it. The vertices of a continued wall stay on it.
void bend_to_rims(BaseTriMesh& mesh, const Patch& patch, const VertexStars& stars)
{
    if (!patch.isMinor || patch.rim.size() > kPlainHoleRim)
        return;
    // The measured faces around each rim vertex give the surface that leads into the gap there.
    std::unordered_map<int, Eigen::Vector3f> leading;
    std::vector<int> faces = patch.faces;
    for (const int vertex : patch.rim) {
        Eigen::Vector3f& normal = leading.try_emplace(vertex, Eigen::Vector3f::Zero()).first->second;
        for (const int halfedge : stars[vertex]) {
            const int face = face_of(halfedge);
            if (is_measured(mesh, mesh.faces[face])) {
                normal += area_normal_of(mesh, face);
                faces.push_back(face);
            }
        }
    }
    if (ends_a_part(mesh, patch.rim, [&](int vertex) { return leading.at(vertex); }))
        return;
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    // The rim first, where the bending counts; then the other vertices held; then those that move.
    std::unordered_map<int, int> local;
    std::vector<int> order;
    const auto place = [&](int vertex) {
        if (local.emplace(vertex, static_cast<int>(order.size())).second)
            order.push_back(vertex);
    };
    for (const int vertex : patch.rim)
        place(vertex);
    const auto rimCount = static_cast<int>(order.size());
    const auto isFree = [&](int vertex) {
        return (mesh.vFlags[vertex] & (kUnmeasuredFlag | kContinuedWallFlag)) == kUnmeasuredFlag;
    };
    for (const int face : faces) {
        for (const int corner : mesh.faces[face]) {
            if (!isFree(corner))
                place(corner);
        }
    }
    const auto heldCount = static_cast<int>(order.size());
    for (const int face : patch.faces) {
        for (const int corner : mesh.faces[face])
            place(corner);
    }
    std::vector<Eigen::Vector3d> points(order.size());
    std::transform(order.begin(), order.end(), points.begin(),
                   [&](int vertex) { return mesh.vCoords[vertex].cast<double>(); });
    FaceList patchFaces(faces.size());
    std::transform(faces.begin(), faces.end(), patchFaces.begin(), [&](int face) {
        const BaseTriFace& corners = mesh.faces[face];
        return BaseTriFace(local.at(corners[0]), local.at(corners[1]), local.at(corners[2]));
    });
    fair_surface(points, patchFaces, heldCount, rimCount);
    for (std::size_t i = heldCount; i < order.size(); ++i)
        mesh.vCoords[order[i]] = points[i].cast<float>();
}

/// Bends the patches that no face of is doomed, and so keep the surface that closing gave them.
void bend_kept_patches(BaseTriMesh& mesh, const std::vector<Patch>& patches, const Doomed& doomed)
{
    const VertexStars stars(mesh.faces, mesh.vCoords.size());
    const auto isDoomed = [&](int face) { return doomed[face] != 0; };
    for (const Patch& patch : patches) {
        if (std::none_of(patch.faces.begin(), patch.faces.end(), isDoomed))
            bend_to_rims(mesh, patch, stars);
    }
}

} // namespace

Surface::Surface(Surfels surfels, float resolution)
    : surfels_(std::move(surfels)), index_(positions_of(surfels_)),
      field_(fieldOf(surfels_, index_, resolution, spacings_)),
      widestSpacing_(*std::max_element(spacings_.begin(), spacings_.end()))
{
}

DistanceField Surface::fieldOf(const Surfels& surfels, const PointIndex& index, float resolution,
                               std::vector<float>& spacings)
{
    std::vector<float> scanSpacings(surfels.size());
    std::transform(surfels.begin(), surfels.end(), scanSpacings.begin(),
                   [](const Surfel& surfel) { return surfel.scanSpacing; });
    const Density density(index, scanSpacings);
    require(density.spacing() > 0, kEmptyData);
    const float densest = density.denseSpacing() > 0 ? density.denseSpacing() : density.spacing();
    const float voxel = std::max(resolution, densest / 2);
    BoundingBox box;
    for (const Eigen::Vector3f& point : index.points())
        box.extend(point);
    require(box.size().maxCoeff() < 2 * kLatticeReach * voxel, kIllegalInput);
    require(density.spacing() < kLeastPitchesAcross * box.size().maxCoeff(), kEmptyData);
    spacings.resize(surfels.size());
    for_each_index(spacings.size(), [&](int i) { spacings[i] = density.usualSpacing(i); });
    return splat_distances(surfels, index, density, voxel);
}

BaseTriMesh Surface::open(Faint faint) &&
{
    BaseTriMesh mesh = measuredFaces(faint);
    relax_vertices(mesh);
    trim_flaps(mesh, kSpeckArea * voxel() * voxel());
    removeBeyondReach(mesh, faint);
    return finished(std::move(mesh));
}

BaseTriMesh Surface::closed(const RimTest& isMarkerHole, const Sight& sight) &&
{
    BaseTriMesh mesh = withGapsClosed(sight);
    Doomed doomed(mesh.faces.size(), 0);
    const std::vector<Patch> patches = find_patches(mesh);
    for (const Patch& patch : patches) {
        const bool isUnderMarker = isMarkerHole(mesh, patch.rim);
        if (patch.rim.size() <= kPlainHoleRim || isUnderMarker)
            mark_for_refill(mesh, patch, bores_, voxel(), doomed, isUnderMarker);
    }
    bend_kept_patches(mesh, patches, doomed);
    delete_and_refill(mesh, doomed, kSpeckArea * voxel() * voxel());
    require(is_watertight(mesh), kRunningError);
    remove_cavities(mesh);
    return finished(std::move(mesh));
}

BaseTriMesh Surface::trimmed(const std::optional<PointIndex>& reference, const PointIndex* details,
                             const PointIndex* unheld, const RimTest& isMarkerHole, const RimTest& staysOpen,
                             const Sight& sight) &&
{
    BaseTriMesh mesh = withGapsClosed(sight, Faint::kNearPointsMeasured);
    const PointIndex& kept = reference ? *reference : index_;
    Doomed awayFromReference = faces_away_from(kept, details, nullptr, mesh, voxel());
    // The points that the reference lacks keep only the surface measured over them, and no gap closed beside them.
    Doomed doomed = unheld ? faces_away_from(kept, details, unheld, mesh, voxel()) : awayFromReference;
    // Without a reference the points stand for themselves, and where they lie sparse, as where a scan grazes the
    // object, the surface counted as measured runs on past what they reach, as it would in an open mesh.
    if (!reference) {
        const Doomed beyond = measuredFacesBeyondReach(mesh);
        for_each_index(beyond.size(), [&](int face) {
            awayFromReference[face] |= beyond[face];
            doomed[face] |= beyond[face];
        });
    }
    const auto isAway = [&](int face) { return awayFromReference[face] != 0; };
    const std::vector<Patch> patches = find_patches(mesh);
    for (const Patch& patch : patches) {
        if (!patch.isMinor || std::any_of(patch.faces.begin(), patch.faces.end(), isAway) || staysOpen(mesh, patch.rim))
            doom(patch, doomed);
        else if (patch.rim.size() <= kPlainHoleRim)
            mark_for_refill(mesh, patch, bores_, voxel(), doomed, isMarkerHole(mesh, patch.rim));
    }
    bend_kept_patches(mesh, patches, doomed);
    delete_and_refill(mesh, doomed, kSpeckArea * voxel() * voxel(), seenIslands());
    return finished(std::move(mesh));
}

BaseTriMesh Surface::measuredFaces(Faint faint) const
{
    BaseTriMesh mesh = extract_surface(field_);
    if (faint == Faint::kNearPointsMeasured)
        measureFaintNearPoints(mesh);
    Doomed doomed(mesh.faces.size());
    for_each_index(doomed.size(), [&](int face) { doomed[face] = !is_measured(mesh, mesh.faces[face]); });
    check(delete_faces(mesh, doomed));
    require(!mesh.faces.empty(), kEmptyData);
    check(remove_non_manifold_verts(mesh));
    remove_specks(mesh, kSpeckArea * voxel() * voxel(), islandsOf(faint));
    return mesh;
}

PartTest Surface::islandsOf(Faint faint) const
{
    return faint == Faint::kNearPointsMeasured ? seenIslands() : nullptr;
}

PartTest Surface::seenIslands() const
{
    return [this](const BaseTriMesh& mesh, const std::vector<int>& faces) { return isSeenIsland(mesh, faces); };
}

bool Surface::isSeenIsland(const BaseTriMesh& mesh, const std::vector<int>& faces) const
{
    std::unordered_map<int, Eigen::Vector3f> normals;
    std::unordered_map<int, std::vector<int>> stars;
    for (const int face : faces) {
        const Eigen::Vector3f normal = area_normal_of(mesh, face);
        for (const int corner : mesh.faces[face]) {
            normals.try_emplace(corner, Eigen::Vector3f::Zero()).first->second += normal;
            stars[corner].push_back(face);
        }
    }
    std::vector<int> vertices;
    vertices.reserve(normals.size());
    for (const auto& [vertex, normal] : normals)
        vertices.push_back(vertex);
    std::sort(vertices.begin(), vertices.end());
    std::vector<Eigen::Vector3f> places(vertices.size());
    BoundingBox box;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        places[i] = mesh.vCoords[vertices[i]];
        box.extend(places[i]);
    }
    const float reach = kLayerReach * voxel();
    box.extend(Eigen::Vector3f(box.min - Eigen::Vector3f::Constant(reach)));
    box.extend(Eigen::Vector3f(box.max + Eigen::Vector3f::Constant(reach)));
    const PointIndex island(std::move(places));
    // Whether the surfel lies over one of the faces round the vertex, near it and facing as it does.
    const auto liesOn = [&](const Surfel& surfel, int vertex) {
        return std::any_of(stars.at(vertex).begin(), stars.at(vertex).end(), [&](int face) {
            const Eigen::Vector3f normal = area_normal_of(mesh, face);
            const float twiceArea = normal.norm();
            if (!(twiceArea > 0) || normal.dot(surfel.normal) <= kIslandFacing * twiceArea)
                return false;
            for (int k = 0; k < 3; ++k) {
                const Eigen::Vector3f& from = mesh.vCoords[mesh.faces[face][k]];
                const Eigen::Vector3f& to = mesh.vCoords[mesh.faces[face][(k + 1) % 3]];
                if ((to - from).cross(surfel.position - from).dot(normal) < 0)
                    return false;
            }
            const Eigen::Vector3f& corner = mesh.vCoords[mesh.faces[face][0]];
            return std::abs(normal.dot(surfel.position - corner)) < kIslandOffset * voxel() * twiceArea;
        });
    };
    int onIt = 0;
    float onWeight = 0;
    float nearWeight = 0;
    for (const std::uint32_t point : index_.within(box)) {
        const Surfel& surfel = surfels_[point];
        const PointIndex::Neighbours nearest = island.nearest(surfel.position, 1, reach);
        if (nearest.count == 0)
            continue;
        const int vertex = vertices[nearest.indices[0]];
        const Eigen::Vector3f normal = normals.at(vertex).normalized();
        const Eigen::Vector3f offset = surfel.position - mesh.vCoords[vertex];
        if ((offset - normal.dot(offset) * normal).norm() >= voxel())
            continue;
        nearWeight += surfel.weight;
        if (liesOn(surfel, vertex)) {
            ++onIt;
            onWeight += surfel.weight;
        }
    }
    return onIt >= kIslandSurfels && onWeight >= kIslandShare * nearWeight;
}

/// Where the points lie sparse, as where a scan grazes the object, the splats reach out further than the points stand
/// for, and the support there can count as measured well beyond them.
void Surface::removeBeyondReach(BaseTriMesh& mesh, Faint faint) const
{
    std::vector<std::uint8_t> isBeyond(mesh.vCoords.size(), 0);
    for_each_index(isBeyond.size(),
                   [&](int vertex) { isBeyond[vertex] = !isWithinReach(mesh.vCoords[vertex], kOpenReach); });
    Doomed doomed(mesh.faces.size(), 0);
    for_each_index(doomed.size(), [&](int face) {
        const BaseTriFace& corners = mesh.faces[face];
        doomed[face] = isBeyond[corners[0]] | isBeyond[corners[1]] | isBeyond[corners[2]];
    });
    if (std::find(doomed.begin(), doomed.end(), 1) == doomed.end())
        return;
    check(delete_faces(mesh, doomed));
    check(remove_non_manifold_verts(mesh));
    remove_specks(mesh, kSpeckArea * voxel() * voxel(), islandsOf(faint));
}

std::vector<std::uint8_t> Surface::measuredFacesBeyondReach(const BaseTriMesh& mesh) const
{
    std::vector<std::uint8_t> isBeyond(mesh.vCoords.size(), 0);
    for_each_index(isBeyond.size(), [&](int vertex) {
        isBeyond[vertex] = !is_unmeasured(mesh.vFlags[vertex]) && !isWithinReach(mesh.vCoords[vertex], kOpenReach);
    });
    std::vector<std::uint8_t> beyond(mesh.faces.size(), 0);
    for_each_index(beyond.size(), [&](int face) {
        const BaseTriFace& corners = mesh.faces[face];
        beyond[face] = isBeyond[corners[0]] | isBeyond[corners[1]] | isBeyond[corners[2]];
    });
    return beyond;
}

void Surface::measureFaintNearPoints(BaseTriMesh& mesh) const
{
    for_each_index(mesh.vCoords.size(), [&](int vertex) {
        std::uint8_t& flags = mesh.vFlags[vertex];
        if ((flags & kFaintFlag) != 0 && isWithinReach(mesh.vCoords[vertex], kFaintReach))
            flags &= static_cast<std::uint8_t>(~(kUnmeasuredFlag | kFaintFlag));
    });
}

bool Surface::isWithinReach(const Eigen::Vector3f& place, float reach) const
{
    const auto reaches = [&](std::uint32_t point, float squaredDistance) {
        const float radius = reach * std::max(voxel(), spacings_[point]);
        return squaredDistance <= radius * radius;
    };
    const float farthest = reach * std::max(voxel(), widestSpacing_);
    const PointIndex::Neighbours nearest = index_.nearest(place, 1, farthest);
    if (nearest.count == 0)
        return false;
    if (reaches(nearest.indices[0], nearest.squaredDistances[0]))
        return true;
    const PointIndex::Neighbours found = index_.nearest(place, kReachCandidates, farthest);
    for (int k = 1; k < found.count; ++k) {
        if (reaches(found.indices[k], found.squaredDistances[k]))
            return true;
    }
    if (found.count < kReachCandidates)
        return false;
    // Nearer points of a dense scan, each out of its own short reach, may hide a point of a coarse one that is not.
    BoundingBox box;
    box.extend(place - Eigen::Vector3f::Constant(farthest));
    box.extend(place + Eigen::Vector3f::Constant(farthest));
    const std::vector<std::uint32_t> near = index_.within(box);
    const auto isReached = [&](std::uint32_t point) {
        return reaches(point, (index_.points()[point] - place).squaredNorm());
    };
    return std::any_of(near.begin(), near.end(), isReached);
}

BaseTriMesh Surface::withGapsClosed(const Sight& sight, Faint faint)
{
    BaseTriMesh measured = measuredFaces(faint);
    if (!is_watertight(measured)) {
        bores_ = bores_at_rims(measured, surfels_, index_, voxel());
        // Surface that is to keep all that was measured is closed from where its measured faces end, which closing
        // does not move.
        close_gaps(field_, measured, sight(), bores_,
                   faint == Faint::kNearPointsMeasured ? Held::kNodesUnderMeasured : Held::kFirmNodes);
        measured.clear();
        measured = extract_surface(field_);
        if (faint == Faint::kNearPointsMeasured)
            measureFaintNearPoints(measured);
        remove_specks(measured, kSpeckArea * voxel() * voxel(), islandsOf(faint));
        for (std::size_t vertex = 0; vertex < measured.vCoords.size(); ++vertex) {
            if (is_beside_wall(bores_, measured.vCoords[vertex], voxel()))
                measured.vFlags[vertex] |= kContinuedWallFlag;
        }
    }
    relax_vertices(measured);
    return measured;
}

BaseTriMesh Surface::finished(BaseTriMesh mesh) const
{
    require(!mesh.faces.empty(), kEmptyData);
    mesh.disable_vFlag();
    paint(mesh);
    return mesh;
}

/// A few inputs with colours among many without would be smeared over the whole surface.
void Surface::paint(BaseTriMesh& mesh) const
{
    const auto hasColor = [](const Surfel& surfel) { return surfel.colorWeight > 0; };
    const auto colored = static_cast<std::size_t>(std::count_if(surfels_.begin(), surfels_.end(), hasColor));
    if (2 * colored < surfels_.size())
        return;
    Surfels some;
    std::optional<PointIndex> someIndex;
    if (colored < surfels_.size()) {
        std::copy_if(surfels_.begin(), surfels_.end(), std::back_inserter(some), hasColor);
        someIndex.emplace(positions_of(some));
    }
    const Surfels& palette = someIndex ? some : surfels_;
    const PointIndex& index = someIndex ? *someIndex : index_;

    mesh.enable_vColor();
    const float softening = 0.05F * voxel() * voxel();
    for_each_index(mesh.vCoords.size(), [&](int vertex) {
        const PointIndex::Neighbours found = index.nearest(mesh.vCoords[vertex], kColorNeighbours);
        Eigen::Vector3f sum = Eigen::Vector3f::Zero();
        float total = 0;
        for (int k = 0; k < found.count; ++k) {
            const float weight = 1 / (found.squaredDistances[k] + softening);
            sum += weight * palette[found.indices[k]].color;
            total += weight;
        }
        mesh.vColors[vertex] = sum / total;
    });
}

} // namespace VelmAlgorithm
