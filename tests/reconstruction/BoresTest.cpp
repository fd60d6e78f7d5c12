#include "platform/reconstruction/inner/Bores.h"
#include "platform/data/PointIndex.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VelmAlgorithm;
using Eigen::Vector3f;

namespace {

constexpr float kVoxel = 0.3F;
constexpr float kRadius = 3;
constexpr float kTop = 5; ///< The measured wall runs from z 0 up to here.
constexpr int kAround = 64;
constexpr int kUp = 17;

/// The measured wall of a bore about the z axis, as closing gets it: a band of faces with a rim at either end.
BaseTriMesh wall()
{
    BaseTriMesh mesh;
    for (int ring = 0; ring < kUp; ++ring) {
        for (int step = 0; step < kAround; ++step) {
            const float angle = 2 * 3.14159265F * static_cast<float>(step) / kAround;
            const float z = kTop * static_cast<float>(ring) / (kUp - 1);
            mesh.vCoords.emplace_back(kRadius * std::cos(angle), kRadius * std::sin(angle), z);
        }
    }
    for (int ring = 0; ring + 1 < kUp; ++ring) {
        for (int step = 0; step < kAround; ++step) {
            const int a = ring * kAround + step;
            const int b = ring * kAround + (step + 1) % kAround;
            mesh.faces.push_back({a, a + kAround, b});
            mesh.faces.push_back({b, a + kAround, b + kAround});
        }
    }
    return mesh;
}

Surfel surfel(const Vector3f& position, const Vector3f& normal)
{
    return {position, normal.normalized(), 1};
}

/// Surfels all round the wall of a bore of `radius` about the z axis, from z 0 up to kTop, a voxel apart, facing the
/// axis.
Surfels wall_surfels(float radius)
{
    Surfels surfels;
    const int around = static_cast<int>(2 * 3.14159265F * radius / kVoxel);
    for (float height = 0; height <= kTop; height += kVoxel) {
        for (int step = 0; step < around; ++step) {
            const float angle = 2 * 3.14159265F * static_cast<float>(step) / static_cast<float>(around);
            const Vector3f radial(std::cos(angle), std::sin(angle), 0);
            surfels.push_back(surfel(radius * radial + Vector3f(0, 0, height), -radial));
        }
    }
    return surfels;
}

/// The surfels of the wall; and on a disc or ring square to the axis at `z`, facing `up`, from `inner` to `outer`
/// millimetres off the axis.
Surfels surfels_of(float z, float inner, float outer, float up)
{
    Surfels surfels = wall_surfels(kRadius);
    for (float x = -outer; x <= outer; x += kVoxel) {
        for (float y = -outer; y <= outer; y += kVoxel) {
            const float off = std::hypot(x, y);
            if (off >= inner && off <= outer)
                surfels.push_back(surfel({x, y, z}, {0, 0, up}));
        }
    }
    return surfels;
}

/// The measured part of a bore's wall about the z axis, from `first` to `last` radians round it, from `bottom` up to
/// `top`; appended to `mesh`.
void add_strip(BaseTriMesh& mesh, float radius, float first, float last, int steps, float bottom = 0, float top = kTop)
{
    const int start = static_cast<int>(mesh.vCoords.size());
    for (int ring = 0; ring < kUp; ++ring) {
        for (int step = 0; step <= steps; ++step) {
            const float angle = first + (last - first) * static_cast<float>(step) / static_cast<float>(steps);
            mesh.vCoords.emplace_back(radius * std::cos(angle), radius * std::sin(angle),
                                      bottom + (top - bottom) * static_cast<float>(ring) / (kUp - 1));
        }
    }
    for (int ring = 0; ring + 1 < kUp; ++ring) {
        for (int step = 0; step < steps; ++step) {
            const int a = start + ring * (steps + 1) + step;
            mesh.faces.push_back({a, a + steps + 1, a + 1});
            mesh.faces.push_back({a + 1, a + steps + 1, a + steps + 2});
        }
    }
}

BaseTriMesh strip(float radius, float first, float last, int steps)
{
    BaseTriMesh mesh;
    add_strip(mesh, radius, first, last, steps);
    return mesh;
}

/// How far down the axis the bore says the wall runs: the lowest place, in steps of a tenth of a voxel, where its
/// distance there is given.
float lowest_reach(const std::vector<Bore>& bores)
{
    float lowest = kTop;
    for (float z = kTop; z > -20; z -= kVoxel / 10) {
        const bool reaches = std::any_of(bores.begin(), bores.end(), [&](const Bore& bore) {
            const std::optional<float> distance = bore.distance({0, 0, z});
            return distance && std::abs(*distance - kRadius) < 0.05F;
        });
        if (reaches)
            lowest = z;
    }
    return lowest;
}

} // namespace

