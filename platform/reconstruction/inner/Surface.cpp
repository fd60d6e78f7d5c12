#include "platform/reconstruction/inner/Surface.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/mesh/Holes.h"
#include "platform/mesh/Repair.h"
#include "platform/reconstruction/inner/Closing.h"
#include "platform/reconstruction/inner/Density.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/Flaps.h"
#include "platform/reconstruction/inner/MarchingCubes.h"
#include "platform/reconstruction/inner/Patches.h"
#include "platform/reconstruction/inner/Reference.h"
#include "platform/reconstruction/inner/Relaxation.h"
#include "platform/reconstruction/inner/Splatting.h"

namespace VelmAlgorithm {

namespace {

/// In square voxels. A loose part with less data is noise at this resolution.
constexpr double kSpeckArea = 40;

/// A hole with a longer rim is no longer a flaw in the surface around it, and keeps the lid that closing gave it.
constexpr std::size_t kPlainHoleRim = 400;

constexpr int kColorNeighbours = 4;

using Doomed = std::vector<std::uint8_t>;

void doom(const Patch& patch, Doomed& doomed)
{
    for (const int face : patch.faces)
        doomed[face] = 1;
}

/// Closing spans a hole like a soap film. In plain holes the hole filler does better: it continues the surface. Not
/// along a bore, whose wall closing has continued already, and which the filler would span with a lid.
void mark_for_refill(BaseTriMesh& mesh, const Patch& patch, const std::vector<Bore>& bores, float voxel, Doomed& doomed)
{
    const auto isDoomed = [&](int face) { return doomed[face] != 0; };
    if (!patch.isDisc || !patch.isMinor || std::any_of(patch.faces.begin(), patch.faces.end(), isDoomed))
        return;
    const auto isOnWall = [&](int face) { return is_beside_wall(bores, centre_of(mesh, face), voxel); };
    if (std::any_of(patch.faces.begin(), patch.faces.end(), isOnWall))
        return;
    doom(patch, doomed);
    for (const int vertex : patch.rim)
        mesh.vFlags[vertex] |= kRefillFlag;
}

void delete_and_refill(BaseTriMesh& mesh, const Doomed& doomed)
{
    if (std::find(doomed.begin(), doomed.end(), 1) == doomed.end())
        return;
    check(delete_faces(mesh, doomed));
    check(fill_holes_if(mesh, [&](const HoleLoop& loop) {
        return std::all_of(loop.begin(), loop.end(), [&](int v) { return (mesh.vFlags[v] & kRefillFlag) != 0; });
    }));
}

} // namespace

Surface::Surface(Surfels surfels, float resolution)
    : surfels_(std::move(surfels)), index_(positions_of(surfels_)), field_(fieldOf(surfels_, index_, resolution))
{
}

DistanceField Surface::fieldOf(const Surfels& surfels, const PointIndex& index, float resolution)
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
    return splat_distances(surfels, density, voxel);
}

BaseTriMesh Surface::open() &&
{
    BaseTriMesh mesh = measuredFaces();
    relax_vertices(mesh);
    trim_flaps(mesh, kSpeckArea * voxel() * voxel());
    return finished(std::move(mesh));
}

BaseTriMesh Surface::closed(const RimTest& isPlain, const Sight& sight) &&
{
    BaseTriMesh mesh = withGapsClosed(measuredFaces(), sight);
    Doomed doomed(mesh.faces.size(), 0);
    for (const Patch& patch : find_patches(mesh)) {
        if (patch.rim.size() <= kPlainHoleRim || isPlain(mesh, patch.rim))
            mark_for_refill(mesh, patch, bores_, voxel(), doomed);
    }
    delete_and_refill(mesh, doomed);
    require(is_watertight(mesh), kRunningError);
    remove_cavities(mesh);
    return finished(std::move(mesh));
}

BaseTriMesh Surface::trimmed(const std::optional<PointIndex>& reference, const PointIndex* details,
                             const RimTest& staysOpen, const Sight& sight) &&
{
    BaseTriMesh mesh = withGapsClosed(measuredFaces(), sight);
    Doomed doomed = faces_away_from(reference ? *reference : index_, details, mesh, voxel());
    const auto isAway = [&](int face) { return doomed[face] != 0; };
    for (const Patch& patch : find_patches(mesh)) {
        if (!patch.isMinor || std::any_of(patch.faces.begin(), patch.faces.end(), isAway) || staysOpen(mesh, patch.rim))
            doom(patch, doomed);
        else if (patch.rim.size() <= kPlainHoleRim)
            mark_for_refill(mesh, patch, bores_, voxel(), doomed);
    }
    delete_and_refill(mesh, doomed);
    remove_specks(mesh, kSpeckArea * voxel() * voxel());
    return finished(std::move(mesh));
}

BaseTriMesh Surface::measuredFaces() const
{
    BaseTriMesh mesh = extract_surface(field_);
    Doomed doomed(mesh.faces.size());
    for_each_index(doomed.size(), [&](int face) { doomed[face] = !is_measured(mesh, mesh.faces[face]); });
    check(delete_faces(mesh, doomed));
    require(!mesh.faces.empty(), kEmptyData);
    check(remove_non_manifold_verts(mesh));
    remove_specks(mesh, kSpeckArea * voxel() * voxel());
    return mesh;
}

BaseTriMesh Surface::withGapsClosed(BaseTriMesh measured, const Sight& sight)
{
    if (!is_watertight(measured)) {
        bores_ = bores_at_rims(measured, surfels_, index_, voxel());
        close_gaps(field_, measured, sight(), bores_);
        measured.clear();
        measured = extract_surface(field_);
        remove_specks(measured, kSpeckArea * voxel() * voxel());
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
