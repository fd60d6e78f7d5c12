/*
 * Opens holes in meshes, fills them and checks that the patches close the mesh without folds,
 * repeats or empty faces and follow the surface, its colours and its texture. Most tests work on
 * the indexed mesh directly, with without deleting faces by their centres and filled closing the
 * loops below a given perimeter. The region tests convert to a half-edge mesh instead, build
 * patches there and merge them back into the indexed mesh, which must still have the border that
 * each patch was made for.
 */
#include "platform/mesh/HoleRegions.h"
#include "platform/mesh/MarkerHoles.h"
#include "platform/mesh/Repair.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace VelmAlgorithm;
using namespace VelmTest;
using Eigen::Vector3f;

namespace {

// Works on its own copy, so callers can compare the result with the mesh they passed. The default
// limit is far above the perimeter of any loop in these tests, so each one is filled.
BaseTriMesh filled(BaseTriMesh mesh, const FillHolesParam& param = {}, double maxPerimeter = 1e9)
{
    EXPECT_EQ(fill_holes_if(
                  mesh, [&](const HoleLoop& loop) { return loop_perimeter(mesh, loop) < maxPerimeter; }, param),
              0);
    return mesh;
}

// The predicate is asked once for each face, in face order, so one that draws random numbers gives
// the same holes for the same seed.
template <typename Doomed>
BaseTriMesh without(BaseTriMesh mesh, Doomed doomed)
{
    std::vector<uint8_t> marks;
    for (std::size_t face = 0; face < mesh.faces.size(); ++face)
        marks.push_back(doomed(centreOf(mesh, face)));
    EXPECT_EQ(delete_faces(mesh, marks), 0);
    return mesh;
}

} // namespace

TEST(Holes, PatchFollowsTheSurfaceAtItsDensityUnlessSmoothingIsOff)
{
    const BaseTriMesh whole = sphere(30, 5);
    const BaseTriMesh holed = withHole(whole, {0, 0, 30}, 12);
    const BaseTriMesh curved = filled(holed);
    expectClosed(curved);
    EXPECT_LT(sphereError(curved, 30), 0.25);
    // The old vertices keep their places at the front of the list and do not move; the patch only
    // appends its own.
    EXPECT_TRUE(std::equal(holed.vCoords.begin(), holed.vCoords.end(), curved.vCoords.begin()));
    const auto added = [&](const BaseTriMesh& mesh) { return double(mesh.faces.size() - holed.faces.size()); };
    // For the whole ball this counts the faces that the hole took away, so the patch must bring
    // back between 0.6 and 1.4 times as many.
    EXPECT_NEAR(added(curved) / added(whole), 1, 0.4);

    const BaseTriMesh flat = filled(holed, {0});
    expectClosed(flat);
    // The hole is at the pole, so a patch without smoothing cannot rise above the rim, while the
    // ball itself reached 30.
    EXPECT_LE(flat.bounds().max.z(), holed.bounds().max.z());
}

TEST(Holes, WindingHoleInAPlaneIsFilledWithoutAFold)
{
    // The inner edge waves between 12 and 28 in five lobes. The limit on x leaves the ring
    // unfinished, so the middle stays joined to the sheet instead of becoming an island.
    const BaseTriMesh holed = without(sheet(100, 100), [](const Vector3f& p) {
        return p.norm() < 40 && p.norm() > 20 + 8 * std::sin(5 * std::atan2(p.y(), p.x())) && p.x() < 15;
    });
    for (const int smooth : {0, 1}) {
        BaseTriMesh mesh = holed;
        // The sheet's outer border lies at least 50 from the centre, so a loop that starts within
        // 45 is the hole.
        ASSERT_EQ(
            fill_holes_if(mesh, [&](const HoleLoop& loop) { return mesh.vCoords[loop[0]].norm() < 45; }, {smooth}), 0);
        expectSound(mesh);
        EXPECT_EQ(topologyOf(mesh).borderLoops, 1);
        // In a plane, a patch that folded over itself would add area, so the full square shows
        // that there is no fold.
        EXPECT_NEAR(area(mesh), 100 * 100, 0.5);
    }
}