TEST(Bores, AWallRunsOnToTheFloorOrFaceItMeetsAndNoFurther)
{
    struct Case {
        const char* what;
        float z, inner, outer, up;
        float reach; ///< The lowest z at which the bore still says where its wall is.
    };
    // Where nothing below counts, the wall runs two voxels beyond its last surfels; it stops at a floor, and runs as
    // far through a face that it opens onto.
    const Case cases[] = {
        {"a blind bore's bottom, unseen where it meets the wall", -2, 0, 2.5F, 1, -2},
        {"a blind bore's bottom, three radii below what was seen of the wall", -9, 0, 2.5F, 1, -9},
        {"a disc too far below to be the bore's", -14, 0, 2.5F, 1, -2 * kVoxel},
        {"the shoulder of a counterbore, facing away, which the hollow runs on through", -2, 3.5F, 5.5F, -1,
         -2 - 2 * kVoxel},
        {"a face around the bore further off than its radius", -5, 3.5F, 5.5F, -1, -2 * kVoxel},
    };
    const BaseTriMesh measured = wall();
    for (const Case& c : cases) {
        const Surfels surfels = surfels_of(c.z, c.inner, c.outer, c.up);
        const PointIndex index(positions_of(surfels));
        const std::vector<Bore> bores = bores_at_rims(measured, surfels, index, kVoxel);
        ASSERT_FALSE(bores.empty()) << c.what;
        for (const Bore& bore : bores) {
            EXPECT_NEAR(bore.radius, kRadius, 0.02) << c.what;
            EXPECT_NEAR(std::abs(bore.axis.z()), 1, 1e-3) << c.what;
        }
        EXPECT_NEAR(lowest_reach(bores), c.reach, kVoxel / 5) << c.what;
    }
}

TEST(Bores, ACurveWithSurfaceInsideItsCircleIsNoBore)
{
    // The wall as before, with a surface across its hollow, such as a web or the far side of a shell.
    const Surfels surfels = surfels_of(kTop / 2, 0, kRadius / 2, 1);
    EXPECT_TRUE(bores_at_rims(wall(), surfels, PointIndex(positions_of(surfels)), kVoxel).empty());
}

TEST(Bores, APlaceInTheHollowOfOneIsOpenWhateverAnotherSays)
{
    // A narrow bore whose hollow runs on through the shoulder of a counterbore below it, and the counterbore.
    Bore narrow;
    narrow.radius = 2.5F;
    narrow.low = -2;
    narrow.high = 10;
    narrow.margin = 2 * kVoxel;
    Bore wide;
    wide.radius = 5;
    wide.margin = 2 * kVoxel;
    wide.low = -10;
    wide.high = -2 - wide.margin;
    // Just below the shoulder, beside the narrow bore's wall: in its material by that bore, open in the counterbore.
    const Vector3f place(3, 0, -2.3F);
    ASSERT_LT(narrow.distance(place).value_or(0), 0);
    EXPECT_NEAR(hollow_distance({narrow, wide}, place).value_or(0), 2, 1e-5);
    EXPECT_NEAR(hollow_distance({wide, narrow}, place).value_or(0), 2, 1e-5);
    EXPECT_FALSE(hollow_distance({narrow, wide}, Vector3f(20, 0, 0)));
}

TEST(Bores, AStretchOfAPassageThatWentUnseenIsBridgedByOneBore)
{
    // A passage about the z axis, a little wider above a stretch of its wall that went unseen than below it: its wall
    // was measured from z 0 to 4 and from 7 to 10, and the rim of each part shows it. Each rim's bore alone is fitted
    // to the wall beside it; across the stretch, the wider one's wall would bulge out of the narrower's. Nor may a
    // hair's change of the voxel or of where the passage lies change what is found.
    constexpr float kBelow = 3;
    constexpr float kAbove = 3.08F;
    constexpr float kShift = 300;
    constexpr int kSteps = 64;
    for (const float voxel : {kVoxel, kVoxel * (1 + 2e-5F)}) {
        for (const float shift : {0.0F, kShift}) {
            BaseTriMesh measured;
            add_strip(measured, kBelow, 0, 2 * 3.14159265F, kSteps, 0, 4);
            add_strip(measured, kAbove, 0, 2 * 3.14159265F, kSteps, 7, 10);
            Surfels surfels;
            for (const Surfel& below : wall_surfels(kBelow)) {
                if (below.position.z() <= 4)
                    surfels.push_back(below);
            }
            for (Surfel above : wall_surfels(kAbove)) {
                above.position.z() += 7;
                if (above.position.z() <= 10)
                    surfels.push_back(above);
            }
            const Vector3f offset(shift, 0, 0);
            for (Eigen::Vector3f& vertex : measured.vCoords)
                vertex += offset;
            for (Surfel& each : surfels)
                each.position += offset;
            const std::vector<Bore> bores = bores_at_rims(measured, surfels, PointIndex(positions_of(surfels)), voxel);
            ASSERT_EQ(bores.size(), 1U) << voxel << " " << shift;
            EXPECT_NEAR(std::abs(bores[0].axis.z()), 1, 1e-3);
            // The bore of the wall measured longer, below, whichever rim it was found from.
            EXPECT_NEAR(bores[0].radius, kBelow, 0.01) << voxel << " " << shift;
            EXPECT_NEAR(bores[0].off(offset), 0, 0.01);
            for (const float z : {0.5F, 5.5F, 9.5F})
                EXPECT_TRUE(bores[0].distance(offset + Vector3f(0, 0, z))) << z;
        }
    }
}

