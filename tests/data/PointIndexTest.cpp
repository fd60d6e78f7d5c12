/*
 * Checks nearest-neighbour and box searches of a point index against answers found by looking at
 * every point. The nearest searches run on clouds with many coincident points, where any of the
 * tied points is a right answer, so distances are compared there and not index lists. The box
 * search has just one right answer, so its whole list is compared, order included. The random
 * generators keep their default seed, so a failure comes back on the next run.
 */
#include "platform/data/PointIndex.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

using namespace VelmAlgorithm;

namespace {

using Points = std::vector<Eigen::Vector3f>;

/// The `count` smallest squared distances from `place`, by looking at every point.
std::vector<float> bruteForce(const Points& points, const Eigen::Vector3f& place, int count)
{
    std::vector<float> distances;
    for (const Eigen::Vector3f& point : points)
        distances.push_back((point - place).squaredNorm());
    // Needs `count` to be at most the number of points, or the middle iterator would pass the end.
    std::partial_sort(distances.begin(), distances.begin() + count, distances.end());
    distances.resize(static_cast<std::size_t>(count));
    return distances;
}

void expectNearest(const PointIndex& index, const Eigen::Vector3f& place, int count)
{
    const PointIndex::Neighbours found = index.nearest(place, count);
    // Leaves only this helper on failure, before the loop reads entries that were not found.
    ASSERT_EQ(found.count, count);
    const std::vector<float> expected = bruteForce(index.points(), place, count);
    for (int i = 0; i < count; ++i) {
        // The tolerance is relative: where the expected distance is 0, the found one must be
        // exactly 0.
        EXPECT_NEAR(found.squaredDistances[i], expected[i], 1e-5F * expected[i]);
        EXPECT_FLOAT_EQ(found.squaredDistances[i], (index.points()[found.indices[i]] - place).squaredNorm());
    }
}

// Each search here would visit every point if ties kept it going: hours in all, rather than a second.
TEST(PointIndex, CoincidentPointsCostNoMoreThanOthers)
{
    const Eigen::Vector3f spot(1, 2, 3);
    const PointIndex alike(Points(300000, spot));
    for (std::size_t i = 0; i < alike.points().size(); ++i) {
        const auto found = alike.nearest(spot, 8);
        ASSERT_EQ(found.count, 8);
        ASSERT_EQ(found.squaredDistances[7], 0);
    }

    // Half on one spot, half spread round it; searches on the spot, beside it and among the rest.
    std::mt19937 random;
    std::uniform_real_distribution<float> within(-10, 10);
    Points points(150000, spot);
    while (points.size() < 300000)
        points.emplace_back(spot + Eigen::Vector3f(within(random), within(random), within(random)));
    const PointIndex mixed(points);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // At most 0.01 from the spot along each axis, so off the coincident points but still close
        // to them.
        const Eigen::Vector3f beside = spot + Eigen::Vector3f(within(random), within(random), within(random)) / 1000;
        for (const Eigen::Vector3f& place : {points[i], beside}) {
            const auto found = mixed.nearest(place, 16);
            ASSERT_EQ(found.count, 16);
        }
        // The slow check looks at all 300000 points, so it runs for 30 values of `i` only.
        if (i % 10000 == 0) {
            expectNearest(mixed, points[i], 16);
            expectNearest(mixed, beside, 16);
        }
    }
}

TEST(PointIndex, ReachAndCountBoundTheResult)
{
    const PointIndex index({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {3, 0, 0}});
    // The point at 3 is 2.1 away and so out of reach; the others are 0.1, 0.1 and 0.9 away.
    const auto found = index.nearest({0.9F, 0, 0}, 3, 2);
    ASSERT_EQ(found.count, 3);
    EXPECT_THAT(std::vector<std::uint32_t>(found.indices.begin(), found.indices.begin() + 2),
                testing::UnorderedElementsAre(1U, 2U));
    EXPECT_EQ(found.indices[2], 0U);
    EXPECT_FLOAT_EQ(found.squaredDistances[2], 0.81F);

    EXPECT_EQ(index.nearest({1, 0, 0}, 4, 0).count, 0) << "nothing is nearer than no distance";
    EXPECT_EQ(index.nearest({1, 0, 0}, 4, 1.5F).count, 3);
    EXPECT_EQ(PointIndex({}).nearest({0, 0, 0}, 4).count, 0);
}

} // namespace

TEST(PointIndex, ABoxGivesThePointsInItInTheOrderOfTheirIndices)
{
    std::mt19937 random;
    std::uniform_int_distribution<int> grid(-20, 20); // on a grid, so that many points lie on the faces of the boxes
    Points points;
    // There are 41 * 41 * 41 = 68921 places for 20000 points, so some share a place.
    while (points.size() < 20000)
        points.emplace_back(grid(random), grid(random), grid(random) / 4.0F);
    const PointIndex index(points);
    for (int trial = 0; trial < 200; ++trial) {
        BoundingBox box;
        box.extend(Eigen::Vector3f(grid(random), grid(random), grid(random) / 4.0F));
        box.extend(Eigen::Vector3f(grid(random), grid(random), grid(random) / 4.0F));
        // Filled by rising index, with points on the faces counted as inside.
        std::vector<std::uint32_t> inside;
        for (std::uint32_t i = 0; i < points.size(); ++i) {
            if ((points[i].array() >= box.min.array()).all() && (points[i].array() <= box.max.array()).all())
                inside.push_back(i);
        }
        ASSERT_EQ(index.within(box), inside);
    }
    EXPECT_TRUE(index.within(BoundingBox()).empty());
    EXPECT_TRUE(PointIndex({}).within({{-1, -1, -1}, {1, 1, 1}}).empty());
}
