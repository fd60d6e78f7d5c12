#include "platform/data/RangeData.h"
#include "platform/reconstruction/inner/ScannerFrames.h"
#include "tests/support/Shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

TEST(FramesSeenElsewhere, AreToldBySidesThatCreasesDoNotTurn)
{
    // Both faces of a crease along y, 100 mm ahead of a scanner at the origin that looks along z: a groove or a ridge
    // whose faces' normals lie 130 degrees apart, or a blunt ridge whose faces' normals lie 45 degrees apart. The frame
    // is in the scanner's coordinates, or in a shared frame whose origin sees one face from the front and the other
    // from behind. Its normals face the scanner, or were fitted to face the frame's origin.
    struct Case {
        std::string name;
        float degreesApart;
        float bend; ///< 1 for a ridge, -1 for a groove.
        Vector3f origin;
        bool fitted;
    };
    const Vector3f beside(300, 0, 100);
    const std::vector<Case> cases = {{"a groove seen by its scanner", 130, -1, Vector3f::Zero(), false},
                                     {"a ridge seen by its scanner", 130, 1, Vector3f::Zero(), false},
                                     {"a groove in a shared frame", 130, -1, beside, false},
                                     {"a ridge in a shared frame", 130, 1, beside, false},
                                     {"a blunt ridge fitted to face a shared origin", 45, 1, {-298, 0, 70}, true},
                                     {"a groove fitted to face its scanner", 130, -1, Vector3f::Zero(), true},
                                     {"a ridge fitted to face its scanner", 130, 1, Vector3f::Zero(), true}};
    for (const auto& [name, degreesApart, bend, origin, fitted] : cases) {
        SCOPED_TRACE(name);
        const float slope = std::tan(degreesApart / 2 * static_cast<float>(EIGEN_PI) / 180);
        Cloud points;
        for (float x = -14.75F; x < 15; x += 0.5F) {
            for (float y = -15; y <= 15; y += 0.5F) {
                const Vector3f point(x, y, 100 + bend * slope * std::abs(x));
                Vector3f normal = Vector3f(bend * slope * (x < 0 ? -1.0F : 1.0F), 0, -1).normalized();
                if (fitted && normal.dot(point - origin) > 0)
                    normal = -normal;
                points.vCoords.push_back(point - origin);
                points.vNrvs.push_back(normal);
            }
        }
        points.vNrvEnabled = true;
        RangeData frame;
        frame.set_scan(std::move(points));
        frame.vNrvFitted = fitted;
        RigidMatrix placement;
        placement.translation = origin.cast<double>();
        const std::vector<std::size_t> elsewhere = frames_seen_elsewhere({Source(&frame, placement)}, {}, {}).elsewhere;
        EXPECT_EQ(elsewhere.size(), origin.isZero() ? 0 : 1);
    }
}
