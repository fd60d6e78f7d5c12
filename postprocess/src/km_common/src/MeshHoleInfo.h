#pragma once

#include <Eigen/Core>
#include <OpenMesh/Core/Mesh/Handles.hh>

#include <vector>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

/// The holes of one project's mesh, and what a search for them goes by. Lengths are millimetres.
struct MeshHoleInfo {
    /// The boundary of each hole, in the half-edge form of the mesh.
    std::vector<std::vector<OpenMesh::HalfedgeHandle>> holeHalfedges;
    std::vector<std::vector<Eigen::Vector3f>> holePoints;
    std::vector<Eigen::Vector3f> markerPoints;
    std::vector<Eigen::Vector3f> markerNormals;
    double radius = 0;
    double exRadius = 0;
    double ratio = 0;
    double minHolePerimeter = 0;
    double maxHolePerimeter = 0;
};

/// Appends to `holePoints` the boundary points of each of `holeHalfedges` that has at least two. It does not search
/// for holes, and leaves the mesh alone.
void find_hole_to_opt_without_marker(const VelmAlgorithm::BaseTriMesh* mesh, MeshHoleInfo& info);

} // namespace VelmPostProcess
