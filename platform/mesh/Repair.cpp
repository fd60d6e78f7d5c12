#include "platform/mesh/Repair.h"

#include "platform/mesh/Simplify.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/Manifold.h"
#include "platform/mesh/inner/MeshLists.h"

#include <cmath>
#include <utility>

namespace VelmAlgorithm {

namespace {

/// Of the point distance: an edge this short belongs to a needle.
constexpr double kNeedleEdge = 0.1;

void remove_faces(BaseTriMesh& mesh, const std::vector<uint8_t>& doomed)
{
    drop_faces(mesh, doomed);
    drop_unused(mesh);
}

/// Marks the faces at the vertices of `front`, and returns their other vertices: the next front.
std::vector<int> peel_ring(const FaceList& faces, const VertexStars& stars, const std::vector<int>& front,
                           std::vector<uint8_t>& doomed)
{
    std::vector<int> next;
    for (const int vertex : front) {
        for (const int halfedge : stars[vertex]) {
            if (!std::exchange(doomed[face_of(halfedge)], 1))
                next.insert(next.end(), {target_of(faces, halfedge), apex_of(faces, halfedge)});
        }
    }
    return next;
}

} // namespace

int remove_non_manifold_verts(BaseTriMesh& mesh)
{
    return if_usable(mesh, [&] {
        make_manifold(mesh);
        return kSuccess;
    });
}

int remove_mesh_smallarea(BaseTriMesh& mesh, float /*pointDistance*/, float minArea)
{
    if (std::isnan(minArea))
        return kIllegalInput;
    return if_usable(mesh, [&] {
        if (minArea <= 0 || mesh.faces.empty())
            return kSuccess;
        const MeshParts parts = connected_parts(mesh);
        const auto largest = std::max_element(parts.areas.begin(), parts.areas.end()) - parts.areas.begin();
        std::vector<uint8_t> doomed(mesh.faces.size());
        std::transform(parts.partOfFace.begin(), parts.partOfFace.end(), doomed.begin(),
                       [&](int part) { return part != largest && parts.areas[part] < minArea; });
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

int remove_boundary_rings(BaseTriMesh& mesh, int rings)
{
    return if_usable(mesh, [&] {
        if (rings <= 0)
            return kSuccess;
        const VertexStars stars(mesh.faces, mesh.vCoords.size());
        const std::vector<int> twins = find_twins(mesh.faces, stars);
        std::vector<int> front;
        for (int halfedge = 0; halfedge < static_cast<int>(twins.size()); ++halfedge) {
            if (twins[halfedge] == kNone)
                front.push_back(origin_of(mesh.faces, halfedge));
        }
        if (front.empty())
            return kSuccess;
        std::vector<uint8_t> doomed(mesh.faces.size(), 0);
        for (int ring = 0; ring < rings && !front.empty(); ++ring)
            front = peel_ring(mesh.faces, stars, front, doomed);
        remove_faces(mesh, doomed);
        return kSuccess;
    });
}

int refine_marching_cube(BaseTriMesh& mesh, double pointDistance, std::vector<int>& lineIndex, bool keepBorders)
{
    if (!(pointDistance > 0) || lineIndex.size() != mesh.vCoords.size())
        return kIllegalInput;
    return guarded([&] {
        SimplifyParam param;
        param.maxEdgeLength = kNeedleEdge * pointDistance;
        param.optimalPlacement = false;
        param.lockBorders = keepBorders;
        std::vector<int> survivors;
        const int result = simplify_mesh(mesh, 0, param, &survivors);
        if (result == kSuccess)
            lineIndex = picked(lineIndex, survivors);
        return result;
    });
}

} // namespace VelmAlgorithm