TEST(Holes, RaggedOrWindingRimOnABallIsFilledWithoutAFold)
{
    std::mt19937 random(1);
    // In turn: a cap whose limit jumps between 12, 12.4 and 12.8 from face to face, a slot over
    // the top and far down both sides, and a rim that swings between -6 and 22 twice on its way
    // round.
    const std::function<bool(const Vector3f&)> holes[] = {
        [&](const Vector3f& p) { return p.z() > 12 && p.z() > 12 + 0.4F * static_cast<float>(random() % 3); },
        [](const Vector3f& p) { return std::abs(p.y()) < 3 && p.z() > -25; },
        [](const Vector3f& p) { return p.z() > 8 + 14 * std::sin(2 * std::atan2(p.y(), p.x())); },
    };
    for (const auto& hole : holes) {
        BaseTriMesh holed = without(sphere(30, 5), hole);
        remove_non_manifold_verts(holed);
        remove_mesh_smallarea(holed, 0, 100);
        const BaseTriMesh mesh = filled(holed);
        expectClosed(mesh);
        // The ball is centred on the origin, so a face that looks outward has a normal along its
        // own corner. The bound lets slivers pass whose sign is only rounding.
        const auto facesInward = [&](const BaseTriFace& face) {
            const Vector3f& a = mesh.vCoords[face[0]];
            return (mesh.vCoords[face[1]] - a).cross(mesh.vCoords[face[2]] - a).dot(a) < -1e-3F;
        };
        EXPECT_EQ(std::count_if(mesh.faces.begin(), mesh.faces.end(), facesInward), 0) << "hole " << &hole - holes;
    }
}

TEST(Holes, RimOf3600EdgesIsFilled)
{
    // Losing its upper half leaves the ring a trough with two rims, each of 3600 edges.
    const BaseTriMesh pipe = without(torus(100, 10, 3600, 8), [](const Vector3f& p) { return p.z() > 0; });
    const BaseTriMesh mesh = filled(pipe, {1, false});
    expectClosed(mesh);
    // The whole ring is 2 * (100 + 10) = 220 across, so a patch that strayed far from it would
    // break this bound.
    EXPECT_LT(mesh.bounds().size().maxCoeff(), 250);
}

TEST(Holes, AnyRemnantOfAMeshCloses)
{
    std::mt19937 random(1);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        BaseTriMesh source = round % 2 ? withNoise(torus(10, 3, 12, 6), 0.5F, round) : box({4, 4, 4}, 3);
        // Every fifth round draws 20 vertices together into one point, which leaves faces without
        // area around the holes.
        if (round % 5 == 0)
            std::fill_n(source.vCoords.begin(), 20, source.vCoords[0]);
        // The share of faces deleted goes from none, in rounds 0 and 9, to eight in ten, in round
        // 8.
        const BaseTriMesh mesh = filled(without(source, [&](const Vector3f&) { return random() % 10 < round % 9U; }));
        expectSound(mesh);
        ASSERT_EQ(topologyOf(mesh).borderEdges, 0);
        // The repair drops a face that repeats another, so an unchanged count shows that there was
        // none.
        BaseTriMesh repaired = mesh;
        remove_non_manifold_verts(repaired);
        ASSERT_EQ(repaired.faces.size(), mesh.faces.size()) << "a patch repeats a face";
    }
}

TEST(Holes, PatchTakesColoursAndTextureFromItsRim)
{
    const BaseTriMesh holed = withHole(withColors(withTexture(sheet(40, 40))), {5, 5, 0}, 3);
    // The sheet's own border is 4 * 40 = 160 long, over the limit of 100, so only the hole is
    // filled.
    const BaseTriMesh mesh = filled(holed, {}, 100);
    expectSound(mesh);
    // Without new vertices the loop below would check nothing and pass.
    ASSERT_GT(mesh.vCoords.size(), holed.vCoords.size());
    const auto truth = [](const Vector3f& p) -> Eigen::Vector2f { return p.head<2>().array() / 40 + 0.5F; };
    for (std::size_t i = holed.vCoords.size(); i < mesh.vCoords.size(); ++i)
        EXPECT_LT((mesh.vColors[i].head<2>() - truth(mesh.vCoords[i])).norm(), 0.02F);
    for (std::size_t f = holed.faces.size(); f < mesh.faces.size(); ++f)
        EXPECT_LT((textureColorOf(mesh, f).head<2>() - truth(centreOf(mesh, f))).norm(), 0.13F);
}

