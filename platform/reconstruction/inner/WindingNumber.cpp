/*
 * Sorts a mesh's faces into small cubes and merges these, eight to one, level by level until a
 * single cluster is left. A query starts at that root and adds up solid angles, descending only
 * into clusters too near to count as one, and divides the total by that of the full sphere.
 * Nothing changes after construction, so queries share the levels without locks.
 */
#include "platform/reconstruction/inner/WindingNumber.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/reconstruction/inner/Lattice.h"

#include <Eigen/Geometry>
#include <tbb/parallel_sort.h>

namespace VelmAlgorithm {

namespace {

/// In a cluster's radii: nearer than the first its children count, beyond the second only itself. Blending in between
/// keeps the error smooth; a step would show as a ridge in a wide gap, where the number changes slowly.
constexpr float kNear = 2.0F;
constexpr float kFar = 3.0F;

constexpr float kFullSolidAngle = 4 * 3.14159265F;

} // namespace

// The blur is the square of half the resolution, as it is added to squared distances.
WindingNumber::WindingNumber(const BaseTriMesh& mesh, float resolution) : blur_(0.25F * resolution * resolution)
{
    // The mesh is at most twice the lattice's reach across, in voxels; the leaves are two voxels wide.
    const float leafSize = 2 * resolution;
    const BoundingBox box = mesh.bounds();
    const Eigen::Vector3f origin = (box.min + box.max) / 2;
    std::vector<std::pair<std::uint64_t, int>> order(mesh.faces.size());
    for_each_index(order.size(), [&](int face) {
        // A face goes by its first corner alone, so a large one may reach far out of its cube.
        order[face] = {lattice_key(floor_of((mesh.vCoords[mesh.faces[face][0]] - origin) / leafSize)), face};
    });
    tbb::parallel_sort(order.begin(), order.end());

    Level leaves;
    for (const auto& [key, face] : order) {
        if (leaves.empty() || leaves.back().key != key)
            leaves.push_back({key});
        const Eigen::Vector3f vectorArea = area_normal_of(mesh, face) / 2;
        leaves.back().absorb(centre_of(mesh, face), vectorArea, vectorArea.norm());
        leaves.back().radius = leafSize / 2;
    }
    levels_.push_back(std::move(leaves));
    // A mesh without faces leaves one empty level, which ends this loop and makes every query
    // return 0.
    while (levels_.back().size() > 1)
        levels_.push_back(parentsOf(levels_.back()));
}

void WindingNumber::Cluster::absorb(const Eigen::Vector3f& partCentre, const Eigen::Vector3f& partVectorArea,
                                    float partArea)
{
    area += partArea;
    // A running mean weighted by area: 1 at place 0 joined by 3 at place 4 gives 0 + 3 / 4 * 4 =
    // 3. While the area is zero, the part's centre is taken, which avoids dividing by it.
    centre = area > 0 ? centre + partArea / area * (partCentre - centre) : partCentre;
    vectorArea += partVectorArea;
}

WindingNumber::Level WindingNumber::parentsOf(const Level& children)
{
    Level parents;
    for (int i = 0; i < static_cast<int>(children.size()); ++i) {
        const Cluster& child = children[i];
        // Children come sorted by key, so siblings are neighbours: keys 8 to 15 all have parent 1.
        if (parents.empty() || parents.back().key != child.key >> 3U) {
            parents.push_back({child.key >> 3U});
            parents.back().firstChild = i;
        }
        parents.back().absorb(child.centre, child.vectorArea, child.area);
        parents.back().endChild = i + 1;
    }
    // Needs a second pass, since a parent's centre moves until its last child is absorbed.
    for (Cluster& parent : parents) {
        for (int i = parent.firstChild; i < parent.endChild; ++i)
            parent.radius = std::max(parent.radius, (children[i].centre - parent.centre).norm() + children[i].radius);
    }
    return parents;
}

float WindingNumber::operator()(const Eigen::Vector3f& place) const
{
    return levels_.back().empty() ? 0 : solidAngle(place, levels_.size() - 1, levels_.back()[0]) / kFullSolidAngle;
}

float WindingNumber::solidAngle(const Eigen::Vector3f& place, std::size_t level, const Cluster& cluster) const
{
    const Eigen::Vector3f toCluster = cluster.centre - place;
    const float squaredDistance = toCluster.squaredNorm() + blur_;
    const float distance = std::sqrt(squaredDistance);
    // The solid angle of a small patch seen from afar; positive where the place lies behind the
    // faces. The blur keeps the divisor above zero even at the cluster's centre.
    const float asOne = toCluster.dot(cluster.vectorArea) / (squaredDistance * distance);
    if (level == 0 || distance >= kFar * cluster.radius)
        return asOne;
    float inParts = 0;
    for (int child = cluster.firstChild; child < cluster.endChild; ++child)
        inParts += solidAngle(place, level - 1, levels_[level - 1][child]);
    // At 2.5 radii this is 0.5 and the weight 0.25 * 2 = 0.5, half cluster and half children. At 3
    // radii the weight reaches 1, matching the early return above.
    const float remoteness = std::max(0.0F, (distance / cluster.radius - kNear) / (kFar - kNear));
    return inParts + remoteness * remoteness * (3 - 2 * remoteness) * (asOne - inParts);
}

} // namespace VelmAlgorithm