TEST(Bores, AStripOfAWideWallIsFittedWithTheSurfelsAllRoundIt)
{
    // The measured surface holds a strip of the wall of a wide bore, as beside a short rim; the surfels show the rest.
    // The strip alone turns too little to tell a cylinder from a plane.
    constexpr float kWide = 8;
    const Surfels surfels = wall_surfels(kWide);
    const std::vector<Bore> bores =
        bores_at_rims(strip(kWide, 0, 0.3F, 8), surfels, PointIndex(positions_of(surfels)), kVoxel);
    ASSERT_EQ(bores.size(), 1U);
    EXPECT_NEAR(bores[0].radius, kWide, 0.02);
    EXPECT_NEAR(std::abs(bores[0].axis.z()), 1, 1e-3);
}

TEST(Bores, TheRoundedFloorOfASlitWhoseSidesCrossItsCircleIsNoBore)
{
    // The rounded floor of a slit was measured over the lower part of a circle about the z axis, and its sides, the
    // planes x = +-1, above it; between them the slit went unseen. It is narrower than the circle, whose wall would cut
    // into the material on either side. The floor alone is a strip of a bore's wall.
    constexpr float kFirst = 3.5F;
    constexpr float kLast = 5.9F;
    constexpr float kSide = 1;
    Surfels floor;
    const int around = static_cast<int>((kLast - kFirst) * kRadius / kVoxel);
    for (float height = 0; height <= kTop; height += kVoxel) {
        for (int step = 0; step <= around; ++step) {
            const float angle = kFirst + (kLast - kFirst) * static_cast<float>(step) / static_cast<float>(around);
            const Vector3f radial(std::cos(angle), std::sin(angle), 0);
            floor.push_back(surfel(kRadius * radial + Vector3f(0, 0, height), -radial));
        }
    }
    Surfels slit = floor;
    for (float height = 0; height <= kTop; height += kVoxel) {
        for (float y = 2.2F; y < 5; y += kVoxel) {
            slit.push_back(surfel({kSide, y, height}, {-1, 0, 0}));
            slit.push_back(surfel({-kSide, y, height}, {1, 0, 0}));
        }
    }
    const BaseTriMesh measured = strip(kRadius, kFirst, kLast, 16);
    const std::vector<Bore> alone = bores_at_rims(measured, floor, PointIndex(positions_of(floor)), kVoxel);
    ASSERT_EQ(alone.size(), 1U);
    EXPECT_NEAR(alone[0].radius, kRadius, 0.02);
    EXPECT_TRUE(bores_at_rims(measured, slit, PointIndex(positions_of(slit)), kVoxel).empty());
}

TEST(Bores, ACurveEndedByAFaceSlopingAcrossItIsNoBore)
{
    // The end of a groove about the z axis, as where facets meet: a face, z = 2.9 + 0.7 x, slopes across it at 35
    // degrees, and the wall runs up to it. The face was seen only within 0.8 mm of the wall, too near it to cross the
    // circle by depth alone, but it does not face the axis as the wall does; a hollow there would sink a pit into it.
    constexpr float kSeen = 0.8F;
    const auto face = [](float x) { return 2.9F + 0.7F * x; };
    Surfels surfels;
    for (const Surfel& onWall : wall_surfels(kRadius)) {
        if (onWall.position.z() < face(onWall.position.x()))
            surfels.push_back(onWall);
    }
    for (float x = -kRadius; x <= kRadius; x += kVoxel) {
        for (float y = -kRadius; y <= kRadius; y += kVoxel) {
            const float off = std::hypot(x, y);
            if (off >= kRadius - kSeen && off <= kRadius)
                surfels.push_back(surfel({x, y, face(x)}, {0.7F, 0, -1}));
        }
    }
    EXPECT_TRUE(bores_at_rims(wall(), surfels, PointIndex(positions_of(surfels)), kVoxel).empty());
}