TEST(Holes, LoopThatIsNoBorderFillsNothing)
{
    BaseTriMesh mesh = withHole(sphere(10), {0, 0, 10}, 3);
    const BaseTriMesh before = mesh;
    const HoleLoop rim = boundary_loops(mesh).at(0);
    // The bad loops are a rim run backwards, indices out of range, an empty loop and the same rim
    // a second time. The good rim before each must not be filled either: the call does all or
    // nothing.
    for (const HoleLoop& bad : {HoleLoop(rim.rbegin(), rim.rend()), HoleLoop{-1, 5, 1 << 30}, HoleLoop{}, rim})
        EXPECT_EQ(fill_holes(mesh, {rim, bad}), 2);
    expectSameGeometry(mesh, before);
}

TEST(HoleRegions, MergeOneByOneAndOnlyWhereTheyStillFit)
{
    BaseTriMesh mesh = withHole(withHole(withTexture(sphere(10, 4)), {0, 0, 10}, 3), {10, 0, 0}, 4);
    TriMesh halfedges;
    ASSERT_EQ(BaseTriMesh_convert_to_TriMesh(mesh, halfedges), 0);
    std::vector<HalfedgeLoop> holes;
    ASSERT_EQ(find_holes(halfedges, holes), 0);
    ASSERT_EQ(holes.size(), 2U);

    HoleRegions first;
    ASSERT_EQ(extract_holes(halfedges, {holes[0]}, first, {}), 0);
    EXPECT_EQ(first.faceMaps[0].size(), first.regions[0].n_faces());
    ASSERT_EQ(merge_back_hole_region(mesh, first.regions[0], first.vertexMaps[0]), 0);
    // The first merge has closed this rim, so the same patch no longer fits.
    EXPECT_EQ(merge_back_hole_region(mesh, first.regions[0], first.vertexMaps[0]), 2);

    ASSERT_EQ(BaseTriMesh_convert_to_TriMesh(mesh, halfedges), 0);
    HoleRegions second;
    // The loops still come from the first conversion. The first is no border any more, which makes
    // the call return 2, yet the second is filled all the same and each hole reports its own
    // status.
    EXPECT_EQ(extract_holes(halfedges, holes, second, {}), 2);
    EXPECT_EQ(second.statuses, (std::vector{HoleNotABorder, HoleFilled}));
    // The turned mesh has the same faces and indices, but its rim has moved away from the patch,
    // so the merge must refuse it.
    BaseTriMesh shifted = moved(mesh, motion({0, 0, 1}, 10));
    EXPECT_EQ(merge_back_hole_region(shifted, second.regions[1], second.vertexMaps[1]), 2);
    ASSERT_EQ(merge_back_hole_region(mesh, second.regions[1], second.vertexMaps[1]), 0);
    expectClosed(mesh);
    EXPECT_LT(sphereError(mesh, 10), 0.1);
}

TEST(MarkerHoles, AreCutFromTheNearSideOfAThinWallAndFilledAlone)
{
    const BaseTriMesh wall = withHole(box({40, 40, 1}, 40), {-12, -12, 0}, 3);
    // The first centre lies on the upper side of the wall, at z = 0.5; the second hangs far above
    // it and should cut nothing.
    const std::vector<Vector3f> centres{{5, 5, 0.5F}, {15, -15, 30}};
    const std::vector<Vector3f> normals(2, Vector3f::UnitZ());
    const std::vector<float> radii{3, 3};

    BaseTriMesh mesh = wall;
    ASSERT_EQ(remove_marker_mesh(mesh, centres, normals, radii, true, 0, 0.8F), 0);
    // One disc of radius 3 has an area of 28.3. Cutting through to the far side, only 1 away,
    // would remove twice that.
    EXPECT_NEAR(area(wall) - area(mesh), 28.3, 2);
    // The hole already in the wall goes through both sides and so has two rims; the marker adds
    // the third.
    EXPECT_EQ(topologyOf(mesh).borderLoops, 3);

    std::vector<Vector3f> closed;
    ASSERT_EQ(auto_marker_post_process(mesh, centres, normals, radii, closed, {}), 0);
    EXPECT_EQ(closed, std::vector{centres[0]});
    EXPECT_EQ(topologyOf(mesh).borderLoops, 2);
    EXPECT_NEAR(area(mesh), area(wall), 0.01);
}

