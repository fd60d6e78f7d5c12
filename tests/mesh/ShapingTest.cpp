#include "platform/mesh/Clip.h"
#include "platform/mesh/Holes.h"
#include "platform/mesh/JoinCloud.h"
#include "platform/mesh/PointDistance.h"
#include "platform/mesh/Reflect.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Simplify.h"
#include "platform/mesh/Smooth.h"
#include "platform/mesh/Topology.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <numeric>
#include <random>

using namespace VelmAlgorithm;
using namespace VelmTest;
using Eigen::Vector3f;

namespace {

struct Operation {
    const char* name;
    std::function<int(BaseTriMesh&)> run;
};

const Operation kOperations[] = {
    {"simplify", [](BaseTriMesh& m) { return simplify_mesh(m, m.vCoords.size() / 4); }},
    {"simplify far", [](BaseTriMesh& m) { return simplify_mesh(m, m.vCoords.size() / 40); }},
    {"denoise", [](BaseTriMesh& m) { return mesh_denoise_geometric_fidelity(m, {}); }},
    {"smooth", [](BaseTriMesh& m) { return smooth_mesh_fix_bounding_box(m, 0, 5, LapWeightType::Uniform); }},
    {"optimise", [](BaseTriMesh& m) { return mesh_smooth_and_optimal(m, 30, 0); }},
    {"fill", [](BaseTriMesh& m) { return fill_holes_if(m, [](const HoleLoop&) { return true; }); }},
    {"mirror",
     [](BaseTriMesh& m) {
         return mesh_reflect_by_plane(m, {40, 0, 0}, {2, 0, 0}, true);
     }},
    {"repair", [](BaseTriMesh& m) { return remove_non_manifold_verts(m); }},
    {"small parts", [](BaseTriMesh& m) { return remove_mesh_smallarea(m, 1, 50); }},
};

/// Root mean square distance of the vertices from a cube around the origin.
double cubeError(const BaseTriMesh& mesh, float side)
{
    double sum = 0;
    for (const Vector3f& point : mesh.vCoords)
        sum += std::pow(point.cwiseAbs().maxCoeff() - side / 2, 2);
    return std::sqrt(sum / static_cast<double>(mesh.vCoords.size()));
}

/// A box bent round into a closed can of radius 10 and height 20, its square rings made circles.
BaseTriMesh can(int cells)
{
    BaseTriMesh mesh = box({2, 2, 2}, cells);
    for (Vector3f& point : mesh.vCoords) {
        const float ring = point.head<2>().cwiseAbs().maxCoeff();
        if (ring > 0)
            point.head<2>() *= ring / point.head<2>().norm();
        point *= 10;
    }
    return mesh;
}

/// Root mean square distance of the vertices from that can.
double canError(const BaseTriMesh& mesh)
{
    double sum = 0;
    for (const Vector3f& point : mesh.vCoords) {
        const double out = point.head<2>().norm() - 10;
        const double up = std::abs(point.z()) - 10;
        sum += std::pow(std::min(std::max(out, up), 0.0) + std::hypot(std::max(out, 0.0), std::max(up, 0.0)), 2);
    }
    return std::sqrt(sum / static_cast<double>(mesh.vCoords.size()));
}

/// A square sheet bent into half a pipe of radius 20 and stretched along y, its axis, to `stretch` times 40.
BaseTriMesh halfPipe(int cells, float stretch = 3)
{
    BaseTriMesh mesh = sheet(40, cells);
    for (Vector3f& point : mesh.vCoords) {
        const float angle = point.x() / 20 * static_cast<float>(M_PI) / 2;
        point = Vector3f(20 * std::sin(angle), stretch * point.y(), 20 * std::cos(angle));
    }
    return mesh;
}

/// Root mean square distance of the faces' centres from that pipe: the chords that cut across it.
double halfPipeError(const BaseTriMesh& mesh)
{
    double sum = 0;
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        const Vector3f centre = centreOf(mesh, face);
        sum += std::pow(std::hypot(centre.x(), centre.z()) - 20, 2);
    }
    return std::sqrt(sum / static_cast<double>(mesh.faces.size()));
}

/// A ball of radius 20 whose vertices crowd towards its north pole, 19 times as close there as at the south pole.
BaseTriMesh crowdedBall(int subdivisions)
{
    BaseTriMesh mesh = sphere(20, subdivisions);
    for (Vector3f& point : mesh.vCoords)
        point = 20 * (point / 20 + Vector3f(0, 0, 0.9F)).normalized();
    return mesh;
}

/// The can with its wall bulging out and its lids domed, by 0.5 in the middle of each: its rims are creases of 79
/// degrees.
BaseTriMesh barrel(int cells)
{
    BaseTriMesh mesh = can(cells);
    for (Vector3f& point : mesh.vCoords) {
        const float radius = point.head<2>().norm();
        if (std::abs(point.z()) > 9.999F)
            point.z() += std::copysign(0.5F - radius * radius / 200, point.z());
        else
            point.head<2>() *= 1 + (0.5F - point.z() * point.z() / 200) / radius;
    }
    return mesh;
}

/// Root mean square distance of points from a mesh around the origin, along the rays from the origin through them.
double radialGapAt(const BaseTriMesh& mesh, const std::vector<Vector3f>& points)
{
    double sum = 0;
    for (const Vector3f& point : points) {
        const Eigen::Vector3d ray = point.cast<double>().normalized();
        const double radius = point.cast<double>().norm();
        // The face that the ray meets is the one it passes furthest inside, as the corners' weights tell.
        double gap = radius;
        double inside = -1;
        for (const auto& face : mesh.faces) {
            Eigen::Matrix3d corners;
            corners << mesh.vCoords[face[0]].cast<double>(), mesh.vCoords[face[1]].cast<double>(),
                mesh.vCoords[face[2]].cast<double>();
            const Eigen::Vector3d weights = corners.inverse() * ray;
            if (weights.sum() > 0 && weights.minCoeff() / weights.sum() > inside) {
                inside = weights.minCoeff() / weights.sum();
                gap = std::abs(radius - 1 / weights.sum());
            }
        }
        sum += gap * gap;
    }
    return std::sqrt(sum / static_cast<double>(points.size()));
}

/// The mesh with each vertex replaced by the first at its position, so that pieces that touch share their corners.
BaseTriMesh welded(BaseTriMesh mesh)
{
    for (BaseTriFace& face : mesh.faces) {
        for (int& vertex : face)
            vertex =
                int(std::find(mesh.vCoords.begin(), mesh.vCoords.end(), mesh.vCoords[vertex]) - mesh.vCoords.begin());
    }
    return mesh;
}

