#include "platform/reconstruction/inner/Density.h"
#include "platform/data/PointIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace VelmAlgorithm;
using Eigen::Vector3f;

namespace {

constexpr float kPitch = 0.3F;
constexpr int kGridSide = 21;
constexpr int kLineLength = 30;

/// A square grid of points, a line of points far from it, and six points bunched within a tenth of a millimetre, a
/// little more than a millimetre above the grid's middle: the sliver of a face seen deep in a slot.
struct Points {
    std::vector<Vector3f> all;
    std::size_t gridMiddle = 0;
    std::size_t lineMiddle = 0;
    std::size_t bunched = 0;

    Points()
    {
        for (int row = 0; row < kGridSide; ++row) {
            for (int column = 0; column < kGridSide; ++column)
                all.emplace_back(kPitch * static_cast<float>(column), kPitch * static_cast<float>(row), 0);
        }
        gridMiddle = static_cast<std::size_t>(kGridSide * kGridSide / 2);
        lineMiddle = all.size() + kLineLength / 2;
        for (int k = 0; k < kLineLength; ++k)
            all.emplace_back(kPitch * static_cast<float>(k), 20, 0);
        bunched = all.size();
        const Vector3f middle = all[gridMiddle] + Vector3f(0, 0, 1.2F);
        for (int k = 0; k < 6; ++k) {
            const float angle = static_cast<float>(k);
            all.push_back(middle + 0.05F * Vector3f(std::cos(angle), std::sin(angle), 0.3F * std::sin(2 * angle)));
        }
    }
};

} // namespace

TEST(Density, APointStandsForItsNeighboursUnlessItIsOneOfAFewBunchedTogether)
{
    const Points points;
    const PointIndex index(points.all);
    const Density density(index);
    struct Case {
        std::string name;
        std::size_t point;
        float least;
        float most;
    };
    const Case cases[] = {
        // The eighth neighbour of a grid's point is a diagonal one.
        {"grid", points.gridMiddle, std::sqrt(2.0F) * kPitch - 1e-4F, std::sqrt(2.0F) * kPitch + 1e-4F},
        // A line of points, as a grazing scan leaves, keeps all of its reach: its nearer half of the neighbours lie
        // within half of it.
        {"line", points.lineMiddle, 4 * kPitch - 1e-4F, 4 * kPitch + 1e-4F},
        // Not the distance to the grid below.
        {"bunched", points.bunched, 0.01F, 0.15F},
    };
    for (const Case& c : cases) {
        EXPECT_GE(density.radius(c.point), c.least) << c.name;
        EXPECT_LE(density.radius(c.point), c.most) << c.name;
    }
}
