/*
 * Adds blocks to the sparse lattice on demand, and copies a block with the adjoining layer of its
 * neighbours, so that its cells can be read from one array.
 */
#include "platform/reconstruction/inner/DistanceField.h"

namespace VelmAlgorithm {

int DistanceField::touchBlock(const Eigen::Vector3i& place)
{
    // A key's number is its block's position in the deque, so a number equal to the count means
    // that the key is new.
    const int number = numbers_.insert(lattice_key(place));
    if (number == blockCount())
        blocks_.emplace_back().place = place;
    return number;
}

DistanceField::Corners DistanceField::cornersOf(int number) const
{
    // Zeroed, so nodes of absent blocks read as kUnknown.
    Corners corners{};
    for (int corner = 0; corner < 8; ++corner) {
        const Eigen::Vector3i offset = cornerOffset(corner);
        corners.blocks[corner] = findBlock(blocks_[number].place + offset);
        if (corners.blocks[corner] == KeyTable::kAbsent)
            continue;
        const Block& source = blocks_[corners.blocks[corner]];
        const Eigen::Vector3i first = kBlockSide * offset;
        // An offset of 1 spans only coordinate 8, which indexInBlock wraps to the neighbour's
        // layer 0.
        const Eigen::Vector3i end = offset.array() + kBlockSide;
        for (int z = first.z(); z < end.z(); ++z) {
            for (int y = first.y(); y < end.y(); ++y) {
                for (int x = first.x(); x < end.x(); ++x) {
                    corners.distance[Corners::index(x, y, z)] = source.distance[indexInBlock(x, y, z)];
                    corners.support[Corners::index(x, y, z)] = source.support[indexInBlock(x, y, z)];
                }
            }
        }
    }
    return corners;
}

} // namespace VelmAlgorithm