/// A tube of elliptic section, 8 wide and 1 thick, open at both ends and `stretch` times 40 long along y.
BaseTriMesh flatTube(int cells, float stretch)
{
    BaseTriMesh mesh = sheet(40, cells);
    for (Vector3f& point : mesh.vCoords) {
        // The two sides of the sheet meet exactly, half a turn round from its middle.
        const float rest = (20 - std::abs(point.x())) * static_cast<float>(M_PI) / 20;
        point = Vector3f(-4 * std::cos(rest), stretch * point.y(), std::copysign(0.5F * std::sin(rest), point.x()));
    }
    return welded(mesh);
}

BaseTriMesh turned(BaseTriMesh mesh, const std::vector<int>& faces)
{
    EXPECT_EQ(flip_face_by_selected_faces(mesh, faces), 0);
    return mesh;
}

BaseTriMesh turnedWhole(const BaseTriMesh& mesh)
{
    std::vector<int> faces(mesh.faces.size());
    std::iota(faces.begin(), faces.end(), 0);
    return turned(mesh, faces);
}

/// The volume that each piece encloses, smallest first.
std::vector<double> pieceVolumes(const BaseTriMesh& mesh)
{
    const MeshParts parts = connected_parts(mesh);
    std::vector<double> volumes(parts.areas.size(), 0);
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        const BaseTriFace& corners = mesh.faces[face];
        const Eigen::Vector3d a = mesh.vCoords[corners[0]].cast<double>();
        volumes[parts.partOfFace[face]] +=
            a.dot(mesh.vCoords[corners[1]].cast<double>().cross(mesh.vCoords[corners[2]].cast<double>())) / 6;
    }
    std::sort(volumes.begin(), volumes.end());
    return volumes;
}

/// A band of `columns` squares with a half twist, which no winding suits.
BaseTriMesh moebiusStrip(int columns)
{
    BaseTriMesh strip;
    for (int i = 0; i < columns; ++i) {
        const float around = 2 * float(M_PI) * static_cast<float>(i) / static_cast<float>(columns);
        const Vector3f out(std::cos(around), std::sin(around), 0);
        const Vector3f across = std::cos(around / 2) * out + std::sin(around / 2) * Vector3f::UnitZ();
        strip.vCoords.push_back(10 * out + across);
        strip.vCoords.push_back(10 * out - across);
    }
    for (int i = 0; i < columns; ++i) {
        const bool last = i + 1 == columns;
        const int a = 2 * i;
        const int b = 2 * i + 1;
        const int nextA = last ? 1 : a + 2;
        const int nextB = last ? 0 : b + 2;
        strip.faces.insert(strip.faces.end(), {{a, b, nextA}, {b, nextB, nextA}});
    }
    return strip;
}

} // namespace

TEST(EveryOperation, CopesWithAwkwardMeshesAndRefusesBrokenOnes)
{
    BaseTriMesh awkward = withColors(withTexture(joined(withHole(sphere(10), {0, 0, 10}, 3), sphere(1, 1))));
    std::fill_n(awkward.vCoords.begin() + 200, 12, awkward.vCoords[200]);
    BaseTriMesh badIndex = sphere(1, 0);
    badIndex.faces[3][1] = 12;
    BaseTriMesh notFinite = sphere(1, 0);
    notFinite.vCoords[2].y() = NAN;

    for (const auto& [name, run] : kOperations) {
        SCOPED_TRACE(name);
        BaseTriMesh mesh;
        EXPECT_EQ(run(mesh), 0);
        EXPECT_EQ(run(badIndex), 2);
        EXPECT_EQ(run(notFinite), 2);
        mesh = awkward;
        ASSERT_EQ(run(mesh), 0);
        expectSound(mesh);
        EXPECT_TRUE(mesh.has_colors() && mesh.has_uvs());
    }
}

TEST(EveryOperation, GivesTheSameMeshOnAnyNumberOfThreads)
{
    const BaseTriMesh source = withHole(withHole(withNoise(sphere(30, 6), 0.02F), {0, 0, 30}, 5), {30, 0, 0}, 9);
    for (const Operation& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        BaseTriMesh alone = source;
        BaseTriMesh together = source;
        tbb::task_arena(1).execute([&] { operation.run(alone); });
        operation.run(together);
        expectSameGeometry(together, alone);
    }
}

TEST(Simplify, KeepsShapeBordersAndTexture)
{
    BaseTriMesh cube = box({20, 20, 20}, 20);
    ASSERT_EQ(simplify_mesh(cube, 30), 0);
    expectClosed(cube);
    EXPECT_EQ(cube.vCoords.size(), 30U);
    // Fitted to the input, the corners stand a little off where the faces cut across its edges.
    EXPECT_NEAR(volume(cube), 8000, 2);

    BaseTriMesh plate = withHole(sheet(40, 40), {0, 0, 0}, 8);
    const double plateArea = area(plate);
    ASSERT_EQ(simplify_mesh(plate, 150), 0);
    EXPECT_EQ(topologyOf(plate).borderLoops, 2);
    EXPECT_NEAR(area(plate), plateArea, 1);

    BaseTriMesh ball = withTexture(sphere(20, 5), 256);
    ASSERT_EQ(simplify_mesh(ball, 1000), 0);
    expectClosed(ball);
    EXPECT_LT(sphereError(ball, 20), 0.1);
    for (std::size_t face = 0; face < ball.faces.size(); ++face) {
        const Eigen::Vector2f truth = centreOf(ball, face).head<2>().array() / 40 + 0.5F;
        ASSERT_LT((textureColorOf(ball, face).head<2>() - truth).norm(), 0.015F);
    }
}

TEST(Simplify, TinyChartsCostNeitherTheTargetNorTheShape)
{
    std::mt19937 random(1);
    for (const unsigned oneIn : {20U, 5U, 1U}) {
        SCOPED_TRACE(oneIn);
        BaseTriMesh ball = withTexture(withHole(sphere(20, 4), {0, 0, 20}, 5));
        for (Eigen::Vector3i& corners : ball.fTexIds) {
            if (random() % oneIn != 0)
                continue;
            const Eigen::Vector2f shift = Eigen::Vector2f::Constant(1e-6F * static_cast<float>(random() % 1000));
            for (int& id : corners) {
                ball.uvCoords.emplace_back(ball.uvCoords[id] + shift);
                id = static_cast<int>(ball.uvCoords.size()) - 1;
            }
        }
        const double before = area(ball);
        ASSERT_EQ(simplify_mesh(ball, 300), 0);
        EXPECT_EQ(ball.vCoords.size(), 300U);
        EXPECT_NEAR(area(ball) / before, 1, 0.02);

        ASSERT_EQ(simplify_mesh(ball, 0), 0);
        expectSound(ball);
        EXPECT_EQ(topologyOf(ball).borderLoops, 1);
    }
}

