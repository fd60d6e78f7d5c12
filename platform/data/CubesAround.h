#pragma once

#include <Eigen/Core>

namespace VelmAlgorithm {

/// How many places a place of a grid and its neighbours, by faces, edges and corners, are.
inline constexpr int kAround = 27;

/// The offset of one of them, 0 to kAround - 1, x fastest, so that kAround / 2 is the place itself.
inline Eigen::Vector3i around_offset(int k)
{
    return {k % 3 - 1, k / 3 % 3 - 1, k / 9 - 1};
}

/// The k whose around_offset is `offset`, each of whose coordinates is -1, 0 or 1.
inline int around_index(const Eigen::Vector3i& offset)
{
    return kAround / 2 + offset.x() + 3 * offset.y() + 9 * offset.z();
}

} // namespace VelmAlgorithm
