#include "platform/data/RangeData.h"
#include "platform/reconstruction/inner/PlaneFit.h"
#include "platform/reconstruction/inner/ScannerFrames.h"
#include "tests/support/RangeScans.h"
#include "tests/support/Shapes.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <tuple>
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

TEST(FrameOrientation, NormalsFittedToFaceASharedOriginTellNoSide)
{
    // A ring of balls scanned from around, all frames in a shared frame whose origin is the ring's centre, outside the
    // solid, with normals fitted to face that origin, as where the files brought none: they face outward on the ring's
    // inside and inward on its outside, while the surface of a frame, sided by its shape, faces the origin at some
    // places and away from it at others. Nor does the ring close around its centre. Its surface faces outward.
    Balls ring;
    ring.balls.clear();
    for (int k = 0; k < 24; ++k) {
        const double turn = 2 * EIGEN_PI * k / 24;
        ring.balls.push_back({{12 * std::cos(turn), 12 * std::sin(turn), 0}, 5});
    }
    const std::vector<RangeData> scans = ring.scans(12, 0.4, 0.01);
    std::vector<Cloud> clouds(scans.size());
    std::vector<std::vector<Vector3f>> outward(scans.size());
    Sources frames;
    for (std::size_t f = 0; f < scans.size(); ++f) {
        for (std::size_t k = 0; k < scans[f].vCoords.size(); ++k) {
            const Vector3f point = scans[f].RT.apply(scans[f].vCoords[k]);
            const Vector3f normal = scans[f].RT.rotate(scans[f].vNrvs[k]);
            clouds[f].vCoords.push_back(point);
            clouds[f].vNrvs.push_back(normal.dot(point) > 0 ? Vector3f(-normal) : normal);
            outward[f].push_back(normal);
        }
        clouds[f].vNrvEnabled = true;
        frames.emplace_back(&clouds[f], RigidMatrix());
    }
    std::vector<std::size_t> all(frames.size());
    std::iota(all.begin(), all.end(), 0);
    orient_frames(frames, all, {}, {}, 0.4F);

    std::size_t agreeing = 0;
    std::size_t total = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        ASSERT_TRUE(frames[f].oriented);
        for (std::size_t k = 0; k < outward[f].size(); ++k) {
            const float agreement = (*frames[f].oriented)[k].dot(outward[f][k]);
            if (agreement != 0) {
                ++total;
                agreeing += agreement > 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(total, 0U);
    EXPECT_GT(static_cast<double>(agreeing), 0.99 * static_cast<double>(total)) << agreeing << " of " << total;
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

TEST(FramesSeenElsewhere, AreToldByMoreThanOneSurfaceAlongTheirRays)
{
    // Two plates 20 mm apart in depth, both seen whole by a scanner off to the side, in a file without normals or grid.
    // From beside the scanner's place, the near plate hides much of the far one, which a scanner there never sees.
    const Vector3f scanner(200, 0, 0);
    Cloud plates;
    for (float y = -10; y <= 10; y += 1) {
        for (float x = -10; x <= 10; x += 1)
            plates.vCoords.emplace_back(x, y, 100);
        for (float x = 0; x <= 30; x += 1)
            plates.vCoords.emplace_back(x, y, 120);
    }
    for (const auto& [name, origin, isElsewhere] :
         {std::tuple{"seen from its origin", scanner, false},
          std::tuple{"seen from beside its origin", Vector3f(0, 0, 0), true}}) {
        SCOPED_TRACE(name);
        RangeData frame;
        Cloud moved;
        for (const Vector3f& point : plates.vCoords)
            moved.vCoords.push_back(point - origin);
        frame.set_scan(std::move(moved));
        RigidMatrix placement;
        placement.translation = origin.cast<double>();
        const std::vector<std::size_t> elsewhere = frames_seen_elsewhere({Source(&frame, placement)}, {}, {}).elsewhere;
        EXPECT_EQ(elsewhere.size(), isElsewhere ? 1 : 0);
    }
}

TEST(SidedNormals, TangentPlanesFarApartDoNotTurnASide)
{
    // A patch 1 mm apart, and one point 27 mm from it whose tangent plane, extended that far, passes in front of the
    // patch while the patch's passes behind the point, as a sparse sample of a frame links two surfaces. Both sides
    // came fitted to face the origin, and each is kept.
    const Vector3f normal = Vector3f(-0.08F, -0.84F, -0.53F).normalized();
    const Vector3f across = normal.unitOrthogonal();
    const Vector3f up = normal.cross(across);
    std::vector<Vector3f> points{{-11.4F, -39.8F, 304.9F}};
    std::vector<Vector3f> normals{Vector3f(0.4F, 0.89F, -0.23F).normalized()};
    for (int row = -5; row <= 5; ++row) {
        for (int column = -5; column <= 5; ++column) {
            points.push_back(Vector3f(-20.8F, -34.5F, 279.7F) + static_cast<float>(row) * up +
                             static_cast<float>(column) * across);
            normals.push_back(normal);
        }
    }
    const SidedNormals sided = sided_normals(PointIndex(points), normals, 0.5F, 0.9F, true);
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_GT(sided.normals[i].dot(normals[i]), 0) << "point " << i;
}
