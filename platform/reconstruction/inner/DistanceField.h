#pragma once

#include "platform/reconstruction/inner/Lattice.h"

#include <array>
#include <deque>

namespace VelmAlgorithm {

/// Signed distances from a surface at the nodes of a lattice, stored only in blocks near it. Distances are in voxels,
/// and negative inside. Several threads may read, and may fill blocks that exist.
class DistanceField {
public:
    static constexpr int kBlockSide = 8;
    static constexpr int kBlockNodes = kBlockSide * kBlockSide * kBlockSide;

    /// A node's support: the percentage of the surface beside it that was measured, or one of these.
    enum Support : std::uint8_t {
        kUnknown = 0,  ///< The node has no distance.
        kInvented = 1, ///< Its distance is of a surface that closes a gap.
        kFaint = 2,    ///< The least of a measured distance.
        kFirm = 30,    ///< From here on the node lies over the data, and not beyond its rim.
    };

    /// Nodes in the order x, y, z, with x running fastest.
    struct Block {
        Eigen::Vector3i place; ///< In blocks.
        std::array<float, kBlockNodes> distance{};
        std::array<std::uint8_t, kBlockNodes> support{};
    };

    /// A block's nodes and the first layer of the blocks after it: the corners of the block's cells.
    struct Corners {
        static constexpr int kSide = kBlockSide + 1;
        static constexpr int index(int x, int y, int z) { return x + kSide * (y + kSide * z); }

        /// The numbers of the blocks that they come from, by the bits x, y, z; KeyTable::kAbsent where there is none.
        std::array<int, 8> blocks;
        std::array<float, kSide * kSide * kSide> distance;
        std::array<std::uint8_t, kSide * kSide * kSide> support;
    };

    /// `origin` is the place of node (0, 0, 0), and `voxel` the distance between nodes, in millimetres.
    DistanceField(const Eigen::Vector3f& origin, float voxel) : origin_(origin), voxel_(voxel) {}

    float voxel() const { return voxel_; }
    Eigen::Vector3f toVoxels(const Eigen::Vector3f& point) const { return (point - origin_) / voxel_; }
    Eigen::Vector3f toMillimetres(const Eigen::Vector3f& place) const { return origin_ + voxel_ * place; }

    static Eigen::Vector3i blockOf(const Eigen::Vector3i& node)
    {
        return {node.x() >> 3, node.y() >> 3, node.z() >> 3};
    }
    static int indexInBlock(int x, int y, int z) { return (x & 7) + kBlockSide * ((y & 7) + kBlockSide * (z & 7)); }
    static int indexInBlock(const Eigen::Vector3i& node) { return indexInBlock(node.x(), node.y(), node.z()); }
    static Eigen::Vector3i nodeInBlock(int index)
    {
        return {index % kBlockSide, index / kBlockSide % kBlockSide, index / kBlockSide / kBlockSide};
    }

    /// The offset of a cell's corner, or of one of Corners::blocks.
    static Eigen::Vector3i cornerOffset(int corner) { return {corner & 1, corner >> 1 & 1, corner >> 2}; }

    int blockCount() const { return static_cast<int>(blocks_.size()); }
    Block& block(int number) { return blocks_[number]; }
    const Block& block(int number) const { return blocks_[number]; }

    /// The number of the block at `place`, or KeyTable::kAbsent.
    int findBlock(const Eigen::Vector3i& place) const { return numbers_.find(lattice_key(place)); }

    /// The same; a missing block is added, with unknown nodes.
    int touchBlock(const Eigen::Vector3i& place);

    Corners cornersOf(int number) const;

private:
    Eigen::Vector3f origin_;
    float voxel_;
    KeyTable numbers_;
    std::deque<Block> blocks_;
};

} // namespace VelmAlgorithm