TEST(Simplify, TargetOfZeroLeavesEveryPieceSound)
{
    BaseTriMesh mesh = joined(sphere(5), torus(20, 4));
    ASSERT_EQ(simplify_mesh(mesh, 0), 0);
    expectClosed(mesh);
    EXPECT_EQ(topologyOf(mesh).pieces, 2);
    EXPECT_LT(mesh.vCoords.size(), 40U);
}

TEST(Simplify, TurnsEdgesThatHoldUpTheLastCollapsesOfAHandle)
{
    // Near the fewest vertices that a ring can have, a collapse would often pinch it, by a neighbour that both ends
    // share; an edge to that neighbour that turns lets the collapse go.
    const BaseTriMesh shape = torus(10, 8, 96, 48);
    BaseTriMesh mesh = shape;
    ASSERT_EQ(simplify_mesh(mesh, 0), 0);
    expectClosed(mesh);
    const auto faces = static_cast<long>(mesh.faces.size());
    EXPECT_EQ(static_cast<long>(mesh.vCoords.size()) - faces / 2, 0); // a ring still
    EXPECT_LE(mesh.vCoords.size(), 8U);
}

TEST(Simplify, CutsTheThinnestHandlesWhereTheyHoldUpTheTarget)
{
    // Well before these targets, each handle of the lattice is three edges round, and every collapse left would join
    // its two sides. A handle that is cut there and closed on both sides lets the collapses go on. Of many handles, a
    // cut may give back its vertices only after several more. Without leave to cut, every handle stays and the target
    // is missed; with it, a target of 0 comes down at least as far as any other.
    struct Case {
        int voxels;
        int cells;
        long handles;
        std::size_t target;
        bool cut;
    };
    for (const Case& c :
         {Case{3, 3, 5, 20, true}, Case{3, 3, 5, 12, true}, Case{5, 2, 28, 60, true}, Case{5, 2, 28, 30, true},
          Case{3, 3, 5, 0, true}, Case{3, 3, 5, 20, false}, Case{5, 2, 28, 60, false}}) {
        SCOPED_TRACE(testing::Message() << c.target << (c.cut ? " cut" : ""));
        const BaseTriMesh shape = lattice(10, c.voxels, c.cells);
        ASSERT_EQ(topologyOf(shape).pieces, 1);
        ASSERT_EQ(static_cast<long>(shape.faces.size()) / 2 - static_cast<long>(shape.vCoords.size()),
                  2 * c.handles - 2);
        BaseTriMesh mesh = withColors(shape);
        SimplifyParam param;
        param.cutHandles = c.cut;
        std::vector<int> survivors;
        ASSERT_EQ(simplify_mesh(mesh, c.target, param, &survivors), 0);
        expectClosed(mesh);
        EXPECT_EQ(topologyOf(mesh).pieces, 1);
        const long handles =
            (static_cast<long>(mesh.faces.size()) / 2 - static_cast<long>(mesh.vCoords.size()) + 2) / 2;
        if (!c.cut) {
            EXPECT_EQ(handles, c.handles);
            EXPECT_GT(mesh.vCoords.size(), c.target);
        } else if (c.target > 0) {
            EXPECT_EQ(mesh.vCoords.size(), c.target);
        } else {
            EXPECT_LT(handles, c.handles);
            EXPECT_LE(mesh.vCoords.size(), 12U);
        }
        ASSERT_EQ(survivors.size(), mesh.vCoords.size());
        for (const int survivor : survivors)
            EXPECT_LT(static_cast<std::size_t>(survivor), shape.vCoords.size());
    }
}

TEST(Simplify, TakesACoarseMeshDownToTheTargetOnceItsHandleIsCut)
{
    // A torus of a dozen segments, once cut, is a ball of ten vertices or so whose faces meet at right angles; each
    // collapse left turns some face by more than it may turn on a finer mesh.
    const struct {
        BaseTriMesh shape;
        std::size_t target;
        std::size_t most;
    } cases[] = {{torus(30, 10, 12, 6), 7, 7}, {torus(30, 10, 12, 6), 0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape.vCoords.size() << " to " << c.target);
        BaseTriMesh mesh = c.shape;
        SimplifyParam param;
        param.cutHandles = true;
        ASSERT_EQ(simplify_mesh(mesh, c.target, param), 0);
        expectClosed(mesh);
        EXPECT_EQ(topologyOf(mesh).pieces, 1);
        EXPECT_LE(mesh.vCoords.size(), c.most);
        EXPECT_GT(volume(mesh), 0);
    }
}

TEST(Simplify, TargetOfZeroLeavesAClosedPartItsVolume)
{
    // Rough textured boxes that used to end as a flat or an inside-out tetrahedron.
    const std::pair<unsigned, int> noiseAndCells[] = {{30, 10}, {117, 9}, {1, 4}};
    for (const auto& [seed, cells] : noiseAndCells) {
        SCOPED_TRACE(seed);
        BaseTriMesh mesh = withTexture(withNoise(box({20, 30, 10}, cells), 0.2F, seed));
        ASSERT_EQ(simplify_mesh(mesh, 0), 0);
        expectClosed(mesh);
        EXPECT_LE(mesh.vCoords.size(), 12U);
        // A tetrahedron between four corners of the box holds a sixth of it.
        EXPECT_GT(volume(mesh), 0.02 * 6000);
    }
}

TEST(Smooth, DenoisingKeepsTheEdgesThatSmoothingRounds)
{
    const BaseTriMesh noisy = withNoise(box({20, 20, 20}, 30), 0.04F);
    BaseTriMesh denoised = noisy;
    ASSERT_EQ(mesh_denoise_geometric_fidelity(denoised, {}), 0);
    EXPECT_LT(cubeError(denoised, 20), 0.4 * cubeError(noisy, 20));
    EXPECT_NEAR(volume(denoised), 8000, 8);

    BaseTriMesh weak = noisy;
    BaseTriMesh strong = noisy;
    mesh_smooth_and_optimal(weak, 0, 0);
    expectSameGeometry(weak, noisy);
    mesh_smooth_and_optimal(weak, 1, 0);
    mesh_smooth_and_optimal(strong, 80, 0);
    EXPECT_LT(cubeError(strong, 20), 0.7 * cubeError(weak, 20));
}

