#include "platform/reconstruction/inner/Splatting.h"

#include "platform/mesh/inner/Parallel.h"
#include "platform/reconstruction/inner/Density.h"

#include <numeric>

namespace VelmAlgorithm {

namespace {

constexpr int kSide = DistanceField::kBlockSide;

/// A surfel's reach along the surface, in radii of its neighbourhood, and at least in voxels.
constexpr float kWidth = 1.4F;
constexpr float kMinWidth = 1.5F;
/// Its reach across the surface, in widths, and at least in voxels: a cell's diagonal and some.
constexpr float kDepth = 0.7F;
constexpr float kMinDepth = 2.2F;

/// Where the data is this much thinner than usual it counts for less, down to a limit: a scan thins out towards its
/// rim, and would reach far beyond it.
constexpr float kThin = 1.1F;
constexpr float kLeastShare = 0.5F;

/// Tangent planes lie outside a curved surface by as much as the plane through the points' centroid lies inside. The
/// truth would be halfway, but averaging in cells and interpolating between nodes both err to the inside already.
constexpr float kTowardsCentroid = 1.0F / 3;

/// Keeps flat inputs off the lattice planes, where rounding would decide the signs.
constexpr float kOriginShift = 0.381966F;

/// The cylinder in which a surfel has a say, in voxels.
struct Splat {
    Eigen::Vector3f centre;
    Eigen::Vector3f normal;
    float width;
    float depth;
    float weight;
    float share; ///< Of the surface under a node at its centre.
    Eigen::Vector3i firstNode;
    Eigen::Vector3i lastNode;

    Splat(const Surfels& surfels, const Density& density, const DistanceField& field, int i)
        : centre(field.toVoxels(surfels[i].position)), normal(surfels[i].normal),
          width(std::max(kMinWidth, kWidth * density.radius(i) / field.voxel())),
          depth(std::max(kMinDepth, kDepth * width)), weight(surfels[i].weight / (width * width))
    {
        constexpr float kKernelIntegral = 3.14159265F / 4; // of (1 - r^2)^3 over the unit disc
        const float widthInMillimetres = width * field.voxel();
        const float trust = std::clamp(kThin * density.medianRadius() / density.radius(i), kLeastShare, 1.0F);
        share = trust * density.area(i) / (kKernelIntegral * widthInMillimetres * widthInMillimetres);
        const Eigen::Vector3f extent =
            depth * normal.array().abs() + width * (1 - normal.array().square()).max(0.0F).sqrt();
        firstNode = floor_of(centre - extent).array() + 1;
        lastNode = floor_of(centre + extent);
    }
};

/// The weighted sums at a row of nodes along x, side by side for the processor's vector unit.
struct RowSums {
    using Row = Eigen::Array<float, kSide, 1>;

    Row weight = Row::Zero();
    Row distance = Row::Zero();
    std::array<Row, 3> offset{Row::Zero(), Row::Zero(), Row::Zero()};
    std::array<Row, 3> normal{Row::Zero(), Row::Zero(), Row::Zero()};
    Row coverage = Row::Zero();

    /// (x, y, z) leads from the splat's centre to the nodes.
    void add(const Splat& splat, const Row& x, float y, float z)
    {
        const Row across = x * splat.normal.x() + (y * splat.normal.y() + z * splat.normal.z());
        const Row along2 = x.square() + (y * y + z * z) - across.square();
        const Row alongKernel = (1 - along2 * (1 / (splat.width * splat.width))).max(0.0F).cube();
        const Row acrossKernel = (1 - across.square() * (1 / (splat.depth * splat.depth))).max(0.0F);
        const Row w = splat.weight * alongKernel * acrossKernel.square().square();
        weight += w;
        distance += w * across;
        offset[0] += w * x;
        offset[1] += w * y;
        offset[2] += w * z;
        for (int axis = 0; axis < 3; ++axis)
            normal[axis] += w * splat.normal[axis];
        coverage += splat.share * alongKernel * (acrossKernel * 8).min(1.0F);
    }

