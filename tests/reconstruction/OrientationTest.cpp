#include "platform/reconstruction/inner/ScannerFrames.h"
#include "tests/support/Shapes.h"

#include <gtest/gtest.h>

using namespace VelmAlgorithm;
using namespace VelmTest;
using Eigen::Vector3f;

TEST(FrameOrientation, PointsTooFewToTellTheirSideGetNoNormal)
{
    // A cap of a ball, seen from one side, and away from it a few points that nothing links to the rest, all without
    // normals in a frame whose origin is no scanner's.
    const Vector3f origin(0, 0, -300);
    const Cloud ball = spherePoints(10, 6000);
    Cloud frame;
    for (const Vector3f& point : ball.vCoords) {
        if (point.z() > 3)
            frame.vCoords.push_back(point - origin);
    }
    const std::size_t capPoints = frame.vCoords.size();
    const Vector3f island(40, 0, 0);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 5; ++column)
            frame.vCoords.push_back(island + Vector3f(0.4F * row, 0.4F * column, 0.02F * (row * column % 3)) - origin);
    }
    RigidMatrix placement;
    placement.translation = origin.cast<double>();
    Sources frames{Source(&frame, placement)};
    orient_frames(frames, {0}, {}, {}, 0.45F);

    ASSERT_TRUE(frames[0].oriented);
    const std::vector<Vector3f>& normals = *frames[0].oriented;
    std::size_t outward = 0;
    for (std::size_t i = 0; i < capPoints; ++i)
        outward += normals[i].dot(frame.vCoords[i] + origin) > 0 ? 1 : 0;
    EXPECT_EQ(outward, capPoints) << "the cap faces away from its centre";
    for (std::size_t i = capPoints; i < normals.size(); ++i)
        EXPECT_EQ(normals[i], Vector3f::Zero()) << "point " << i - capPoints << " of the few";
}