TEST(Smooth, DoesNotShrinkAndKeepsItsLimit)
{
    const BaseTriMesh noisy = withNoise(sphere(20, 5), 0.05F);
    BaseTriMesh mesh = noisy;
    ASSERT_EQ(smooth_mesh_fix_bounding_box(mesh, 0, 30, LapWeightType::Uniform), 0);
    EXPECT_LT(sphereError(mesh, 20), 0.5 * sphereError(noisy, 20));
    EXPECT_NEAR(volume(mesh) / volume(noisy), 1, 0.005);

    mesh = noisy;
    ASSERT_EQ(smooth_mesh_fix_bounding_box(mesh, 0.01F, 30, LapWeightType::Uniform), 0);
    expectSameGeometry(mesh, noisy, 0.0101F);
}

TEST(Smooth, LeavesACapFlatAndABoxWhole)
{
    const auto smoothed = [](BaseTriMesh mesh) {
        EXPECT_EQ(mesh_denoise_geometric_fidelity(mesh, {}), 0);
        EXPECT_EQ(smooth_mesh_fix_bounding_box(mesh, 0, 4, LapWeightType::Uniform), 0);
        return mesh;
    };
    expectSameGeometry(smoothed(box({10, 20, 30})), box({10, 20, 30}));

    BaseTriMesh cut;
    ASSERT_EQ(ClipClosedSurface().RequestData(withNoise(sphere(20, 5), 0.03F), cut, {0, 0, 1}, {0, 0, -16}, true, false,
                                              {}, false, {0, 0, 0}),
              0);
    const auto onCap = [](const BaseTriMesh& mesh) {
        return std::count_if(mesh.vCoords.begin(), mesh.vCoords.end(),
                             [](const Vector3f& point) { return point.z() < -15.9999F; });
    };
    const BaseTriMesh result = smoothed(cut);
    EXPECT_GE(onCap(result), onCap(cut));
    EXPECT_NE(result.vCoords, cut.vCoords);
}

TEST(Smooth, TurnsNoSliverOver)
{
    const auto turnedFaces = [](BaseTriMesh mesh) {
        mesh.update_VNrv();
        mesh.update_FNrv();
        int turned = 0;
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            const BaseTriFace& face = mesh.faces[f];
            turned += mesh.fNrvs[f].dot(mesh.vNrvs[face[0]] + mesh.vNrvs[face[1]] + mesh.vNrvs[face[2]]) < 0;
        }
        return turned;
    };
    BaseTriMesh mesh = withNoise(torus(20, 3, 200, 30), 0.15F);
    ASSERT_EQ(simplify_mesh(mesh, 800), 0);
    const int before = turnedFaces(mesh);
    ASSERT_EQ(mesh_smooth_and_optimal(mesh, 100, 0), 0);
    ASSERT_EQ(smooth_mesh_fix_bounding_box(mesh, 0, 5, LapWeightType::Uniform), 0);
    EXPECT_LE(turnedFaces(mesh), before);
}

TEST(Smooth, SpikesGoAndCornersStay)
{
    const BaseTriMesh cube = box({10, 10, 10}, 10);
    BaseTriMesh mesh = cube;
    for (Vector3f& point : mesh.vCoords) {
        if (point.head<2>().norm() < 0.1F)
            point.z() += 3;
    }
    ASSERT_EQ(remove_spikes(mesh, 1), 0);
    expectSameGeometry(mesh, cube, 1e-5F);
}

TEST(Repair, PartsSheetsThatTouchAndDropsOnlyVoidFaces)
{
    BaseTriMesh mesh = welded(joined(box({2, 2, 2}), moved(box({2, 2, 2}), motion({0, 0, 1}, 0, {2, 2, 0}))));
    mesh.faces.insert(mesh.faces.end(), {mesh.faces[0], {1, 1, 2}});
    ASSERT_GT(topologyOf(mesh).crowdedEdges, 0);

    ASSERT_EQ(remove_non_manifold_verts(mesh), 0);
    expectClosed(mesh);
    EXPECT_EQ(mesh.faces.size(), 24U);
    const BaseTriMesh clean = mesh;
    ASSERT_EQ(remove_non_manifold_verts(mesh), 0);
    expectSameGeometry(mesh, clean);
}

TEST(Topology, StarsHoldEachVertexsHalfEdgesInOrderWhateverTheThreads)
{
    BaseTriMesh mesh = sphere(10, 6);
    std::reverse(mesh.faces.begin() + 1000, mesh.faces.begin() + 30000);
    mesh.faces[5] = {7, 7, 8};
    std::vector<std::vector<int>> expected(mesh.vCoords.size());
    for (int halfedge = 0; halfedge < 3 * static_cast<int>(mesh.faces.size()); ++halfedge)
        expected[mesh.faces[halfedge / 3][halfedge % 3]].push_back(halfedge);
    const VertexStars stars(mesh.faces, mesh.vCoords.size());
    ASSERT_EQ(stars.size(), mesh.vCoords.size());
    for (std::size_t vertex = 0; vertex < stars.size(); ++vertex)
        ASSERT_EQ(std::vector<int>(stars[vertex].begin(), stars[vertex].end()), expected[vertex]) << vertex;
}

TEST(Repair, TurnsFacesThatDisagreeInWindingRatherThanSplittingThem)
{
    const BaseTriMesh ball = sphere(10, 3);
    const BaseTriMesh inward = turnedWhole(ball);
    const BaseTriMesh lid = sheet(10, 6);
    const BaseTriMesh cavity = turnedWhole(sphere(5, 3));
    // A ball that pokes into the other with its first face, and only with that.
    const RigidMatrix poking = motion({0, 0, 1}, 0, -1.6 * centreOf(ball, 0).cast<double>());
    const RigidMatrix aside = motion({0, 0, 1}, 0, {25, 0, 0});
    const struct {
        const char* name;
        BaseTriMesh mesh;
        BaseTriMesh expected;
    } cases[] = {
        {"a few faces of a closed mesh", turned(ball, {10, 50, 51, 300}), ball},
        {"most faces of a closed mesh", turned(inward, {10, 50, 51, 300}), ball},
        {"a few faces of an open sheet", turned(lid, {3, 20, 21}), lid},
        {"most faces of an open sheet", turned(turnedWhole(lid), {3, 20, 21}), turnedWhole(lid)},
        {"a closed piece beside one wound inward", joined(turned(ball, {7}), moved(inward, aside)),
         joined(ball, moved(inward, aside))},
        {"the wall of a cavity with a few faces turned", joined(ball, turned(cavity, {5, 60})), joined(ball, cavity)},
        {"a ball poking into another", joined(ball, moved(turned(ball, {9}), poking)),
         joined(ball, moved(ball, poking))},
    };
    for (const auto& [name, mesh, expected] : cases) {
        SCOPED_TRACE(name);
        BaseTriMesh repaired = mesh;
        ASSERT_EQ(remove_non_manifold_verts(repaired), 0);
        expectSound(repaired);
        EXPECT_EQ(repaired.faces, expected.faces);
        EXPECT_EQ(repaired.vCoords.size(), mesh.vCoords.size()) << "nothing split off";
    }
}

