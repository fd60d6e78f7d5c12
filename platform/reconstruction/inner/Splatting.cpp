#include "platform/reconstruction/inner/Splatting.h"

#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/reconstruction/inner/Density.h"

#include <cmath>
#include <numeric>

namespace VelmAlgorithm {

namespace {

constexpr int kSide = DistanceField::kBlockSide;

/// A surfel's reach along the surface, in radii of its neighbourhood, and at least in voxels.
constexpr float kWidth = 1.3F;
constexpr float kMinWidth = 1.5F;
/// Its reach across the surface, in widths, and at least in voxels: a cell's diagonal and some.
constexpr float kDepth = 0.7F;
constexpr float kMinDepth = 2.2F;

/// Where the data is this much thinner than around it, it counts for less, down to a limit: a scan thins out towards
/// its rim, and would reach far beyond it.
constexpr float kThin = 1.1F;
constexpr float kLeastShare = 0.5F;

/// Tangent planes lie outside a curved surface by as much as the plane through the points' centroid lies inside. The
/// truth would be halfway, but averaging in cells and interpolating between nodes both err to the inside already.
constexpr float kTowardsCentroid = 1.0F / 3;

/// The agreement of a node's normals below which it lies beside an edge, and the weight left to the other face there.
constexpr float kSmooth = 0.9F;
constexpr float kLeastHeed = 0.02F;

/// A splat that is heeded this much counts fully as data under a node; one at 45 degrees is.
constexpr float kFullHeed = 0.25F;
/// The share of the heeded face under a node from which its sharp distance starts to count, and counts alone. Beyond
/// its data a face would cut a groove under its neighbour.
constexpr float kPartlyOverFace = 0.35F;
constexpr float kOverFace = 0.65F;

constexpr float kNoWeight = 1e-20F;

/// Surfels whose normals' angle has a smaller cosine face each other, as the walls of a cleft do. In front of a surfel,
/// its plane reaches only this share of the way to one that faces it, where the other wall's own planes take over.
constexpr float kFacing = -0.65F;
constexpr float kFacingShare = 0.5F;
/// In voxels. A narrower cleft is noise: on a noisy scan, faces turned over by it face their neighbours from less.
constexpr float kNarrowestCleft = 1;
/// Widens the box searched for facing surfels a little beyond the cylinder, for normals not quite of unit length.
constexpr float kBoxMargin = 1.01F;
/// Lowers the bound of the cosines of the normals in a block, for rounding.
constexpr float kCosineMargin = 1e-3F;

/// In voxels.
float width_of(const Density& density, int i, float voxel)
{
    return std::max(kMinWidth, kWidth * density.radius(i) / voxel);
}

float depth_of(float width)
{
    return std::max(kMinDepth, kDepth * width);
}

/// The cylinder in which a surfel has a say, in voxels.
struct Splat {
    Eigen::Vector3f centre;
    Eigen::Vector3f normal;
    float width;
    float depth;
    float frontDepth; ///< On the side that its normal points to.
    float weight;
    float share; ///< Of the surface under a node at its centre.
    Eigen::Vector3i firstNode;
    Eigen::Vector3i lastNode;