    /// Where the normals disagree the centroid has no plane, and edges and thin walls keep their shape better without.
    float meanDistance(int x) const
    {
        const Eigen::Vector3f meanOffset = Eigen::Vector3f(offset[0][x], offset[1][x], offset[2][x]) / weight[x];
        const Eigen::Vector3f meanNormal = Eigen::Vector3f(normal[0][x], normal[1][x], normal[2][x]) / weight[x];
        const float fromTangents = distance[x] / weight[x];
        const float fromCentroid = meanOffset.dot(meanNormal);
        const float agreement = meanNormal.squaredNorm() * meanNormal.squaredNorm();
        return fromTangents + kTowardsCentroid * agreement * (fromCentroid - fromTangents);
    }
};

using BlockSums = std::array<RowSums, kSide * kSide>;

void add_splat(BlockSums& sums, const Eigen::Vector3i& blockPlace, const Splat& splat)
{
    const Eigen::Vector3i corner = kSide * blockPlace;
    const Eigen::Vector3i first = (splat.firstNode - corner).cwiseMax(0);
    const Eigen::Vector3i last = (splat.lastNode - corner).cwiseMin(kSide - 1);
    const Eigen::Vector3f toCorner = corner.cast<float>() - splat.centre;
    const RowSums::Row x = RowSums::Row(0, 1, 2, 3, 4, 5, 6, 7) + toCorner.x();
    for (int z = first.z(); z <= last.z(); ++z) {
        for (int y = first.y(); y <= last.y(); ++y)
            sums[y + kSide * z].add(splat, x, toCorner.y() + static_cast<float>(y),
                                    toCorner.z() + static_cast<float>(z));
    }
}

void store_means(const BlockSums& sums, DistanceField::Block& block)
{
    constexpr float kNoWeight = 1e-20F;
    for (int node = 0; node < DistanceField::kBlockNodes; ++node) {
        const RowSums& row = sums[node / kSide];
        const int x = node % kSide;
        if (row.weight[x] > kNoWeight) {
            block.distance[node] = row.meanDistance(x);
            block.support[node] =
                static_cast<std::uint8_t>(std::clamp<float>(100 * row.coverage[x], DistanceField::kFaint, 100));
        }
    }
}

/// Adds the blocks that the surfels reach, and returns each block's surfels in ascending order.
std::vector<std::vector<int>> deal_to_blocks(const Surfels& surfels, const Density& density, DistanceField& field)
{
    std::vector<std::vector<int>> members;
    for (int i = 0; i < static_cast<int>(surfels.size()); ++i) {
        if (density.radius(i) == 0)
            continue;
        const Splat splat(surfels, density, field, i);
        const Eigen::Vector3i first = DistanceField::blockOf(splat.firstNode);
        const Eigen::Vector3i last = DistanceField::blockOf(splat.lastNode);
        for (int z = first.z(); z <= last.z(); ++z) {
            for (int y = first.y(); y <= last.y(); ++y) {
                for (int x = first.x(); x <= last.x(); ++x) {
                    const int block = field.touchBlock({x, y, z});
                    members.resize(field.blockCount());
                    members[block].push_back(i);
                }
            }
        }
    }
    return members;
}

} // namespace

DistanceField splat_distances(const Surfels& surfels, const Density& density, float voxel)
{
    DistanceField field(surfels[surfels.size() / 2].position.array() - kOriginShift * voxel, voxel);
    const std::vector<std::vector<int>> members = deal_to_blocks(surfels, density, field);
    tbb::parallel_for(0, field.blockCount(), [&](int number) {
        DistanceField::Block& block = field.block(number);
        BlockSums sums;
        for (const int i : members[number])
            add_splat(sums, block.place, Splat(surfels, density, field, i));
        store_means(sums, block);
    });
    return field;
}

} // namespace VelmAlgorithm