TEST(Repair, ALoadedMeshHasEachClosedPieceOutwardAndEachCavityWallFacingItsHollow)
{
    const BaseTriMesh ball = sphere(10, 3);
    const double solid = volume(ball);
    const BaseTriMesh cube = box({2, 2, 2});
    const BaseTriMesh cubeOnItsEdge = moved(cube, motion({0, 0, 1}, 0, {2, 2, 0}));
    const struct {
        const char* name;
        BaseTriMesh mesh;
        std::vector<double> volumes;
        std::size_t turnedPieces;
    } cases[] = {
        {"a ball", ball, {solid}, 0},
        {"a ball wound inward throughout", turnedWhole(ball), {solid}, 1},
        {"a ball wound inward but for a few faces", turned(turnedWhole(ball), {4, 50, 51, 90}), {solid}, 1},
        {"a cavity wound as a solid", joined(ball, sphere(5, 3)), {-solid / 8, solid}, 1},
        {"an island in a cavity, both wound wrong",
         joined(joined(ball, sphere(5, 3)), turnedWhole(sphere(2, 3))),
         {-solid / 8, solid / 125, solid},
         2},
        {"boxes that share an edge, most faces of each turned",
         welded(joined(turned(cube, {0, 1, 2, 3, 4, 5, 6, 7}), turned(cubeOnItsEdge, {1, 2, 3, 4, 5, 6, 7, 8, 9}))),
         {8, 8},
         2},
    };
    for (const auto& [name, mesh, volumes, turnedPieces] : cases) {
        SCOPED_TRACE(name);
        BaseTriMesh repaired = mesh;
        std::size_t turned = 99;
        ASSERT_EQ(repair_loaded_mesh(repaired, turned), 0);
        expectSound(repaired);
        const std::vector<double> found = pieceVolumes(repaired);
        ASSERT_EQ(found.size(), volumes.size());
        for (std::size_t piece = 0; piece < found.size(); ++piece)
            EXPECT_NEAR(found[piece], volumes[piece], 1e-4 * solid) << piece;
        EXPECT_EQ(turned, turnedPieces);
    }
}

TEST(Repair, APieceThatNoWindingSuitsGetsOneSeam)
{
    // A strip wound alike but across its twist keeps its winding; one with half its faces turned is cut across once.
    const BaseTriMesh strip = moebiusStrip(24);
    ASSERT_EQ(topologyOf(strip).crowdedEdges, 1) << "the twist";
    std::vector<int> half(strip.faces.size());
    std::iota(half.begin(), half.end(), 0);
    std::shuffle(half.begin(), half.end(), std::mt19937(3));
    half.resize(half.size() / 2);
    for (const BaseTriMesh& mesh : {strip, turned(strip, half)}) {
        BaseTriMesh repaired = mesh;
        ASSERT_EQ(remove_non_manifold_verts(repaired), 0);
        expectSound(repaired);
        ASSERT_EQ(repaired.faces.size(), strip.faces.size());
        EXPECT_EQ(connected_parts(repaired).areas.size(), 1U);
        EXPECT_EQ(boundary_loops(repaired).size(), 1U);
    }
    BaseTriMesh repaired = strip;
    ASSERT_EQ(remove_non_manifold_verts(repaired), 0);
    for (std::size_t face = 0; face < strip.faces.size(); ++face) {
        for (int corner = 0; corner < 3; ++corner)
            ASSERT_EQ(repaired.vCoords[repaired.faces[face][corner]], strip.vCoords[strip.faces[face][corner]]);
    }
}

TEST(Repair, SmallPartsGoByTheirAreaButNeverTheLargest)
{
    const BaseTriMesh pieces = joined(joined(sheet(2, 9), sheet(10, 1)), sheet(3, 1));
    for (const auto& [threshold, left] : {std::pair{0.0F, 113.0}, {5.0F, 109.0}, {1000.0F, 100.0}}) {
        BaseTriMesh mesh = pieces;
        ASSERT_EQ(remove_mesh_smallarea(mesh, 1, threshold), 0);
        EXPECT_NEAR(area(mesh), left, 1e-3);
    }
}

TEST(Reflect, ImageFacesOutwardsWithItsTexture)
{
    const BaseTriMesh source = withTexture(sphere(10));
    BaseTriMesh mesh = source;
    ASSERT_EQ(mesh_reflect_by_plane(mesh, {20, 0, 0}, {3, 0, 0}, false), 0);
    expectClosed(mesh);
    EXPECT_LT(sphereError(mesh, 10, {40, 0, 0}), 1e-4);
    EXPECT_EQ(textureColorOf(mesh, 77), textureColorOf(source, 77));
    EXPECT_EQ(mesh_reflect_by_plane(mesh, {0, 0, 0}, {0, 0, 0}, false), 2);

    mesh = source;
    EXPECT_EQ(flip_face_by_selected_faces(mesh, {0, -1}), 2);
    ASSERT_EQ(flip_face_by_selected_faces(mesh, {5, 5}), 0);
    EXPECT_EQ(topologyOf(mesh).crowdedEdges, 3);
}

TEST(Measures, PointDistanceIsThePitchAndJoinedCloudsArePlaced)
{
    const BaseTriMesh grid = sheet(20, 40);
    float distance = 0;
    ASSERT_EQ(estimate_point_dis_cloud(grid, distance), 0);
    EXPECT_NEAR(distance, 0.5, 1e-4);
    ASSERT_EQ(estimate_point_dis_mesh(grid, distance), 0);
    EXPECT_NEAR(distance, 0.5, 1e-4);
    EXPECT_EQ(estimate_point_dis_cloud(Cloud(), distance), 13);

    const Cloud ball = spherePoints(2, 10);
    Cloud both;
    ASSERT_EQ(join_cloud({&ball, nullptr, &ball}, {{}, {}, motion({0, 0, 1}, 90, {7, 0, 0})}, both), 0);
    ASSERT_EQ(both.vNrvs.size(), 20U);
    EXPECT_TRUE(both.vCoords[15].isApprox(Vector3f(7, 0, 0) + 2 * both.vNrvs[15]));
}