TEST(Holes, RimThatTouchesItselfIsFilledLoopByLoopWithoutFacesOfNoArea)
{
    // Two cells of the lid, corner to corner: one hole whose rim passes the shared corner twice.
    const BaseTriMesh cube = box({10, 10, 10}, 10);
    const auto inCell = [](const Vector3f& p, float x, float y) {
        return p.z() > 4.9F && p.x() > x && p.x() < x + 1 && p.y() > y && p.y() < y + 1;
    };
    // Every other face around a vertex of six: a rim that passes the vertex three times.
    const auto withAlternateFacesGone = [](const BaseTriMesh& mesh) {
        std::vector<std::vector<int>> around(mesh.vCoords.size());
        for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
            for (const int vertex : mesh.faces[face])
                around[vertex].push_back(static_cast<int>(face));
        }
        const auto six =
            std::find_if(around.begin(), around.end(), [](const auto& faces) { return faces.size() == 6; });
        EXPECT_NE(six, around.end());
        std::vector<int> fan = *six;
        const Vector3f centre = mesh.vCoords[six - around.begin()];
        Vector3f normal = Vector3f::Zero();
        for (const int face : fan)
            normal += (centreOf(mesh, face) - centre).cross(mesh.vCoords[mesh.faces[face][0]] - centre);
        const Vector3f u = normal.unitOrthogonal();
        const Vector3f v = normal.normalized().cross(u);
        const auto angle = [&](int face) {
            const Vector3f d = centreOf(mesh, face) - centre;
            return std::atan2(d.dot(v), d.dot(u));
        };
        // Sorted by angle, faces that follow each other in the list share an edge, so the first,
        // third and fifth touch only at the vertex. Where the circle starts does not matter.
        std::sort(fan.begin(), fan.end(), [&](int a, int b) { return angle(a) < angle(b); });
        std::vector<uint8_t> marks(mesh.faces.size(), 0);
        for (const int face : {fan[0], fan[2], fan[4]})
            marks[face] = 1;
        BaseTriMesh holed = mesh;
        EXPECT_EQ(delete_faces(holed, marks), 0);
        return holed;
    };
    const BaseTriMesh ball = sphere(10, 3);
    const std::pair<BaseTriMesh, BaseTriMesh> shapes[] = {
        {cube, without(cube, [&](const Vector3f& p) { return inCell(p, 0, 0) || inCell(p, -1, -1); })},
        {cube, withAlternateFacesGone(cube)},
        {ball, withAlternateFacesGone(ball)},
    };
    for (const auto& [whole, pierced] : shapes) {
        BaseTriMesh holed = pierced;
        ASSERT_EQ(remove_non_manifold_verts(holed), 0);

        const std::pair<const char*, std::function<BaseTriMesh()>> roads[] = {
            {"at once", [&] { return filled(holed); }},
            {"at once and flat", [&] { return filled(holed, {0}); }},
            {"as a region",
             [&] {
                 TriMesh halfedges;
                 std::vector<HalfedgeLoop> holes;
                 HoleRegions regions;
                 EXPECT_EQ(BaseTriMesh_convert_to_TriMesh(holed, halfedges), 0);
                 EXPECT_EQ(find_holes(halfedges, holes), 0);
                 EXPECT_EQ(fill_holes(halfedges, holes, regions, {}), 0);
                 BaseTriMesh mesh = holed;
                 // Only the first region is merged, so the mesh closes only if that region covers
                 // all that was open.
                 EXPECT_EQ(merge_back_hole_region(mesh, regions.regions.at(0), regions.vertexMaps.at(0)), 0);
                 return mesh;
             }},
        };
        for (const auto& [name, road] : roads) {
            SCOPED_TRACE(std::string(name) + " with " + std::to_string(pierced.faces.size()) + " faces left");
            const BaseTriMesh mesh = road();
            expectClosed(mesh);
            // Each gap is as wide as the faces taken out of it, so patches that fill them one by
            // one restore the area of the unpierced shape, on the ball as well as on the cube.
            EXPECT_NEAR(area(mesh), area(whole), 1e-3);
            for (const BaseTriFace& face : mesh.faces) {
                const Vector3f& a = mesh.vCoords[face[0]];
                ASSERT_GT((mesh.vCoords[face[1]] - a).cross(mesh.vCoords[face[2]] - a).norm(), 1e-4F)
                    << "a face of no area";
            }
        }
    }
}
