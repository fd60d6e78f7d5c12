/*
 * Cleans up a mesh by delegating to the manifold, parts and simplification helpers, and adds the
 * parameter checks and the bookkeeping around them. Parameters are checked before the mesh is
 * touched. Faces are removed through one shared step, which also clears what they leave unused.
 */
#include "platform/mesh/Repair.h"

#include "platform/mesh/Simplify.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/Manifold.h"
#include "platform/mesh/inner/MeshLists.h"

#include <cmath>

namespace VelmAlgorithm {

namespace {

/// Of the point distance: an edge this short belongs to a needle.
constexpr double kNeedleEdge = 0.1;

void remove_faces(BaseTriMesh& mesh, const std::vector<uint8_t>& doomed)
{
    // The faces go first, because what counts as unused depends on those that stay.
    drop_faces(mesh, doomed);
    drop_unused(mesh);
}

} // namespace

int remove_non_manifold_verts(BaseTriMesh& mesh)
{
    return if_usable(mesh, [&] {
        make_manifold(mesh);
        return kSuccess;
    });
}

int repair_loaded_mesh(BaseTriMesh& mesh, size_t& turnedPieces)
{
    // Set before the mesh is checked, so that a refused call reports 0.
    turnedPieces = 0;
    return if_usable(mesh, [&] {
        turnedPieces = make_manifold(mesh, VoidFaces::Drop, Winding::Outward).turnedPieces;
        return kSuccess;
    });
}

int orient_closed_pieces(BaseTriMesh& mesh, size_t& turnedPieces)
{
    turnedPieces = 0;
    return if_usable(mesh, [&] {
        turnedPieces = orient_outward(mesh);
        return kSuccess;
    });
}

int remove_mesh_smallarea(BaseTriMesh& mesh, float /*pointDistance*/, float minArea)
{
    // A NaN would pass the `minArea <= 0` test below, since every comparison with it is false.
    if (std::isnan(minArea))
        return kIllegalInput;
    return if_usable(mesh, [&] {
        if (minArea <= 0 || mesh.faces.empty())
            return kSuccess;
        const std::vector<uint8_t> doomed = faces_of_small_parts(connected_parts(mesh), minArea);
        // Without a small part nothing is removed, not even vertices that no face used before.
        if (std::count(doomed.begin(), doomed.end(), 1) > 0)
            remove_faces(mesh, doomed);
        return kSuccess;
    });
}

int delete_faces(BaseTriMesh& mesh, const std::vector<uint8_t>& doomed)
{
    if (doomed.size() != mesh.faces.size())
        return kIllegalInput;
    return if_usable(mesh, [&] {
        remove_faces(mesh, doomed);
        return kSuccess;
    });
}

int refine_marching_cube(BaseTriMesh& mesh, double pointDistance, std::vector<int>& lineIndex, bool keepBorders)
{
    // Written as a negation so that NaN is refused too.
    if (!(pointDistance > 0) || lineIndex.size() != mesh.vCoords.size())
        return kIllegalInput;
    return guarded([&] {
        SimplifyParam param;
        param.maxEdgeLength = kNeedleEdge * pointDistance;
        param.optimalPlacement = false;
        param.lockBorders = keepBorders;
        std::vector<int> survivors;
        // A target of 0 vertices never stops the collapses; the edge length limit does.
        const int result = simplify_mesh(mesh, 0, param, &survivors);
        if (result == kSuccess)
            lineIndex = picked(lineIndex, survivors);
        return result;
    });
}

} // namespace VelmAlgorithm