TEST(Measures, PointDistanceNeedsPointsEnoughForAPitch)
{
    const auto cloudOf = [](std::vector<Vector3f> points) {
        Cloud cloud;
        cloud.vCoords = std::move(points);
        return cloud;
    };
    // A scan thinned to a few points a file: their distances tell how wide the scan is, not its pitch.
    const std::vector<Vector3f> grid = sheet(20, 40).vCoords;
    std::vector<Vector3f> thinned;
    for (std::size_t i = 0; i < grid.size(); i += 150)
        thinned.push_back(grid[i]);
    std::vector<Vector3f> copies;
    for (std::size_t i = 0; i < 300; ++i)
        copies.push_back(grid[i % 99]);
    const struct {
        const char* name;
        Cloud cloud;
        bool isMeasured;
    } clouds[] = {
        {"a few points", cloudOf(thinned), false},
        {"two", cloudOf({{0, 0, 0}, {3, 4, 0}}), false},
        {"nine by nine", cloudOf(sheet(4, 8).vCoords), false},
        {"copies of too few", cloudOf(copies), false},
        {"ten by ten", cloudOf(sheet(4.5F, 9).vCoords), true},
    };
    for (const auto& [name, cloud, isMeasured] : clouds) {
        SCOPED_TRACE(name);
        float distance = -1;
        EXPECT_EQ(estimate_point_dis_cloud(cloud, distance), isMeasured ? 0 : 13);
        EXPECT_NEAR(distance, isMeasured ? 0.5 : -1, 1e-4);
    }
}

/// The mean distance from the first point to its two nearest others, measured against all.
float nearestByHand(const std::vector<Vector3f>& points)
{
    std::vector<float> squares;
    for (const Vector3f& point : points) {
        const float square = (point - points[0]).squaredNorm();
        if (square > 0)
            squares.push_back(square);
    }
    std::sort(squares.begin(), squares.end());
    const std::size_t found = std::min<std::size_t>(2, squares.size());
    float sum = 0;
    for (std::size_t k = 0; k < found; ++k)
        sum += std::sqrt(squares[k]);
    return sum / static_cast<float>(found);
}

TEST(Measures, PointDistanceFindsTheNearestPointsWhereverTheyLie)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    const auto scattered = [&](std::size_t count, const Vector3f& extent, const Vector3f& at = Vector3f::Zero()) {
        std::vector<Vector3f> points(count);
        for (Vector3f& point : points)
            point = at + Vector3f(unit(random), unit(random), unit(random)).cwiseProduct(extent);
        return points;
    };
    const auto join = [](std::vector<Vector3f> a, const std::vector<Vector3f>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<Vector3f> repeated = scattered(300, {5, 5, 5});
    for (std::size_t i = 0; i < 300; i += 3)
        repeated.push_back(repeated[i]); // copies at distance 0 are no neighbours
    std::vector<Vector3f> marked = scattered(400, {20, 20, 0.01F}, {0, 0, 200});
    for (std::size_t i = 0; i < 400; i += 2)
        marked.insert(marked.begin() + static_cast<std::ptrdiff_t>(i), Vector3f::Zero()); // empty pixels of a scan
    const struct {
        const char* name;
        std::vector<Vector3f> points;
    } clouds[] = {
        {"solid", scattered(2000, {10, 10, 10})},
        {"sheet", scattered(2000, {40, 40, 0})},
        {"rod", scattered(1000, {50, 0.1F, 0.1F})},
        {"clusters far apart", join(scattered(500, {1, 1, 1}), scattered(7, {1, 1, 1}, {500, -300, 80}))},
        {"sparse beside dense", join(scattered(900, {1, 1, 1}), scattered(100, {100, 100, 100}))},
        // Their nearest lie some cubes of the grid away: the cubes are sized for the points of the cluster.
        {"sparse around a cluster", join(scattered(200, {100, 100, 100}), scattered(4000, {1, 1, 1}, {-99, -99, -99}))},
        {"copies", repeated},
        {"scan with empty pixels", marked},
    };
    for (const auto& [name, points] : clouds) {
        SCOPED_TRACE(name);
        // One sample is the first point: each of the first few, then some of the rest.
        for (std::size_t first = 0; first < points.size(); first += first < 200 ? 1 : points.size() / 100 + 1) {
            Cloud cloud;
            cloud.vCoords = points;
            std::swap(cloud.vCoords[0], cloud.vCoords[first]);
            std::vector<Vector3f> distinct;
            std::unique_copy(cloud.vCoords.begin(), cloud.vCoords.end(), std::back_inserter(distinct));
            float distance = 0;
            ASSERT_EQ(estimate_point_dis_cloud(cloud, distance, 1), 0);
            EXPECT_EQ(distance, nearestByHand(distinct)) << first;
        }
    }
}

TEST(Simplify, KeepsTheVerticesOfACanOnItsWallAndRims)
{
    // A merged vertex near a rim belongs on the rim, not on the chord between the two it replaces.
    for (const int cells : {32, 48}) {
        SCOPED_TRACE(cells);
        BaseTriMesh mesh = can(cells);
        const std::size_t tenth = mesh.vCoords.size() / 10;
        ASSERT_EQ(simplify_mesh(mesh, tenth), 0);
        expectClosed(mesh);
        EXPECT_EQ(mesh.vCoords.size(), tenth);
        EXPECT_LT(canError(mesh), 2e-5);
    }
}

TEST(Simplify, LetsTrianglesGrowLongAlongAPipe)
{
    // Collapses along the pipe cost nothing; those across it cut chords. The first make thin triangles, by degrees.
    for (const int cells : {24, 40}) {
        SCOPED_TRACE(cells);
        BaseTriMesh mesh = halfPipe(cells);
        const double before = halfPipeError(mesh);
        ASSERT_EQ(simplify_mesh(mesh, mesh.vCoords.size() / 10), 0);
        EXPECT_EQ(topologyOf(mesh).borderLoops, 1);
        EXPECT_LT(halfPipeError(mesh), 1.5 * before);
    }
}

TEST(Simplify, CountsTheErrorAtEveryVertexHoweverSmallItsFaces)
{
    // Most of the vertices lie where the faces are small: judged by area alone, those left would spread evenly.
    const BaseTriMesh ball = crowdedBall(4);
    BaseTriMesh mesh = ball;
    ASSERT_EQ(simplify_mesh(mesh, mesh.vCoords.size() / 30), 0);
    expectClosed(mesh);
    EXPECT_LT(radialGapAt(mesh, ball.vCoords), 0.25);
}

TEST(Simplify, KeepsTheCourseOfACrease)
{
    // The planes of the faces alone let a crease between curved faces wander across them; it is held as a line.
    const BaseTriMesh input = barrel(32);
    std::vector<Vector3f> rims;
    std::copy_if(input.vCoords.begin(), input.vCoords.end(), std::back_inserter(rims),
                 [](const Vector3f& point) { return std::abs(point.z()) > 9.999F && point.head<2>().norm() > 9.999F; });
    ASSERT_EQ(rims.size(), 256U);
    BaseTriMesh mesh = input;
    ASSERT_EQ(simplify_mesh(mesh, mesh.vCoords.size() / 10), 0);
    expectClosed(mesh);
    EXPECT_LT(radialGapAt(mesh, rims), 0.0193);
}