    /// `clearance` is the distance in millimetres to the nearest surfel in front that faces it.
    Splat(const Surfels& surfels, const Density& density, const DistanceField& field, int i, float clearance)
        : centre(field.toVoxels(surfels[i].position)), normal(surfels[i].normal),
          width(width_of(density, i, field.voxel())), depth(depth_of(width)),
          frontDepth(std::min(kFacingShare * clearance / field.voxel(), depth)),
          weight(surfels[i].weight / (width * width))
    {
        constexpr float kKernelIntegral = 3.14159265F / 4; // of (1 - r^2)^3 over the unit disc
        const float widthInMillimetres = width * field.voxel();
        const float trust = std::clamp(kThin * density.usualRadius(i) / density.radius(i), kLeastShare, 1.0F);
        share = trust * density.area(i) / (kKernelIntegral * widthInMillimetres * widthInMillimetres);
        const Eigen::Vector3f extent =
            depth * normal.array().abs() + width * (1 - normal.array().square()).max(0.0F).sqrt();
        firstNode = floor_of(centre - extent).array() + 1;
        lastNode = floor_of(centre + extent);
    }
};

/// A value at each of a block's nodes along x, side by side for the processor's vector unit.
using Row = Eigen::Array<float, kSide, 1>;
using VectorRow = std::array<Row, 3>;

Row dot(const VectorRow& a, const VectorRow& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/// The weighted sums at a row of nodes.
struct RowSums {
    Row weight = Row::Zero();
    Row distance = Row::Zero();
    VectorRow offset{Row::Zero(), Row::Zero(), Row::Zero()};
    VectorRow normal{Row::Zero(), Row::Zero(), Row::Zero()};
    Row coverage = Row::Zero();

    /// (x, y, z) leads from the splat's centre to the nodes.
    void add(const Splat& splat, const Row& x, float y, float z, const Row& heed)
    {
        const Row across = x * splat.normal.x() + (y * splat.normal.y() + z * splat.normal.z());
        const Row along2 = x.square() + (y * y + z * z) - across.square();
        const Row alongKernel = (1 - along2 * (1 / (splat.width * splat.width))).max(0.0F).cube();
        // A plain loop, which the compiler vectorises, where a select of rows would be taken apart into its nodes.
        const float front2 = splat.frontDepth * splat.frontDepth;
        const float back2 = splat.depth * splat.depth;
        Row reach2;
        for (int node = 0; node < kSide; ++node)
            reach2[node] = across[node] > 0 ? front2 : back2;
        const Row acrossKernel = (1 - across.square() / reach2).max(0.0F);
        const Row w = splat.weight * heed * alongKernel * acrossKernel.square().square();
        weight += w;
        distance += w * across;
        offset[0] += w * x;
        offset[1] += w * y;
        offset[2] += w * z;
        for (int axis = 0; axis < 3; ++axis)
            normal[axis] += w * splat.normal[axis];
        coverage += splat.share * alongKernel * (acrossKernel * 8).min(1.0F) * (heed * (1 / kFullHeed)).min(1.0F);
    }

    VectorRow mean(const VectorRow& sum) const
    {
        const Row total = weight.max(kNoWeight);
        return {sum[0] / total, sum[1] / total, sum[2] / total};
    }

    /// 1 where all normals are the same, 0 where they cancel out.
    Row agreement() const { return dot(mean(normal), mean(normal)); }

    /// Where the normals disagree the centroid has no plane, and thin walls stay whole without it.
    Row meanDistance() const
    {
        const Row fromTangents = distance / weight.max(kNoWeight);
        const Row fromCentroid = dot(mean(offset), mean(normal));
        return fromTangents + kTowardsCentroid * agreement().square() * (fromCentroid - fromTangents);
    }
};

constexpr int kRows = kSide * kSide;
using BlockSums = std::array<RowSums, kRows>;

/// `heed(splat, row)` scales the splat's weight at that row's nodes.
template <typename Heed>
BlockSums sum_splats(const std::vector<Splat>& splats, const Eigen::Vector3i& blockPlace, const Heed& heed)
{
    const Eigen::Vector3i corner = kSide * blockPlace;
    BlockSums sums;
    for (const Splat& splat : splats) {
        const Eigen::Vector3i first = (splat.firstNode - corner).cwiseMax(0);
        const Eigen::Vector3i last = (splat.lastNode - corner).cwiseMin(kSide - 1);
        const Eigen::Vector3f toCorner = corner.cast<float>() - splat.centre;
        const Row x = Row(0, 1, 2, 3, 4, 5, 6, 7) + toCorner.x();
        for (int z = first.z(); z <= last.z(); ++z) {
            for (int y = first.y(); y <= last.y(); ++y) {
                const int row = y + kSide * z;
                sums[row].add(splat, x, toCorner.y() + static_cast<float>(y), toCorner.z() + static_cast<float>(z),
                              heed(splat, row));
            }
        }
    }
    return sums;
}

bool has_edge(const BlockSums& sums)
{
    return std::any_of(sums.begin(), sums.end(),
                       [](const RowSums& row) { return (row.weight > kNoWeight && row.agreement() < kSmooth).any(); });
}

/// Beside an edge, the planes of the other face would make this one bulge. So the sums are taken again, and each node
/// heeds a splat as far as it is parallel to the node's mean normal (after Oztireli, Guennebaud and Gross 2009).
BlockSums sharpened(const std::vector<Splat>& splats, const Eigen::Vector3i& blockPlace, const BlockSums& plain)
{
    std::array<VectorRow, kRows> guides;
    for (int row = 0; row < kRows; ++row) {
        guides[row] = plain[row].mean(plain[row].normal);
        const Row length = plain[row].agreement().max(kNoWeight).sqrt();
        for (Row& component : guides[row])
            component /= length;
    }
    return sum_splats(splats, blockPlace, [&](const Splat& splat, int row) -> Row {
        const VectorRow& guide = guides[row];
        const Row cosine = guide[0] * splat.normal.x() + guide[1] * splat.normal.y() + guide[2] * splat.normal.z();
        return kLeastHeed + cosine.square().square();
    });
}

void fill_block(DistanceField::Block& block, const std::vector<Splat>& splats)
{
    const BlockSums sums = sum_splats(splats, block.place, [](const Splat&, int) -> Row { return Row::Ones(); });
    const std::optional<BlockSums> sharp =
        has_edge(sums) ? std::optional(sharpened(splats, block.place, sums)) : std::nullopt;
    for (int row = 0; row < kRows; ++row) {
        Row distance = sums[row].meanDistance();
        if (sharp) {
            const Row overFace = ((*sharp)[row].coverage - kPartlyOverFace) / (kOverFace - kPartlyOverFace);
            distance += overFace.max(0.0F).min(1.0F) * ((*sharp)[row].meanDistance() - distance);
        }
        const Row support = (100 * sums[row].coverage).max(float{DistanceField::kFaint}).min(100.0F);
        for (int x = 0; x < kSide; ++x) {
            if (sums[row].weight[x] > kNoWeight) {
                block.distance[kSide * row + x] = distance[x];
                block.support[kSide * row + x] = static_cast<std::uint8_t>(support[x]);
            }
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
        // What faces a surfel shortens its reach in front, but not the extent of its cylinder.
        const Splat splat(surfels, density, field, i, std::numeric_limits<float>::infinity());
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

/// Of each block, the box of the normals of the surfels that lie in it. A surfel's cylinder reaches its own block, so
/// the block holds it among its members.
std::vector<BoundingBox> normals_in_blocks(const Surfels& surfels, const DistanceField& field,
                                           const std::vector<std::vector<int>>& members)
{
    std::vector<BoundingBox> normals(field.blockCount());
    for_each_task(field.blockCount(), [&](int number) {
        for (const int i : members[number]) {
            if (DistanceField::blockOf(floor_of(field.toVoxels(surfels[i].position))) == field.block(number).place)
                normals[number].extend(surfels[i].normal);
        }
    });
    return normals;
}

/// Whether a surfel in the box may face one of this normal, as far as the normals in the blocks that the box meets
/// tell. On smooth surface, none does.
bool may_face(const DistanceField& field, const std::vector<BoundingBox>& normals, const BoundingBox& box,
              const Eigen::Vector3f& normal)
{
    const Eigen::Vector3i first = DistanceField::blockOf(floor_of(field.toVoxels(box.min)));
    const Eigen::Vector3i last = DistanceField::blockOf(floor_of(field.toVoxels(box.max)));
    for (int z = first.z(); z <= last.z(); ++z) {
        for (int y = first.y(); y <= last.y(); ++y) {
            for (int x = first.x(); x <= last.x(); ++x) {
                const int number = field.findBlock({x, y, z});
                if (number == KeyTable::kAbsent || normals[number].empty())
                    continue;
                const Eigen::Array3f least = normals[number].min.array() * normal.array();
                const Eigen::Array3f greatest = normals[number].max.array() * normal.array();
                if (least.min(greatest).sum() <= kFacing + kCosineMargin)
                    return true;
            }
        }
    }
    return false;
}

/// Millimetres, of each surfel: how far in front of it, within its cylinder, lies the nearest surfel that faces it.
/// Without this, where one wall of a narrow cleft was seen more sparsely than the other, as at a grazing angle, the
/// planes of the other would reach across the cleft and outweigh it beneath its own points, and its surface would cut
/// into its material.
std::vector<float> clearances_of(const Surfels& surfels, const PointIndex& index, const Density& density,
                                 const DistanceField& field, const std::vector<std::vector<int>>& members)
{
    const float voxel = field.voxel();
    const std::vector<BoundingBox> normals = normals_in_blocks(surfels, field, members);
    std::vector<float> clearances(surfels.size(), std::numeric_limits<float>::infinity());
    for_each_index(surfels.size(), [&](int i) {
        if (density.radius(i) == 0)
            return;
        const float width = width_of(density, i, voxel);
        const float depth = depth_of(width) * voxel;
        const float widthInMillimetres = width * voxel;
        const Eigen::Vector3f& place = surfels[i].position;
        const Eigen::Vector3f& normal = surfels[i].normal;
        // Within the cube of the cylinder's depth, only the box around the part of the cylinder in front can hold one.
        const Eigen::Vector3f nearEnd = place + kNarrowestCleft * voxel * normal;
        const Eigen::Vector3f farEnd = place + std::sqrt(3.0F) * depth * normal;
        const Eigen::Vector3f spread =
            kBoxMargin * widthInMillimetres * (1 - normal.array().square()).max(0.0F).sqrt().matrix();
        BoundingBox box;
        box.min = (place.array() - depth).max(nearEnd.cwiseMin(farEnd).array() - spread.array());
        box.max = (place.array() + depth).min(nearEnd.cwiseMax(farEnd).array() + spread.array());
        if (box.empty() || !may_face(field, normals, box, normal))
            return;
        for (const std::uint32_t j : index.within(box)) {
            if (density.radius(j) == 0 || surfels[j].normal.dot(normal) > kFacing)
                continue;
            const Eigen::Vector3f offset = index.points()[j] - place;
            const float along = offset.dot(normal);
            if (along >= kNarrowestCleft * voxel &&
                offset.squaredNorm() - along * along < widthInMillimetres * widthInMillimetres)
                clearances[i] = std::min(clearances[i], along);
        }
    });
    return clearances;
}

} // namespace

DistanceField splat_distances(const Surfels& surfels, const PointIndex& index, const Density& density, float voxel)
{
    DistanceField field(surfels[surfels.size() / 2].position.array() - kOriginShift * voxel, voxel);
    const std::vector<std::vector<int>> members = deal_to_blocks(surfels, density, field);
    const std::vector<float> clearances = clearances_of(surfels, index, density, field, members);
    for_each_task(field.blockCount(), [&](int number) {
        std::vector<Splat> splats;
        splats.reserve(members[number].size());
        for (const int i : members[number])
            splats.emplace_back(surfels, density, field, i, clearances[i]);
        fill_block(field.block(number), splats);
    });
    return field;
}

} // namespace VelmAlgorithm
