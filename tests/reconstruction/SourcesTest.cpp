#include "platform/reconstruction/inner/Sources.h"
#include "tests/support/Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace VelmAlgorithm;
using namespace VelmTest;

namespace {

/// Together, with the usable points of the frames listed.
Surfels surfels_by_source(const Sources& sources, float cellSize, bool oneAtATime)
{
    SurfelGrid grid(cellSize);
    std::vector<std::vector<std::size_t>> usable(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (std::size_t i = 0; !sources[s].mesh && i < sources[s].cloud->vCoords.size(); ++i) {
            if (is_usable(sources[s], i))
                usable[s].push_back(i);
        }
    }
    if (!oneAtATime)
        add_sources(grid, sources, 0.5F, usable);
    for (std::size_t i = 0; oneAtATime && i < sources.size(); ++i)
        add_sources(grid, {sources[i]}, 0.5F);
    return grid.surfels();
}

} // namespace

TEST(Sources, FramesAddedTogetherGiveTheSurfelsOfFramesAddedInTurn)
{
    // Frames smaller than a batch of the grid, one with no usable point before the lattice is placed, and a mesh
    // between them.
    Cloud empty = spherePoints(5, 300);
    for (Eigen::Vector3f& point : empty.vCoords)
        point = Eigen::Vector3f::Zero();
    const Cloud small = spherePoints(5, 300);
    const Cloud large = spherePoints(6, 5000);
    const BaseTriMesh ball = sphere(7);
    Sources sources{{&empty, {}}, {&small, motion({0, 0, 1}, 30, {0.1, 0, 0})}, {&large, {}}, {&ball, {}, &ball}};
    for (int k = 0; k < 9; ++k)
        sources.emplace_back(k % 2 == 0 ? &small : &large, motion({1, 0, 0}, 10 * k, {0, 0.05 * k, 0}));

    const Surfels together = surfels_by_source(sources, 0.3F, false);
    const Surfels inTurn = surfels_by_source(sources, 0.3F, true);
    ASSERT_EQ(together.size(), inTurn.size());
    ASSERT_GT(together.size(), 1000U);
    for (std::size_t i = 0; i < together.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(together[i].position, inTurn[i].position);
        EXPECT_EQ(together[i].normal, inTurn[i].normal);
        EXPECT_EQ(together[i].weight, inTurn[i].weight);
        EXPECT_EQ(together[i].scanSpacing, inTurn[i].scanSpacing);
    }
}

TEST(SurfelGrid, KeepsAFewOfEachCellsSamplesDrawnFromAllThatCame)
{
    // A thousand frames of one patch, each sample weighed by the number of its frame: the samples kept stay four a
    // cell, however many frames come, and as many come from the later half of them as from the earlier.
    constexpr int kFrames = 1000;
    SurfelGrid grid(1.0F, 4);
    for (int frame = 1; frame <= kFrames; ++frame) {
        Surfels samples;
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y)
                samples.push_back({{x + 0.5F, y + 0.5F, 0}, Eigen::Vector3f::UnitZ(), static_cast<float>(frame)});
        }
        grid.add(samples);
    }
    const Surfels kept = grid.kept();
    ASSERT_EQ(kept.size(), 4 * grid.size());
    EXPECT_EQ(grid.keptSize(), kept.size());
    const auto later = std::count_if(kept.begin(), kept.end(), [](const Surfel& s) { return s.weight > kFrames / 2; });
    EXPECT_NEAR(static_cast<double>(later) / static_cast<double>(kept.size()), 0.5, 0.15);
}