TEST(Simplify, FoldsNoFacesBackOntoTheirNeighbours)
{
    // Each collapse may turn a face only so far, but turns add up; near creases two faces can end up back to back.
    const auto sharpest = [](const BaseTriMesh& mesh) {
        const std::vector<float> turns = turnsAcrossEdges(mesh);
        return *std::min_element(turns.begin(), turns.end());
    };
    const std::pair<const char*, BaseTriMesh> shapes[] = {
        {"can", can(48)},
        {"barrel", barrel(32)},
        {"noisy box", withNoise(refined(box({20, 20, 20}, 12), 1), 0.05F)},
        {"torus", torus(10, 3, 96, 48)},
        {"crowded ball", crowdedBall(4)},
    };
    for (const auto& [name, shape] : shapes) {
        for (const int share : {50, 100, 300}) {
            SCOPED_TRACE(std::string(name) + " to 1/" + std::to_string(share));
            BaseTriMesh mesh = shape;
            ASSERT_EQ(simplify_mesh(mesh, std::max<std::size_t>(mesh.vCoords.size() / share, 8)), 0);
            EXPECT_GT(sharpest(mesh), std::min(-0.866F, sharpest(shape)));
        }
    }
}

TEST(Simplify, FitsAFarSimplifiedSurfaceToTheInput)
{
    // Each vertex that is left stands for a hundred: placed by the quadric alone, the surface stands off the input.
    const std::pair<const char*, BaseTriMesh> shapes[] = {{"ball", sphere(20, 5)}, {"crowded ball", crowdedBall(5)}};
    for (const auto& [name, shape] : shapes) {
        SCOPED_TRACE(name);
        BaseTriMesh mesh = shape;
        ASSERT_EQ(simplify_mesh(mesh, mesh.vCoords.size() / 100), 0);
        expectClosed(mesh);
        EXPECT_EQ(mesh.vCoords.size(), shape.vCoords.size() / 100);
        EXPECT_LT(radialGapAt(mesh, shape.vCoords), 0.16);
    }

    // Without optimal placement the vertices that are left stay where they were.
    SimplifyParam param;
    param.optimalPlacement = false;
    const BaseTriMesh ball = sphere(20, 5);
    BaseTriMesh mesh = ball;
    std::vector<int> survivors;
    ASSERT_EQ(simplify_mesh(mesh, ball.vCoords.size() / 100, param, &survivors), 0);
    ASSERT_EQ(survivors.size(), mesh.vCoords.size());
    for (std::size_t vertex = 0; vertex < survivors.size(); ++vertex)
        ASSERT_EQ(mesh.vCoords[vertex], ball.vCoords[survivors[vertex]]);
}

/// The distance of a point from the nearest point of a mesh.
double distanceTo(const BaseTriMesh& mesh, const Vector3f& point)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& face : mesh.faces) {
        const Eigen::Vector3d a = mesh.vCoords[face[0]].cast<double>();
        const Eigen::Vector3d ab = mesh.vCoords[face[1]].cast<double>() - a;
        const Eigen::Vector3d ac = mesh.vCoords[face[2]].cast<double>() - a;
        const Eigen::Vector3d p = point.cast<double>() - a;
        // The nearest point of the plane, or else of one of the sides.
        Eigen::Matrix2d gram;
        gram << ab.dot(ab), ab.dot(ac), ab.dot(ac), ac.dot(ac);
        const Eigen::Vector2d st = gram.inverse() * Eigen::Vector2d(ab.dot(p), ac.dot(p));
        if (st.minCoeff() >= 0 && st.sum() <= 1) {
            nearest = std::min(nearest, (p - st[0] * ab - st[1] * ac).norm());
            continue;
        }
        for (const auto& [from, along] :
             {std::pair{Eigen::Vector3d::Zero().eval(), ab}, std::pair{Eigen::Vector3d::Zero().eval(), ac},
              std::pair{ab, (ac - ab).eval()}}) {
            const double t = std::clamp((p - from).dot(along) / along.squaredNorm(), 0.0, 1.0);
            nearest = std::min(nearest, (p - from - t * along).norm());
        }
    }
    return nearest;
}

/// Root mean square distance of points from the nearest point of a mesh.
double gapAt(const BaseTriMesh& mesh, const std::vector<Vector3f>& points)
{
    double sum = 0;
    for (const Vector3f& point : points)
        sum += std::pow(distanceTo(mesh, point), 2);
    return std::sqrt(sum / static_cast<double>(points.size()));
}

TEST(Simplify, TurnsEdgesWhereThatBringsAFarSimplifiedSurfaceNearer)
{
    // Left with a few dozen vertices, a pipe and a ring come nearer their input once the fit may choose which of the
    // two diagonals of each pair of faces to keep, and is given the rounds to settle.
    const struct {
        const char* name;
        BaseTriMesh shape;
        size_t share;
        double gap;
    } cases[] = {{"pipe", halfPipe(40), 50, 0.135}, {"ring", torus(20, 6, 96, 48), 100, 0.39}};
    for (const auto& [name, shape, share, gap] : cases) {
        SCOPED_TRACE(name);
        BaseTriMesh mesh = shape;
        ASSERT_EQ(simplify_mesh(mesh, shape.vCoords.size() / share), 0);
        expectSound(mesh);
        const auto euler = [](const BaseTriMesh& m) {
            const auto faces = static_cast<long>(m.faces.size());
            return static_cast<long>(m.vCoords.size()) - (3 * faces + topologyOf(m).borderEdges) / 2 + faces;
        };
        EXPECT_EQ(euler(mesh), euler(shape));
        EXPECT_EQ(topologyOf(mesh).borderLoops, topologyOf(shape).borderLoops);
        EXPECT_EQ(mesh.vCoords.size(), shape.vCoords.size() / share);
        EXPECT_LT(gapAt(mesh, shape.vCoords), gap);
    }
}

/// The shape simplified to `target` vertices with its handles cut where they hold it up, closed and at the target.
BaseTriMesh cutDownTo(BaseTriMesh mesh, std::size_t target)
{
    SimplifyParam param;
    param.cutHandles = true;
    EXPECT_EQ(simplify_mesh(mesh, target, param), 0);
    expectClosed(mesh);
    EXPECT_EQ(mesh.vCoords.size(), target);
    return mesh;
}

