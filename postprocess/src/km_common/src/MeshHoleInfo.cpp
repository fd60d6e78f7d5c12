/*
 * Turns the half-edge loops already found for a mesh into lists of points.
 */
#include "km_common/src/MeshHoleInfo.h"

#include "platform/mesh/TriMesh.h"

namespace VelmPostProcess {

void find_hole_to_opt_without_marker(const VelmAlgorithm::BaseTriMesh* mesh, MeshHoleInfo& info)
{
    if (!mesh || info.holeHalfedges.empty())
        return;
    VelmAlgorithm::TriMesh halfedges;
    VelmAlgorithm::BaseTriMesh_convert_to_TriMesh(*mesh, halfedges, false);

    for (const auto& boundary : info.holeHalfedges) {
        std::vector<Eigen::Vector3f> points;
        for (const OpenMesh::HalfedgeHandle halfedge : boundary) {
            // The handles come from the caller, and one that this conversion does not contain must
            // not be used as an index.
            if (halfedges.is_valid_handle(halfedge))
                points.emplace_back(halfedges.point(halfedges.to_vertex_handle(halfedge)).data());
        }
        // Shorter loops leave no placeholder, so positions in holePoints need not match those in
        // holeHalfedges.
        if (points.size() >= 2)
            info.holePoints.push_back(std::move(points));
    }
}

} // namespace VelmPostProcess
