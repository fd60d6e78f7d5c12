/*
 * Cuts meshes with a plane and judges what is kept by volume, area, border loops and colours
 * rather than by listed vertices. Cuts that should succeed go through clipped, and
 * expectHalvesMakeTheWhole builds on it to cut one mesh from both sides and weigh the halves
 * against the whole. The shapes are chosen so that the plane meets vertices, edges, flat faces,
 * cavities or holes. A last test leaves cutting aside and checks the frame and size reported for a
 * section.
 */
#include "platform/mesh/Clip.h"

#include "platform/data/Result.h"
#include "platform/mesh/CutPlane.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <gtest/gtest.h>

#include <random>

using namespace VelmAlgorithm;
using namespace VelmTest;
using Eigen::Vector3d;
using Eigen::Vector3f;

namespace {

BaseTriMesh clipped(const BaseTriMesh& mesh, const Vector3d& normal, const Vector3d& point, bool close = true)
{
    BaseTriMesh kept;
    // A failed cut is recorded but does not stop the test, so the caller goes on to measure
    // whatever kept holds.
    EXPECT_EQ(ClipClosedSurface().RequestData(mesh, kept, normal, point, close), kSuccess);
    return kept;
}

BaseTriMesh insideOut(BaseTriMesh mesh)
{
    for (BaseTriFace& face : mesh.faces)
        std::swap(face[1], face[2]);
    return mesh;
}

/// Caps that overlapped would keep the volume but not the area, and the two would differ.
void expectHalvesMakeTheWhole(const BaseTriMesh& mesh, const Vector3d& normal, const Vector3d& point)
{
    const BaseTriMesh above = clipped(mesh, normal, point);
    const BaseTriMesh below = clipped(mesh, -normal, point);
    expectClosed(above);
    expectClosed(below);
    EXPECT_NEAR((volume(above) + volume(below)) / volume(mesh), 1.0, 1e-5);
    // The same cut with and without closing differs by the cap alone. Both caps cover one
    // cross-section, so their areas must agree.
    const double capAbove = area(above) - area(clipped(mesh, normal, point, false));
    const double capBelow = area(below) - area(clipped(mesh, -normal, point, false));
    EXPECT_NEAR(capAbove, capBelow, 1e-5 * area(mesh));
    // The normal may have any length, as {3, 0, 4} has 5, so it is scaled to 1 to make the product
    // a distance. The small negative bound leaves room for float rounding.
    for (const Vector3f& vertex : above.vCoords)
        ASSERT_GT(normal.normalized().dot(vertex.cast<double>() - point), -1e-4);
}

TEST(Clip, ClosedHalvesMakeTheWhole)
{
    // A box of side 4 in 4 cells has vertices at -2, -1, 0, 1 and 2, so z = 1 runs along a row of
    // edges. The ring's inner wall stands at 10 - 3 = 7, so x = 7 just touches it, while x = 1
    // crosses the tube twice.
    const struct {
        const char* name;
        BaseTriMesh mesh;
        Vector3d normal;
        Vector3d point;
    } cases[] = {
        {"slanted", sphere(10), {3, 0, 4}, {1, 1, 1}},
        {"along edges", box({4, 4, 4}, 4), {0, 0, 1}, {0, 0, 1}},
        {"through corners", box({4, 4, 4}, 2), {1, 1, 0}, {0, 0, 0}},
        {"a ring", torus(10, 3), {0, 0, 1}, {0, 0, 0.5}},
        {"two discs", torus(10, 3), {1, 0, 0}, {1, 0, 0}},
        {"through a saddle", torus(10, 3), {1, 0, 0}, {7, 0, 0}},
        {"far from the origin", moved(sphere(10), motion({1, 2, 3}, 30, {900, -700, 0})), {0, 1, 1}, {900, -700, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectHalvesMakeTheWhole(c.mesh, c.normal, c.point);
    }
}

TEST(Clip, AnyPlaneThroughAVertexOfARoughRingLeavesClosedHalves)
{
    const BaseTriMesh ring = withNoise(torus(10, 3), 0.08F);
    std::mt19937 random(7);
    std::normal_distribution<double> direction;
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        // Braces make the three draws happen from left to right; arguments in parentheses could be
        // drawn in another order.
        const Vector3d normal{direction(random), direction(random), direction(random)};
        expectHalvesMakeTheWhole(ring, normal, ring.vCoords[random() % ring.vCoords.size()].cast<double>());
    }
}

TEST(Clip, PlateausRidgesAndPitsInThePlaneLeaveClosedHalves)
{
    for (unsigned seed = 0; seed < 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        BaseTriMesh terrain = box({8, 8, 32}, 8);
        for (Vector3f& vertex : terrain.vCoords) {
            // The lid of a box 32 high lies at z = 16, and each of its vertices ends at 15, 16 or
            // 17. Those left at 16 lie exactly in the cutting plane.
            if (vertex.z() == 16)
                vertex.z() += static_cast<float>(random() % 3) - 1;
        }
        const BaseTriMesh above = clipped(terrain, {0, 0, 1}, {0, 0, 16});
        const BaseTriMesh below = clipped(terrain, {0, 0, -1}, {0, 0, 16});
        expectClosed(above);
        expectClosed(below);
        EXPECT_NEAR(volume(above) + volume(below), volume(terrain), 0.05);
    }
}

TEST(Clip, CapsAnIslandInsideACavity)
{
    const BaseTriMesh nested = joined(joined(box({6, 6, 6}), insideOut(box({4, 4, 4}))), box({2, 2, 2}));
    const BaseTriMesh half = clipped(nested, {0, 0, 1}, {0, 0, 0});
    expectClosed(half);
    // The plane halves each of the three boxes. The cap is the 6 by 6 square less the 4 by 4
    // cavity plus the 2 by 2 island, 24 in all.
    EXPECT_NEAR(area(half), area(nested) / 2 + (36 - 16 + 4), 1e-4);
}

TEST(Clip, StaysOpenUnlessAskedAndKeepsAFloorThatLiesInThePlane)
{
    EXPECT_EQ(topologyOf(clipped(sphere(10), {0, 0, 1}, {0, 0, 2}, false)).borderLoops, 1);
    for (const bool close : {false, true}) {
        const BaseTriMesh whole = clipped(box({2, 2, 2}), {0, 0, 1}, {0, 0, -1}, close);
        expectClosed(whole);
        EXPECT_NEAR(volume(whole), 8, 1e-6);
        // Here only the lid touches the plane and the rest lies behind it, so nothing is kept.
        EXPECT_TRUE(clipped(box({2, 2, 2}), {0, 0, 1}, {0, 0, 1}, close).vCoords.empty());
    }
}

TEST(Clip, BridgesHolesThatCrossThePlaneButGivesASheetNoCap)
{
    const BaseTriMesh holed = withHole(withHole(sphere(10, 4), {10, 0, 0}, 2), {-10, 0, 0}, 2);
    const BaseTriMesh half = clipped(holed, {0, 0, 1}, {0, 0, 0.1});
    expectSound(half);
    EXPECT_EQ(topologyOf(half).borderLoops, 2);
    // A full disc of radius 10 has an area of 314; the straight bridges across the two holes cut a
    // little off it.
    EXPECT_NEAR(area(half) - area(clipped(holed, {0, 0, 1}, {0, 0, 0.1}, false)), 313, 3);

    const BaseTriMesh strip = clipped(sheet(10, 8), {1, 0, 0}, {1, 0, 0});
    expectSound(strip);
    EXPECT_EQ(strip.faces.size(), clipped(sheet(10, 8), {1, 0, 0}, {1, 0, 0}, false).faces.size());
}

TEST(Clip, ColoursAndTextureStayInPlace)
{
    const BaseTriMesh painted = withColors(withTexture(box({10, 10, 10}, 2), 256));
    const BaseTriMesh kept = clipped(painted, {1, 0.4, 0.2}, {-1, 0, 0}, false);
    expectSound(kept);
    // The colour is linear in the position, with -5 giving 0 and 5 giving 1, so vertices made on
    // cut edges must match it as well as old ones.
    for (size_t vertex = 0; vertex < kept.vCoords.size(); ++vertex)
        ASSERT_LT((kept.vColors[vertex] - (kept.vCoords[vertex] / 10 + Vector3f::Constant(0.5F))).norm(), 1e-5);
    for (size_t face = 0; face < kept.faces.size(); ++face) {
        const Vector3f expected = centreOf(kept, face) / 10 + Vector3f::Constant(0.5F);
        ASSERT_LT((textureColorOf(kept, face) - expected).head<2>().norm(), 0.02);
    }
    const BaseTriMesh capped = clipped(painted, {1, 0.4, 0.2}, {-1, 0, 0});
    expectClosed(capped);
    EXPECT_TRUE(capped.has_uvs() && capped.has_colors());
}

TEST(Clip, RefusesBadInputAndLeavesTheOutputAlone)
{
    BaseTriMesh damaged = box({2, 2, 2});
    damaged.faces[3][1] = 99;
    // The output starts with a shape of its own, so that a refused call that wrote to it would
    // show.
    BaseTriMesh output = sheet(1, 1);
    const ClipClosedSurface clip;
    EXPECT_EQ(clip.RequestData(damaged, output, {0, 0, 1}, {0, 0, 0}, true), kIllegalInput);
    EXPECT_EQ(clip.RequestData(box({2, 2, 2}), output, {0, 0, 0}, {0, 0, 0}, true), kIllegalInput);
    EXPECT_EQ(clip.RequestData(box({2, 2, 2}), output, {0, 0, 1}, {0, NAN, 0}, true), kIllegalInput);
    expectSameGeometry(output, sheet(1, 1));
    EXPECT_TRUE(clipped({}, {0, 0, 1}, {0, 0, 0}).faces.empty());
}

TEST(CutPlane, TheFrameIsARotationWhateverTheRightDirection)
{
    const Vector3f centre(1, 2, 3);
    const Vector3f normal(0, 0, -5);
    // The second and third directions have no part in the plane, yet must give the same frame as
    // the first, whose part in the plane is the x axis.
    for (const Vector3f& right : {Vector3f(2, 0, 1), normal, Vector3f(0, 0, 0)}) {
        Vector3f middle;
        float width = 0;
        float height = 0;
        RigidMatrix frame;
        ASSERT_EQ(get_mesh_cut_plane_info(box({4, 6, 8}), centre, normal, right, middle, width, height, frame), 0);
        EXPECT_TRUE(frame.rotation.isApprox(Vector3d(1, -1, -1).asDiagonal().toDenseMatrix()));
        EXPECT_LT(frame.apply(centre).norm(), 1e-6);
        // The middle is that of the section, not the given centre: the box stands around the
        // origin, so its section at z = 3 is centred on the z axis and measures 4 by 6.
        EXPECT_TRUE(middle.isApprox(Vector3f(0, 0, 3)));
        EXPECT_EQ(Eigen::Vector2f(width, height), Eigen::Vector2f(4, 6));
    }
}

} // namespace
