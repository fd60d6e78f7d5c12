/*
 * Puts finely scanned surfels in place of the coarser ones they cover, and later thins the mesh
 * where no detail lies near. Both steps query one index of the details' positions. The thinning
 * splits the faces into two meshes over one vertex numbering, simplifies the outer one and joins
 * it back by that numbering.
 */
#include "platform/reconstruction/inner/DetailRegions.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Simplify.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/inner/Failure.h"

namespace VelmAlgorithm {

namespace {

/// In coarse resolutions: how far the two scans of one place may differ.
constexpr float kMaxDifference = 5.0F;
/// In fine resolutions: how far beside a detail's surfel a place is still under it.
constexpr float kFootprint = 1.0F;

/// Appends `part`, whose vertex i descends from vertex `ancestors[i]` of the mesh, and stands where that stood if it
/// is `shared`.
void graft(BaseTriMesh& mesh, const BaseTriMesh& part, const std::vector<int>& ancestors,
           const std::vector<bool>& shared)
{
    // No vertex is added: each survivor goes back into its ancestor's slot, so that both sets of
    // faces share one numbering.
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
        if (shared[ancestors[i]])
            continue;
        mesh.vCoords[ancestors[i]] = part.vCoords[i];
        if (mesh.has_colors())
            mesh.vColors[ancestors[i]] = part.vColors[i];
    }
    for (const BaseTriFace& face : part.faces)
        mesh.faces.emplace_back(ancestors[face[0]], ancestors[face[1]], ancestors[face[2]]);
}

} // namespace

DetailRegions::DetailRegions(Surfels details, float fine, float coarse)
    : details_(std::move(details)), index_(positions_of(details_)), fine_(fine), coarse_(coarse)
{
}

bool DetailRegions::covers(const Surfel& surfel) const
{
    // With a coarse resolution of 2 mm, a surfel 11 mm from the nearest detail is kept.
    const PointIndex::Neighbours found = index_.nearest(surfel.position, 1, kMaxDifference * coarse_);
    if (found.count == 0)
        return false;
    const Surfel& detail = details_[found.indices[0]];
    const Eigen::Vector3f offset = surfel.position - detail.position;
    // The signed height over the detail's plane. With a fine resolution of 0.2 mm, a surfel 1 mm
    // above it may lie 0.2 + 0.5 = 0.7 mm aside.
    const float across = offset.dot(detail.normal);
    // Noise tilts the normal, so the footprint widens with the distance.
    return detail.normal.dot(surfel.normal) > 0 &&
           (offset - across * detail.normal).norm() <= kFootprint * fine_ + std::abs(across) / 2;
}

Surfels DetailRegions::replacing(const Surfels& surfels) const
{
    Surfels all = collect_by_index<Surfel>(surfels.size(), [&](int i, Surfels& kept) {
        if (!covers(surfels[i]))
            kept.push_back(surfels[i]);
    });
    all.insert(all.end(), details_.begin(), details_.end());
    return all;
}

void DetailRegions::thinElsewhere(BaseTriMesh& mesh, float voxel) const
{
    if (voxel >= coarse_)
        return;
    // Bytes, since threads write neighbouring elements at once, which a vector of bool would pack
    // into the same word.
    std::vector<std::uint8_t> inRegion(mesh.vCoords.size());
    for_each_index(inRegion.size(),
                   [&](int v) { inRegion[v] = index_.nearest(mesh.vCoords[v], 1, coarse_).count > 0; });

    BaseTriMesh elsewhere = mesh;
    const auto isElsewhere = [&](const BaseTriFace& f) { return !(inRegion[f[0]] | inRegion[f[1]] | inRegion[f[2]]); };
    mesh.faces.erase(std::remove_if(mesh.faces.begin(), mesh.faces.end(), isElsewhere), mesh.faces.end());
    elsewhere.faces.erase(std::stable_partition(elsewhere.faces.begin(), elsewhere.faces.end(), isElsewhere),
                          elsewhere.faces.end());
    // Taken before the graft adds faces: vertices that the kept faces use must not move, or the
    // seam would open.
    std::vector<bool> shared(mesh.vCoords.size(), false);
    for (const BaseTriFace& face : mesh.faces)
        shared[face[0]] = shared[face[1]] = shared[face[2]] = true;

    SimplifyParam param;
    param.lockBorders = true;
    // The face count falls with the square of the spacing, and a mesh has about two faces per
    // vertex. From 0.5 to 2 mm, 3200 faces give 3200 / 16 / 2 = 100, and the locked border comes
    // on top.
    const double share = voxel * voxel / (coarse_ * coarse_);
    const auto target = static_cast<std::size_t>(share * static_cast<double>(elsewhere.faces.size()) / 2);
    std::size_t locked = 0;
    for (const HoleLoop& loop : boundary_loops(elsewhere))
        locked += loop.size();
    std::vector<int> ancestors;
    check(simplify_mesh(elsewhere, target + locked, param, &ancestors));
    graft(mesh, elsewhere, ancestors, shared);
    check(delete_faces(mesh, std::vector<std::uint8_t>(mesh.faces.size(), 0)));
    check(remove_non_manifold_verts(mesh));
}

} // namespace VelmAlgorithm