TEST(Simplify, FitsACutLatticeToItsInputFromBothSides)
{
    // Once handles are cut, the faces that close them and their neighbours reach across where the handle was: the
    // input's points must find the faces now nearest them, and the vertices that hold such faces must stay near the
    // input's surface rather than settle at the compromise of points from all round a bar. Left to the faces that the
    // points first lay on, some vertices ended two or three bars' widths off the surface.
    const BaseTriMesh shape = lattice(10, 5, 2);
    for (const auto& [target, gap] : {std::pair{40U, 1.9}, std::pair{30U, 2.7}}) {
        SCOPED_TRACE(target);
        const BaseTriMesh mesh = cutDownTo(shape, target);
        for (const Vector3f& vertex : mesh.vCoords)
            EXPECT_LT(distanceTo(shape, vertex), 12);
        EXPECT_LT(gapAt(mesh, shape.vCoords), gap);
    }
}

TEST(Simplify, CutsTheHandleWhoseCutKeepsTheRestNearestItsInput)
{
    // Once each handle is three edges round, the shortest loop no longer tells where a handle is thinnest: cut there,
    // the collapses that follow may eat into a bar or a ring, and the result shrinks well inside its input.
    const struct {
        const char* name;
        BaseTriMesh shape;
        std::size_t target;
        double gap; ///< Cut along the shortest loop: 9.5, 3.4 and 3.9.
    } cases[] = {{"lattice", lattice(10, 3, 2), 7, 4},
                 {"finer lattice", lattice(10, 5, 2), 20, 3},
                 {"thin ring", torus(30, 4, 48, 24), 8, 2.5}};
    for (const auto& [name, shape, target, gap] : cases) {
        SCOPED_TRACE(name);
        const BaseTriMesh mesh = cutDownTo(shape, target);
        EXPECT_GT(volume(mesh), 0);
        EXPECT_LT(gapAt(mesh, shape.vCoords), gap);
    }
}

TEST(Simplify, KeepsTheNearestOfSeveralWaysToAFarTarget)
{
    // Which of the last collapses the checks of shape refuse turns on differences far below the input's precision.
    // Moved by a millionth of its size, a lattice cut down to a hundredth came out anywhere from 3.8 to 9.1 off its
    // input when the simplification took one way there. Of the other ways, some turn it inside out (seed 9),
    // nearer though they lie.
    const BaseTriMesh shape = lattice(10, 5, 2);
    for (const unsigned seed : {0U, 2U, 3U, 9U}) {
        SCOPED_TRACE(seed);
        const BaseTriMesh input = seed > 0 ? withNoise(shape, 4e-5F, seed) : shape;
        const BaseTriMesh mesh = cutDownTo(input, input.vCoords.size() / 100);
        EXPECT_GT(volume(mesh), 0);
        EXPECT_LT(gapAt(mesh, input.vCoords), 5);
    }
}

/// Simplifies a copy of `shape` to `target` vertices: it must come out sound, of that many vertices, with the border
/// loops of the shape, and no further from the shape's vertices than `gap`.
void expectSimplifiedWithin(const BaseTriMesh& shape, std::size_t target, double gap)
{
    BaseTriMesh mesh = shape;
    ASSERT_EQ(simplify_mesh(mesh, target), 0);
    expectSound(mesh);
    EXPECT_EQ(mesh.vCoords.size(), target);
    EXPECT_EQ(topologyOf(mesh).borderLoops, topologyOf(shape).borderLoops);
    EXPECT_LT(gapAt(mesh, shape.vCoords), gap);
}

/// A pipe or tube of `cells` around and `stretch` times as long, simplified to one vertex in `share`.
struct PipeCase {
    int cells;
    float stretch;
    int share;
    double gap;
};

TEST(Simplify, LetsTrianglesThinnerThanTheFloorSpanAStraightPipe)
{
    // Along a half pipe some 40 times as long as it is wide around, the few vertices left belong near its ends, joined
    // by triangles thinner than the floor that lie flat along its length.
    const BaseTriMesh shape = halfPipe(40, 60);
    expectSimplifiedWithin(shape, shape.vCoords.size() / 50, 0.35);
}

TEST(Simplify, LiftsABorderLeftWithLongEdgesOffTheCurveItCuts)
{
    // Down to a few vertices on the rims of a half pipe, and nothing inside them, the edges around each rim cut inside
    // the curve; lifted off it, they run through it, and come as near the pipe as its middle does.
    for (const PipeCase& c : {PipeCase{34, 1.5, 50, 0.12}, PipeCase{34, 1.5, 100, 0.6}, PipeCase{24, 3, 50, 0.6},
                              PipeCase{40, 0.5, 60, 0.1}}) {
        SCOPED_TRACE(c.share);
        const BaseTriMesh shape = halfPipe(c.cells, c.stretch);
        expectSimplifiedWithin(shape, shape.vCoords.size() / c.share, c.gap);
    }
}

TEST(Simplify, MergesVerticesWithFewNeighboursIntoABorder)
{
    // Down to a few vertices, those inside a half pipe have few neighbours, and merge into its border: only a closed
    // part must keep its volume.
    for (const PipeCase& c : {PipeCase{12, 3, 20, 2.6}, PipeCase{12, 10, 20, 2.6}, PipeCase{20, 10, 20, 0.3}}) {
        SCOPED_TRACE(c.stretch);
        const BaseTriMesh shape = halfPipe(c.cells, c.stretch);
        expectSimplifiedWithin(shape, shape.vCoords.size() / c.share, c.gap);
    }
}

TEST(Simplify, SpansAFlatTubeWithTrianglesAsLongAsItself)
{
    // The vertices belong on the tube's rims, joined by needles along its length: each lies on the tube, though it
    // cuts across the curve of the faces that its ends stand for.
    for (const PipeCase& c :
         {PipeCase{32, 2.5, 50, 0.055}, PipeCase{48, 2.5, 30, 0.0045}, PipeCase{64, 1, 50, 0.0035}}) {
        SCOPED_TRACE(c.cells);
        const BaseTriMesh shape = flatTube(c.cells, c.stretch);
        ASSERT_EQ(topologyOf(shape).borderLoops, 2);
        expectSimplifiedWithin(shape, static_cast<std::size_t>(c.cells + 1) * c.cells / c.share, c.gap);
    }
}

TEST(Simplify, FitsTheThinFacesThatSpanTheWallOfACan)
{
    // Left with one vertex in fifty, a can's wall is spanned by faces thinner than the floor. The fit may thin them a
    // little further; if it might not thin them at all, the corners of those faces could never move.
    const struct {
        int cells;
        double gap;
    } cases[] = {{32, 0.0033}, {48, 0.0008}};
    for (const auto& [cells, gap] : cases) {
        SCOPED_TRACE(cells);
        const BaseTriMesh shape = can(cells);
        expectSimplifiedWithin(shape, shape.vCoords.size() / 50, gap);
    }
}
