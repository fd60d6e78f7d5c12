#pragma once

#include "platform/data/Cloud.h"

#include <OpenMesh/Core/Mesh/Handles.hh>

#include <array>
#include <set>
#include <unordered_map>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess::BoundingBoxDevideNs {

// Each has one list a hole.
using PointLists = std::vector<std::vector<Eigen::Vector3f>>;
using IndexLists = std::vector<std::vector<std::uint64_t>>;
using HalfedgeLists = std::vector<std::vector<OpenMesh::HalfedgeHandle>>;

/// A grid of cubes that sorts the points of a frame into the holes that they lie near, with one look-up a point. Only
/// the cubes near a hole are stored.
class BoundingBoxDevide {
public:
    static const VelmAlgorithm::RigidMatrix IdentityRt;
    static constexpr float kDefaultCubeWidth = 4.0F;

    /// Millimetres: the setting "vq_hole_meas_cube_width". Call init() after changing it.
    float cubeWidth = kDefaultCubeWidth;

    BoundingBoxDevide(const Eigen::Vector3f& min, const Eigen::Vector3f& max);

    /// Forgets the holes, and sizes the grid to cover the box.
    void init();

    std::int64_t getCubeCount() const;
    Eigen::Vector3i getCubeLoc(const Eigen::Vector3f& point) const;
    std::int64_t getCubeID(const Eigen::Vector3i& cube) const;
    std::int64_t getCubeID(const Eigen::Vector3f& point) const { return getCubeID(getCubeLoc(point)); }
    bool isInCube(std::int64_t id, const Eigen::Vector3f& point) const { return getCubeID(point) == id; }

    /// Gives each hole the cubes of its points, and those that touch them.
    void calcuHoleIDsInCubes(const PointLists& holes);

    /// Appends to each hole's list the indices of the points in its cubes. `rt` takes the points into the grid's frame,
    /// unless they are `inGridFrame`. The outermost cubes take no part; other points near no hole become (0, 0, 0),
    /// unless the setting "test_is_set_holeless_zero" is off.
    void getCloudIndex(VelmAlgorithm::Cloud* cloud, IndexLists& indices, int holeCount, bool inGridFrame,
                       const VelmAlgorithm::RigidMatrix& rt) const;

    /// Writes the indexed points that are not (0, 0, 0), and their normals, placed by `rt`, into each hole's lists from
    /// position `counts`[hole] on, and advances that. The lists must have room. A missing normal is zero.
    static void appendCloudByIndex(const IndexLists& indices, const VelmAlgorithm::Cloud& cloud,
                                   const VelmAlgorithm::RigidMatrix& rt, PointLists& points, PointLists& normals,
                                   std::vector<std::uint64_t>& counts);

    /// Appends the padded box of each hole.
    static void getHoleBoundingBoxVec(const PointLists& holes, std::vector<VelmAlgorithm::BoundingBox>& boxes);

    /// Moves the holes by the inverse of `rt`, and gives the box around them all, padded enough for a grid.
    static void getHolesBoundingBox(PointLists& holes, Eigen::Vector3f& min, Eigen::Vector3f& max,
                                    const VelmAlgorithm::RigidMatrix& rt);

private:
    Eigen::Vector3f min_;
    Eigen::Vector3f max_;
    Eigen::Vector3i counts_;
    std::unordered_map<std::int64_t, std::set<std::size_t>> holesOfCube_;
};

/// Chooses no holes: it leaves both lists as they are. LaserMeshAlgo::getMeshHoleInfo() is the search that runs use.
void find_hole_to_opt(const VelmAlgorithm::BaseTriMesh* mesh, HalfedgeLists& holes, PointLists& holePoints,
                      double minPerimeter, double maxPerimeter);

/// For experiments: all holes of a moderate size, and the points of the sixth to the tenth largest, as far as there are
/// any. The mesh is made manifold afterwards.
void find_hole_to_opt_test(VelmAlgorithm::BaseTriMesh* mesh, HalfedgeLists& holes, PointLists& holePoints);

} // namespace VelmPostProcess::BoundingBoxDevideNs
