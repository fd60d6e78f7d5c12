#include "platform/reconstruction/inner/Lattice.h"

#include <gtest/gtest.h>

#include <random>

using namespace VelmAlgorithm;

namespace {

/// Bit k of each coordinate, offset to be positive, at bit 3k of the key, x first.
std::uint64_t interleavedByHand(const Eigen::Vector3i& place)
{
    std::uint64_t key = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const auto bits = static_cast<std::uint64_t>(std::int64_t{place[axis]} + kLatticeReach);
        for (int bit = 0; bit < 21; ++bit)
            key |= (bits >> bit & 1U) << (3 * bit + axis);
    }
    return key;
}

} // namespace

TEST(Lattice, KeysInterleaveTheBitsOfPlacesThroughoutTheReach)
{
    constexpr int kEdge = kLatticeReach - 1;
    std::vector<Eigen::Vector3i> places{{0, 0, 0},      {-kEdge, -kEdge, -kEdge}, {kEdge, kEdge, kEdge},
                                        {kEdge, 0, -1}, {-1, 1023, 1024},         {-kLatticeReach, 0, kLatticeReach}};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> anywhere(-kEdge, kEdge);
    for (int k = 0; k < 1000; ++k)
        places.emplace_back(anywhere(random), anywhere(random), anywhere(random));
    for (const Eigen::Vector3i& place : places)
        EXPECT_EQ(lattice_key(place), interleavedByHand(place)) << place.transpose();
    // Dropping the last three bits gives the cube of twice the size.
    EXPECT_EQ(lattice_key({6, 7, 8}) >> 3U, lattice_key({7, 6, 9}) >> 3U);
}
