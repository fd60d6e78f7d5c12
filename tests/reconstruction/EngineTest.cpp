#include "platform/data/Faces.h"
#include "platform/data/PointIndex.h"
#include "platform/data/Result.h"
#include "platform/framework/Memory.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/FixModeMeshing.h"
#include "platform/reconstruction/OrvenixPost.h"
#include "platform/reconstruction/inner/DistanceField.h"
#include "platform/reconstruction/inner/MarchingCubes.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/RangeScans.h"
#include "tests/support/Shapes.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <map>
#include <random>
#include <type_traits>

namespace {

using namespace VelmAlgorithm;
using namespace VelmTest;
using Eigen::Vector3f;

constexpr MeshingMode kOpen = MeshingMode::Open;
constexpr MeshingMode kClosed = MeshingMode::Closed;
constexpr MeshingMode kTrimmed = MeshingMode::Trimmed;
constexpr MeshingMode kWithDetail = MeshingMode::OpenWithDetail;

constexpr float kRadius = 10;
constexpr double kBallArea = 4 * M_PI * kRadius * kRadius;
constexpr double kBallVolume = kBallArea * kRadius / 3;
const Vector3f kNorth(0, 0, kRadius);

/// Reconstruction alone, with every clean-up off.
OrvenixPostParam bare(MeshingMode type, float pointDistance = 0.5F)
{
    OrvenixPostParam param;
    param._meshingType = type;
    param._pointDist = pointDistance;
    param._minSmallPartArea = 0;
    param._spikeSensitivity = 0;
    param._maxFillParam = 0;
    return param;
}

struct Job {
    BaseTriMesh result;
    OrvenixLaserPost engine{result};

    Job(const OrvenixPostParam& param, const std::vector<const BaseTriMesh*>& inputs)
    {
        for (const BaseTriMesh* input : inputs)
            EXPECT_EQ(engine.append_input_mesh(input, 1, {}), kSuccess);
        engine.param = param;
    }

    int run() { return engine.run_post({}, {}); }

    BaseTriMesh mesh()
    {
        EXPECT_EQ(run(), kSuccess);
        expectSound(result);
        return result;
    }
};

BaseTriMesh meshed(const OrvenixPostParam& param, const BaseTriMesh& input)
{
    return Job(param, {&input}).mesh();
}

BaseTriMesh meshed(const OrvenixPostParam& param, std::vector<RangeData> scans)
{
    std::vector<RangeData*> pointers{nullptr};
    for (RangeData& scan : scans)
        pointers.push_back(&scan);
    BaseTriMesh result;
    EXPECT_EQ(fix_mode_meshing(pointers, result, {}, param, {}, {}), kSuccess);
    expectSound(result);
    return result;
}

BaseTriMesh ball()
{
    return sphere(kRadius, 5);
}

BaseTriMesh pointsOnly(const Cloud& cloud)
{
    BaseTriMesh points;
    static_cast<Cloud&>(points) = cloud;
    return points;
}

std::size_t verticesNear(const BaseTriMesh& mesh, const Vector3f& place, float reach)
{
    return std::count_if(mesh.vCoords.begin(), mesh.vCoords.end(),
                         [&](const Vector3f& vertex) { return (vertex - place).norm() < reach; });
}

TEST(MarchingCubes, AnyFieldGivesAClosedManifoldSurface)
{
    DistanceField field(Vector3f::Zero(), 1);
    std::mt19937 random(1);
    constexpr int kReach = 16;
    for (int i = 0; i < 8 * kReach * kReach * kReach; ++i) {
        const Eigen::Vector3i node = Eigen::Vector3i(i % 32, i / 32 % 32, i / 1024).array() - kReach;
        DistanceField::Block& block = field.block(field.touchBlock(DistanceField::blockOf(node)));
        const bool isInside = node.cwiseAbs().maxCoeff() < kReach - 1 && random() % 2 == 0;
        block.distance[DistanceField::indexInBlock(node)] = isInside ? -0.5F : 0.5F * static_cast<float>(random() % 2);
        block.support[DistanceField::indexInBlock(node)] = DistanceField::kFirm;
    }
    expectClosed(extract_surface(field));
}

TEST(Engine, ScansFromAllSidesGiveTheClosedObject)
{
    const Balls object;
    const BaseTriMesh mesh = meshed(bare(kClosed), object.scans(12, 0.4, 0.03));
    expectClosed(mesh);
    EXPECT_EQ(topologyOf(mesh).pieces, 1);
    EXPECT_LT(object.rmsDistance(mesh), 0.025);
    EXPECT_TRUE(mesh.has_normals());
    EXPECT_FALSE(mesh.has_colors());
}

TEST(Engine, AClosedMeshHasNoCavity)
{
    // No scanner sees into a closed cavity, so a surface that encloses one, wound inwards, is an artefact.
    BaseTriMesh cavity = sphere(3, 4);
    for (BaseTriFace& face : cavity.faces)
        std::swap(face[1], face[2]);
    const BaseTriMesh outside = sphere(10, 5);
    const BaseTriMesh mesh = Job(bare(kClosed, 0.3F), {&outside, &cavity}).mesh();
    expectClosed(mesh);
    EXPECT_EQ(topologyOf(mesh).pieces, 1);
    EXPECT_GT(volume(mesh), 0.99 * 4 / 3 * 3.14159265 * 1000);
}

TEST(Engine, CopiesOfAFrameMeshLikeTheFrame)
{
    const std::vector<RangeData> scans = Balls().scans(6);
    std::vector<RangeData> copies;
    for (const RangeData& scan : scans)
        copies.insert(copies.end(), 10, scan);
    expectSameGeometry(meshed(bare(kClosed), copies), meshed(bare(kClosed), scans), 1e-4F);
}

/// The scans' points as meshes without faces, which do not say where they were seen from, in the common frame.
std::vector<BaseTriMesh> pointsOf(const std::vector<RangeData>& scans)
{
    std::vector<BaseTriMesh> meshes(scans.size());
    for (std::size_t i = 0; i < scans.size(); ++i) {
        meshes[i].vCoords = scans[i].vCoords;
        meshes[i].enable_vNrv();
        meshes[i].vNrvs = scans[i].vNrvs;
        meshes[i].rigid_transformation(scans[i].RT);
    }
    return meshes;
}

TEST(Engine, ClosingBuildsNothingWhereTheScannersSawThrough)
{
    DrilledBlock part;
    part.squareBore = true; // closing would continue a round bore's wall without sight lines
    const std::vector<RangeData> scans = part.scans(16, 0.3, 0.02);
    const std::vector<BaseTriMesh> points = pointsOf(scans);
    std::vector<const Cloud*> frames;
    std::vector<RigidMatrix> poses;
    for (const RangeData& scan : scans) {
        frames.push_back(&scan);
        poses.push_back(scan.RT);
    }
    const auto meshOfPoints = [&](bool withSight) {
        std::vector<const BaseTriMesh*> inputs;
        for (const BaseTriMesh& mesh : points)
            inputs.push_back(&mesh);
        Job job(bare(kClosed, 0.3F), inputs);
        if (withSight) {
            EXPECT_EQ(job.engine.add_sight_frames(frames, poses), kSuccess);
        }
        return job.mesh();
    };
    // The vertices over 0.5 mm deep in the through-hole (side -1) or the pocket (side 1), which were seen into.
    const auto drilled = [&](const BaseTriMesh& mesh, double side) {
        return std::count_if(mesh.vCoords.begin(), mesh.vCoords.end(), [&](const Vector3f& vertex) {
            return vertex.x() * side > 0 && part.depthInDrilling(vertex.cast<double>()) > 0.5;
        });
    };

    const BaseTriMesh blind = meshOfPoints(false);
    const auto guessed = drilled(blind, 1);
    ASSERT_GT(guessed, 20) << "without sight lines, closing spans the foot of the pocket";
    const BaseTriMesh own = meshed(bare(kClosed, 0.3F), scans);
    for (const BaseTriMesh& mesh : {own, meshOfPoints(true)}) {
        expectClosed(mesh);
        EXPECT_EQ(mesh.faces.size(), 2 * mesh.vCoords.size()) << "one piece with one handle, the through-hole";
        EXPECT_EQ(drilled(mesh, -1), 0) << "vertices in the through-hole";
    }
    // The frames' own sight lines carve the foot of the pocket; those lent beside loose points carve less of it than
    // closing, without them, leaves open.
    EXPECT_LT(drilled(own, 1), 0.85 * guessed) << "vertices in the pocket, of " << guessed << " without sight lines";
}

TEST(Engine, ClosingBuildsNoSheetBeforeSurfaceSeenThroughANarrowMouth)
{
    // A pocket widens below its mouth into a chamber, of which the scanners saw only the wall flush with the mouth and
    // the floor below it. Without sight lines the winding number takes the chamber as enclosed. It is filled up to a
    // lid, and no sheet of surface is built a little way in front of what was seen, as a dome over the floor.
    DrilledBlock part;
    part.squareBore = true;
    part.boreRadius = 1.5;
    part.undercut = 4;
    const std::vector<BaseTriMesh> points = pointsOf(part.scans(16, 0.3, 0.02));
    std::vector<const BaseTriMesh*> inputs;
    for (const BaseTriMesh& mesh : points)
        inputs.push_back(&mesh);
    const BaseTriMesh mesh = Job(bare(kClosed, 0.3F), inputs).mesh();
    expectClosed(mesh);
    const double floor = part.size.z() / 2 - part.boreDepth;
    const auto overFloor = std::count_if(mesh.vCoords.begin(), mesh.vCoords.end(), [&](const Vector3f& vertex) {
        return vertex.z() < floor + 2 && part.depthInDrilling(vertex.cast<double>()) > 0.3;
    });
    EXPECT_EQ(overFloor, 0) << "vertices in the chamber, within 2 mm over its floor and over 0.3 mm from its walls";
}

TEST(Engine, ClosingHangsNothingFromARimDownToAFewPointsSeenThroughIt)
{
    // A scanner above a ball whose mesh has a hole at the top caught a small patch deep inside through the hole: too
    // little to count as surface. The hole is lidded, and nothing is built down to the patch.
    const BaseTriMesh holed = withHole(ball(), kNorth, 3);
    const RigidMatrix scanner = motion({1, 0, 0}, 180, {0, 0, 30});
    const Vector3f patchCentre(0, 0, 4);
    Cloud seen;
    Cloud placed;
    seen.enable_vNrv();
    placed.enable_vNrv();
    for (float x = -1; x <= 1; x += 0.2F) {
        for (float y = -1; y <= 1; y += 0.2F) {
            if (x * x + y * y > 1)
                continue;
            const Vector3f point = patchCentre + Vector3f(x, y, 0);
            placed.vCoords.push_back(point);
            placed.vNrvs.push_back(Vector3f::UnitZ());
            seen.vCoords.push_back(scanner.inverse().apply(point));
            seen.vNrvs.push_back(scanner.rotation.transpose().cast<float>() * Vector3f::UnitZ());
        }
    }
    const BaseTriMesh patch = pointsOnly(placed);
    Job job(bare(kClosed), {&holed, &patch});
    ASSERT_EQ(job.engine.add_sight_frames({&seen}, {scanner}), kSuccess);
    const BaseTriMesh mesh = job.mesh();
    expectClosed(mesh);
    EXPECT_EQ(topologyOf(mesh).pieces, 1);
    EXPECT_EQ(verticesNear(mesh, patchCentre, 4), 0U) << "vertices within 4 mm of the patch";
    EXPECT_NEAR(volume(mesh) / kBallVolume, 1, 0.02);
}

TEST(Engine, TheWallsOfANarrowCleftStayWhereTheirPointsAre)
{
    // Two walls face each other across a cleft narrower than the planes of their points reach; the upper one may be
    // seen as sparsely as at a grazing angle.
    for (const auto& [gap, upperSpacing] : {std::pair(0.45F, 0.3F), {0.45F, 0.6F}, {0.7F, 0.6F}}) {
        BaseTriMesh walls;
        walls.vNrvEnabled = true;
        for (const auto& [height, spacing, normal] :
             {std::tuple(0.0F, 0.3F, 1.0F), std::tuple(gap, upperSpacing, -1.0F)}) {
            for (float x = -5; x <= 5; x += spacing) {
                for (float y = -5; y <= 5; y += spacing) {
                    walls.vCoords.emplace_back(x, y, height);
                    walls.vNrvs.emplace_back(0, 0, normal);
                }
            }
        }
        const BaseTriMesh mesh = meshed(bare(kOpen, 0.3F), walls);
        float worst = 0;
        for (const Vector3f& vertex : mesh.vCoords) {
            if (vertex.head<2>().cwiseAbs().maxCoeff() < 3)
                worst = std::max(worst, std::min(std::abs(vertex.z()), std::abs(vertex.z() - gap)));
        }
        EXPECT_LT(worst, 0.03) << "mm off the nearer wall, across a cleft of " << gap << " mm, the upper wall's points "
                               << upperSpacing << " mm apart";
    }
}

TEST(Engine, ABoreSeenOnlyInPartIsNotPlugged)
{
    // Too deep for any of the scanners to see through: the middle of its wall gives no points.
    DrilledBlock part;
    part.size.z() = 28;
    const BaseTriMesh mesh = meshed(bare(kClosed, 0.3F), part.scans(16, 0.3, 0.02));
    expectClosed(mesh);
    EXPECT_EQ(mesh.faces.size(), 2 * mesh.vCoords.size()) << "one piece with one handle, the through-hole";
    const auto inHole = std::count_if(mesh.vCoords.begin(), mesh.vCoords.end(), [&](const Vector3f& vertex) {
        return vertex.x() < 0 && part.depthInDrilling(vertex.cast<double>()) > 0.1;
    });
    EXPECT_EQ(inHole, 0) << "vertices more than 0.1 mm inside the through-hole's wall";
}

TEST(Engine, BothScannersVariantsRunTheOneReconstruction)
{
    static_assert(std::is_base_of_v<OrvenixPost, OrvenixSpecklePost>);
    EXPECT_FALSE((std::is_base_of_v<OrvenixLaserPost, OrvenixSpecklePost>)) << "a variant of its own";
    const BaseTriMesh input = ball();
    BaseTriMesh speckle;
    OrvenixSpecklePost engine(speckle);
    ASSERT_EQ(engine.set_default_param(0.5F), kSuccess);
    EXPECT_EQ(engine.param._pointDist, 0.5F);
    ASSERT_EQ(engine.append_input_mesh(&input, 1, {}), kSuccess);
    engine.param = bare(kClosed);
    ASSERT_EQ(engine.run_post({}, {}), kSuccess);
    expectSameGeometry(speckle, meshed(bare(kClosed), input));
}

TEST(Engine, TheMeshIsTheSameOnAnyNumberOfThreads)
{
    const std::vector<RangeData> scans = Balls().scans(3);
    BaseTriMesh alone;
    tbb::task_arena(1).execute([&] { alone = meshed(bare(kClosed), scans); });
    expectSameGeometry(meshed(bare(kClosed), scans), alone);
}

TEST(Engine, OverlappingMeshesBecomeOneLayerAndNothingIsInvented)
{
    const BaseTriMesh cap = withHole(ball(), -kNorth, kRadius * std::sqrt(2.0F));
    const RigidMatrix placement = motion({1, 2, 3}, 40, {5, -7, 100});
    const BaseTriMesh elsewhere = moved(cap, placement.inverse() * motion({0, 0, 1}, 10, {0, 0, 0.1}));
    for (const MeshingMode mode : {MeshingMode::Open, MeshingMode::OpenOfSeveral, MeshingMode::OpenWithDetail,
                                   MeshingMode::OpenOfFrames, MeshingMode::Trimmed}) {
        SCOPED_TRACE(static_cast<int>(mode));
        OrvenixPostParam param = bare(mode);
        param._waterTight = true;
        Job job(param, {&cap});
        job.engine.append_input_mesh(&elsewhere, 1, placement);
        const BaseTriMesh mesh = job.mesh();
        EXPECT_EQ(topologyOf(mesh).borderLoops, 1);
        EXPECT_NEAR(area(mesh) / (kBallArea / 2), 1, 0.05);
        EXPECT_LT(sphereError(mesh, kRadius, {0, 0, 0.05F}), 0.1);
    }

    // A long face of a coarse scan spans the crease where two balls meet, which three finer scans agree on. Its middle
    // stands off the crease by 3 voxels, beyond their reach, but was never measured: only its corners were, and they
    // lie on the balls. A small ball that a coarse scan measured stays, apart as it is.
    const float inner = 7;
    const Vector3f other(8.7F, 0, 0);
    const BaseTriMesh second = moved(sphere(inner, 5), motion({0, 0, 1}, 0, other.cast<double>()));
    const BaseTriMesh balls = joined(withHole(ball(), other, inner), withHole(second, Vector3f::Zero(), kRadius));
    const float x = (kRadius * kRadius - inner * inner + other.squaredNorm()) / (2 * other.x());
    const Vector3f crease(x, 0, std::sqrt(kRadius * kRadius - x * x));
    const auto onBall = [](const Vector3f& centre, const Vector3f& towards, float y) -> Vector3f {
        const float radius = (towards - centre).norm();
        Vector3f across = towards - centre;
        across.y() = 0;
        return centre + across.normalized() * std::sqrt(radius * radius - y * y) + Vector3f(0, y, 0);
    };
    const Vector3f pastOne = Eigen::AngleAxisf(-2 / kRadius, Vector3f::UnitY()) * crease;
    const Vector3f pastOther = other + Eigen::AngleAxisf(2 / inner, Vector3f::UnitY()) * (crease - other);
    BaseTriMesh span;
    span.vCoords = {onBall(Vector3f::Zero(), pastOne, -2), onBall(other, pastOther, 0),
                    onBall(Vector3f::Zero(), pastOne, 2)};
    span.faces = {{0, 1, 2}};
    const Vector3f looseCentre(0, 0, -14);
    const BaseTriMesh loose = moved(sphere(1.5F, 1), motion({0, 0, 1}, 0, looseCentre.cast<double>()));
    for (const MeshingMode type : {kClosed, kTrimmed}) {
        SCOPED_TRACE(static_cast<int>(type));
        const BaseTriMesh mesh = Job(bare(type, 0.2F), {&balls, &balls, &balls, &span, &loose}).mesh();
        EXPECT_EQ(topologyOf(mesh).pieces, 2);
        EXPECT_GT(verticesNear(mesh, looseCentre, 2), 20U);
        const auto standsOff = [&](const Vector3f& vertex) {
            return std::min(vertex.norm() - kRadius, (vertex - other).norm() - inner) > 0.2F &&
                   (vertex - looseCentre).norm() > 2;
        };
        EXPECT_EQ(std::count_if(mesh.vCoords.begin(), mesh.vCoords.end(), standsOff), 0);
    }
}

TEST(Engine, ClosingWorksForAnyGap)
{
    const BaseTriMesh holed = meshed(bare(kClosed), withHole(ball(), kNorth, 4));
    expectClosed(holed);
    EXPECT_LT(sphereError(holed, kRadius), 0.25) << "a flat lid would lie 0.8 too low";

    const BaseTriMesh half = meshed(bare(kClosed), withHole(ball(), -kNorth, kRadius * std::sqrt(2.0F)));
    expectClosed(half);
    EXPECT_NEAR(volume(half) / kBallVolume, 0.5, 0.04);

    const BaseTriMesh plate = meshed(bare(kClosed), sheet(20, 40));
    expectClosed(plate);
    EXPECT_NEAR(plate.bounds().max.z(), 0, 0.05);
    EXPECT_GT(plate.bounds().min.z(), -2);

    // Two caps that do not touch are the ends of one body.
    BaseTriMesh ends = ball();
    ends.enable_vFlag();
    for (std::size_t v = 0; v < ends.vCoords.size(); ++v)
        ends.vFlags[v] = std::abs(ends.vCoords[v].z()) < 2 ? kDeletedFlag : 0;
    const BaseTriMesh body = meshed(bare(kClosed), ends);
    expectClosed(body);
    EXPECT_EQ(topologyOf(body).pieces, 1);
    EXPECT_NEAR(volume(body) / kBallVolume, 1, 0.1);

    // A gap round an island of data, as round a patch seen deep in a pocket, goes on from both rims as the surface
    // around each leads.
    const BaseTriMesh ring = meshed(bare(kClosed), without(ball(), [](const Vector3f& centre) {
                                        const float across = std::hypot(centre.x(), centre.y());
                                        return centre.z() > 0 && across > 2 && across < 7;
                                    }));
    expectClosed(ring);
    EXPECT_LT(sphereError(ring, kRadius), 0.4) << "a soap film from rim to rim cuts 1.6 into the ball";
}

TEST(Engine, AnEndThatNoScannerSawIsClosedFlat)
{
    // A bar whose end was never scanned, as the face that a part stands on is not: continuing the curvature of its
    // sides would turn them over in a dome as high as the bar is wide.
    const Vector3f size(12, 12, 20);
    const BaseTriMesh bar =
        without(box(size, 24), [&](const Vector3f& centre) { return centre.z() > size.z() / 2 - 0.1F; });
    const BaseTriMesh mesh = meshed(bare(kClosed), bar);
    expectClosed(mesh);
    EXPECT_LT(mesh.bounds().max.z() - size.z() / 2, 1) << "the sides reach a voxel or so beyond their points";
}

TEST(Engine, CoarseMeshesKeepTheirEdgesAndThinWalls)
{
    const RigidMatrix turn = motion({1, 2, 3}, 25);
    for (const Vector3f& size : {Vector3f(12, 10, 8), Vector3f(20, 20, 1)}) {
        const BaseTriMesh mesh = meshed(bare(kClosed), moved(box(size), turn));
        expectClosed(mesh);
        EXPECT_EQ(mesh.faces.size(), 2 * mesh.vCoords.size() - 4) << "one piece without handles";
        EXPECT_NEAR(volume(mesh) / size.prod(), 1, 0.02);
        EXPECT_LT((moved(mesh, turn.inverse()).bounds().size() - size).maxCoeff(), 0.3) << "edges must not bulge";
    }
}

double segmentDistance(const Vector3f& point, const Vector3f& from, const Vector3f& to)
{
    const float along = std::clamp((point - from).dot(to - from) / (to - from).squaredNorm(), 0.0F, 1.0F);
    return (from + along * (to - from) - point).norm();
}

/// The distance of a point from the nearest face of a mesh.
double distanceFrom(const BaseTriMesh& mesh, const Vector3f& point)
{
    double nearest = INFINITY;
    for (const auto& face : mesh.faces) {
        const std::array<Vector3f, 3> corner{mesh.vCoords[face[0]], mesh.vCoords[face[1]], mesh.vCoords[face[2]]};
        const Vector3f normal = (corner[1] - corner[0]).cross(corner[2] - corner[0]).normalized();
        bool isOver = true;
        double toEdge = INFINITY;
        for (int k = 0; k < 3; ++k) {
            const Vector3f& next = corner[(k + 1) % 3];
            isOver = isOver && (next - corner[k]).cross(point - corner[k]).dot(normal) >= 0;
            toEdge = std::min(toEdge, segmentDistance(point, corner[k], next));
        }
        nearest = std::min(nearest, isOver ? std::abs(normal.dot(point - corner[0])) : toEdge);
    }
    return nearest;
}

/// The root mean square distance of a mesh from a shape, over the mesh's surface: at points spread over each face,
/// weighed by its area. Faces that cut across the shape's creases count, as they would not at the vertices alone.
double surfaceError(const BaseTriMesh& mesh, const BaseTriMesh& shape)
{
    constexpr int kSteps = 4;
    double squares = 0;
    double area = 0;
    for (const auto& face : mesh.faces) {
        const Vector3f& a = mesh.vCoords[face[0]];
        const Vector3f& b = mesh.vCoords[face[1]];
        const Vector3f& c = mesh.vCoords[face[2]];
        const double faceArea = (b - a).cross(c - a).norm() / 2;
        double sum = 0;
        int count = 0;
        for (int i = 0; i < kSteps; ++i) {
            for (int j = 0; i + j < kSteps; ++j, ++count) {
                const float u = (i + 1.0F / 3) / kSteps;
                const float v = (j + 1.0F / 3) / kSteps;
                sum += std::pow(distanceFrom(shape, a + u * (b - a) + v * (c - a)), 2);
            }
        }
        squares += faceArea * sum / count;
        area += faceArea;
    }
    return std::sqrt(squares / area);
}

/// The points of a scan mesh with the normal of a face of `shape` at each, as a scanner measures it on its side of a
/// crease; `scan` holds the vertices of `shape` moved.
Cloud withShapeNormals(const BaseTriMesh& scan, const BaseTriMesh& shape)
{
    Cloud frame;
    frame.vCoords = scan.vCoords;
    frame.enable_vNrv();
    frame.vNrvs.assign(scan.vCoords.size(), Vector3f::Zero());
    for (std::size_t face = 0; face < shape.faces.size(); ++face) {
        for (const int corner : shape.faces[face])
            frame.vNrvs[corner] = area_normal_of(shape, face).normalized();
    }
    return frame;
}

/// What the frames of the scans bring to the job besides the scans' meshes.
enum class Frames {
    None,
    Sight,        ///< Their sight lines and their normals.
    Sides,        ///< Their normals, and the sides they lie on.
    Points,       ///< Their points with their normals, in place of the meshes, as a scanner's clouds come.
    FittedSight,  ///< Their sight lines, and normals fitted to their points, as for scans that brought none.
    FittedSides,  ///< Normals fitted to their points, and the sides they lie on.
    SomeMeasured, ///< As for Sight, but only the first frame measured its normals; the others' were fitted.
};

/// The points of a scan mesh as a frame that brought no normals, which are fitted to its points.
RangeData withFittedNormals(const BaseTriMesh& scan)
{
    Cloud points;
    points.vCoords = scan.vCoords;
    RangeData frame;
    frame.set_scan(std::move(points), {}, {});
    return frame;
}

/// A closed mesh of three scans of `shape`, each with noise of `sigma` millimetres along its own seed; their frames
/// measured the normals of the shape's faces at their points.
BaseTriMesh meshedNoisy(const BaseTriMesh& shape, float sigma, float pointDistance, Frames lent = Frames::None)
{
    std::vector<BaseTriMesh> scans;
    std::vector<Cloud> frames;
    std::vector<RangeData> fitted;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        scans.push_back(withNoise(shape, sigma, seed));
        frames.push_back(withShapeNormals(scans.back(), shape));
        fitted.push_back(withFittedNormals(scans.back()));
    }
    std::vector<const Cloud*> clouds{&frames[0], &frames[1], &frames[2]};
    if (lent == Frames::FittedSight || lent == Frames::FittedSides)
        clouds = {&fitted[0], &fitted[1], &fitted[2]};
    else if (lent == Frames::SomeMeasured)
        clouds = {&frames[0], &fitted[1], &fitted[2]};
    const std::vector<RigidMatrix> poses(3);
    if (lent == Frames::Points) {
        for (std::size_t i = 0; i < scans.size(); ++i)
            scans[i] = pointsOnly(frames[i]);
    }
    Job job(bare(kClosed, pointDistance), {&scans[0], &scans[1], &scans[2]});
    if (lent == Frames::Sight || lent == Frames::FittedSight || lent == Frames::SomeMeasured) {
        EXPECT_EQ(job.engine.add_sight_frames(clouds, poses), kSuccess);
    } else if (lent == Frames::Sides || lent == Frames::FittedSides) {
        EXPECT_EQ(job.engine.add_side_frames(clouds, poses), kSuccess);
    }
    const BaseTriMesh mesh = job.mesh();
    expectClosed(mesh);
    return mesh;
}

TEST(Engine, FacetsKeepTheirPlanesUpToTheirCreases)
{
    // Faces about 5 voxels across meet at about 20 degrees, as on a finely faceted model; three noisy scans.
    const BaseTriMesh facets = sphere(4, 1);
    const BaseTriMesh mesh = meshedNoisy(refined(facets, 3), 0.02F, 0.4F);
    double squares = 0;
    for (const Vector3f& vertex : mesh.vCoords)
        squares += std::pow(distanceFrom(facets, vertex), 2);
    EXPECT_LT(std::sqrt(squares / static_cast<double>(mesh.vCoords.size())), 0.0095) << "rounded creases";
}

TEST(Engine, FacesRunAlongCreases)
{
    // Faces that cut across a crease between their corners lie inside it, though every corner lay on the surface.
    struct Case {
        const char* shape;
        BaseTriMesh facets;
        int refinements;
        float pointDistance;
        double error;
    };
    const Case cases[] = {
        // Faces 20 voxels across, turning 40 degrees apart.
        {"icosahedron", sphere(3, 0), 4, 0.3F, 0.0095},
        // Faces about 5 voxels across, turning about 20 degrees apart: a crease that runs on through a face beside
        // the edge it crosses, and not along the next edge, still cuts across that face.
        {"fine facets", sphere(4, 1), 3, 0.4F, 0.0096},
    };
    for (const Case& with : cases) {
        const BaseTriMesh mesh = meshedNoisy(refined(with.facets, with.refinements), 0.02F, with.pointDistance);
        EXPECT_LT(surfaceError(mesh, with.facets), with.error) << with.shape;
    }
}

TEST(Engine, FinelyFacetedSolidsKeepTheirFacetsUpToTheCreases)
{
    // Facets a few voxels across, scanned as meshes whose normals blend the facets on both sides of each crease: fits
    // weighed by those normals lean across the crease, where the facets' planes, fitted to their points' positions,
    // do not.
    struct Case {
        const char* shape;
        BaseTriMesh facets;
        float sigma;
        Frames lent;
        double error;
    };
    const Case cases[] = {
        // About 4 voxels across, turning about 20 degrees apart.
        {"80 facets", sphere(3, 1), 0.01F, Frames::None, 0.0072},
        // About 3 voxels across, turning about 12 degrees apart: the field rounds off creases beside which the points
        // show no edge crossing one, and the vertices there stay where it left them, unless they take their fits.
        {"320 facets", sphere(4, 2), 0.01F, Frames::None, 0.0076},
        // Noisier: the planes of the sides, fitted to few points each, tilt, and the vertices that split the edges
        // across a crease, put where they meet alone, stand off it.
        {"80 noisy facets", sphere(3, 1), 0.02F, Frames::None, 0.00835},
        // Frames that measured a normal of one side at each point tell the sides apart, as the faces cannot, and more
        // precisely than the planes of facets fitted to the few points of each.
        {"80 noisy facets, frames lent for sight", sphere(3, 1), 0.02F, Frames::Sight, 0.0071},
        // Frames lent only for the sides of the meshes, as where the job casts no sight lines, measured as much.
        {"80 noisy facets, frames lent for sides", sphere(3, 1), 0.02F, Frames::Sides, 0.0071},
        // Points that bring the normals measured at them, as a scanner's clouds do.
        {"80 noisy facets, points with their normals", sphere(3, 1), 0.02F, Frames::Points, 0.0071},
        {"320 noisy facets, points with their normals", sphere(4, 2), 0.02F, Frames::Points, 0.0069},
        // Normals fitted to a frame's points, as for scans that brought none, blend the sides of a crease as the
        // faces' do: the points that bring them take the planes of their own sides.
        {"80 noisy facets, frames lent for sight with fitted normals", sphere(3, 1), 0.02F, Frames::FittedSight,
         0.0085},
        {"80 noisy facets, frames lent for sides with fitted normals", sphere(3, 1), 0.02F, Frames::FittedSides,
         0.0085},
        {"80 noisy facets, one frame measured its normals", sphere(3, 1), 0.02F, Frames::SomeMeasured, 0.0078},
    };
    for (const Case& with : cases) {
        const BaseTriMesh mesh = meshedNoisy(refined(with.facets, 3), with.sigma, 0.4F, with.lent);
        EXPECT_LT(surfaceError(mesh, with.facets), with.error) << with.shape;
    }
}

/// Grid scans of a ball as meshes, and beside them, where `withFrames`, their frames without normals, as several
/// projects bring both, meshed open.
BaseTriMesh meshedWithFrames(double noise, bool withFrames)
{
    const std::vector<RangeData> scans = Balls{{{{0, 0, 0}, kRadius}}}.scans(6, 0.5, noise);
    std::vector<BaseTriMesh> grids;
    std::vector<RangeData> frames(scans.size());
    std::vector<const BaseTriMesh*> meshes;
    std::vector<const Cloud*> clouds;
    std::vector<RigidMatrix> poses;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        grids.push_back(gridMesh(scans[i]));
        Cloud points;
        points.vCoords = scans[i].vCoords;
        frames[i].set_scan(std::move(points), {}, {});
        clouds.push_back(&frames[i]);
        poses.push_back(scans[i].RT);
    }
    for (const BaseTriMesh& grid : grids)
        meshes.push_back(&grid);
    Job job(bare(kOpen), meshes);
    if (withFrames) {
        EXPECT_EQ(job.engine.set_input_cloud(clouds, poses, {}, 0), kSuccess);
    }
    return job.mesh();
}

TEST(Engine, SmoothNoisySurfacesStaySmooth)
{
    // Noise as large as on real scans, on a ball: the faces' normals are as near to the ball's as the field left them.
    // Keeping creases, which moved each vertex onto a fit of the few points beside it, roughened them. So did a scan's
    // frame given beside the mesh made of it: each point, measured twice, seemed to lie on a plane with its neighbours
    // more closely than its noise allowed, and the noise seemed to turn the fitted planes apart as creases do.
    struct Case {
        const char* input;
        BaseTriMesh mesh;
        double median;
        double tail;
    };
    const Case cases[] = {
        {"three meshes", meshedNoisy(sphere(kRadius, 5), 0.06F, 0.4F), 3.5, 7.0},
        {"grid meshes", meshedWithFrames(0.05, false), 2.1, 5.0},
        {"grid meshes and their frames", meshedWithFrames(0.05, true), 2.1, 5.0},
    };
    for (const Case& with : cases) {
        std::vector<float> degrees;
        for (std::size_t face = 0; face < with.mesh.faces.size(); ++face) {
            const Vector3f normal = area_normal_of(with.mesh, face).normalized();
            const float cosine = normal.dot(centreOf(with.mesh, face).normalized());
            degrees.push_back(std::acos(std::clamp(cosine, -1.0F, 1.0F)) * 180 / M_PI);
        }
        std::sort(degrees.begin(), degrees.end());
        EXPECT_LT(degrees[degrees.size() / 2], with.median) << with.input;
        EXPECT_LT(degrees[degrees.size() * 9 / 10], with.tail) << with.input;
    }
}

TEST(Engine, SharplyCurvedSmoothNoisySurfacesGrowNoSpikes)
{
    // Noise as large as on real scans, on smooth surfaces that curve as sharply as a few voxels across: the planes
    // fitted at an edge's ends turn apart as they would across a crease, but the points show none, and the vertices
    // stay as near the surface as elsewhere.
    BaseTriMesh spindle = sphere(3, 5);
    for (Vector3f& vertex : spindle.vCoords)
        vertex.z() *= 3;
    struct Case {
        const char* shape;
        BaseTriMesh surface;
        float sigma;
        double error;
    };
    const Case cases[] = {
        {"stretched ball", spindle, 0.06F, 0.047},
        {"thin torus", torus(4, 0.7F, 192, 64), 0.04F, 0.069},
    };
    for (const Case& with : cases) {
        const BaseTriMesh mesh = meshedNoisy(with.surface, with.sigma, 0.4F);
        std::vector<double> distances;
        for (const Vector3f& vertex : mesh.vCoords)
            distances.push_back(distanceFrom(with.surface, vertex));
        std::sort(distances.begin(), distances.end());
        EXPECT_LT(distances[distances.size() * 99 / 100], with.error) << with.shape;
    }
}

TEST(Engine, ScanMeshesKeepTheCreasesBetweenTheirFaces)
{
    // Scans that come as meshes of their grids bring the normals of their faces, and at the creases where the balls
    // meet, faces that span a crease give their corners a normal of neither side. Planes fitted to those lean toward
    // both sides and meet off the surface, and vertices put where they meet stand out of it.
    const Balls object;
    std::vector<BaseTriMesh> grids;
    for (const RangeData& scan : object.scans(14, 0.4, 0.01))
        grids.push_back(gridMesh(scan));
    std::vector<const BaseTriMesh*> inputs;
    for (const BaseTriMesh& grid : grids)
        inputs.push_back(&grid);
    const BaseTriMesh mesh = Job(bare(kClosed), inputs).mesh();
    double squares = 0;
    int count = 0;
    for (const Vector3f& vertex : mesh.vCoords) {
        std::vector<double> gaps;
        for (const auto& [centre, radius] : object.balls)
            gaps.push_back((vertex.cast<double>() - centre).norm() - radius);
        std::sort(gaps.begin(), gaps.end());
        if (gaps[1] < 0.5) {
            squares += gaps[0] * gaps[0];
            ++count;
        }
    }
    ASSERT_GT(count, 500);
    EXPECT_LT(std::sqrt(squares / count), 0.023) << "beside the creases";
    EXPECT_LT(object.rmsDistance(mesh), 0.0135);
}

/// Pairs of faces across an edge whose normals point more than 120 degrees apart: folds, on a shape that has no edge
/// that sharp.
long folds_of(const BaseTriMesh& mesh)
{
    const std::vector<float> turns = turnsAcrossEdges(mesh);
    return std::count_if(turns.begin(), turns.end(), [](float turn) { return turn < -0.5F; });
}

TEST(Engine, KeepingCreasesFoldsNoFaces)
{
    // Beside the edges of a block the field leaves slivers, whose corners the points would pull apart.
    const auto scans = DrilledBlock().scans(12, 0.3, 0.03);
    for (const MeshingMode type : {kClosed, kOpen})
        EXPECT_EQ(folds_of(meshed(bare(type), scans)), 0) << "type " << static_cast<int>(type);
}

/// The faces within `rings` rings of the border.
BaseTriMesh besideBorder(const BaseTriMesh& mesh, int rings)
{
    std::map<std::pair<int, int>, int> uses;
    for (const auto& face : mesh.faces) {
        for (int k = 0; k < 3; ++k)
            ++uses[std::minmax(face[k], face[(k + 1) % 3])];
    }
    std::vector<bool> near(mesh.vCoords.size(), false);
    for (const auto& [edge, count] : uses) {
        if (count == 1)
            near[edge.first] = near[edge.second] = true;
    }
    const auto touches = [&](const BaseTriFace& face) { return near[face[0]] || near[face[1]] || near[face[2]]; };
    for (int ring = 0; ring < rings; ++ring) {
        std::vector<bool> wider = near;
        for (const auto& face : mesh.faces) {
            if (touches(face))
                wider[face[0]] = wider[face[1]] = wider[face[2]] = true;
        }
        near = std::move(wider);
    }
    BaseTriMesh part;
    part.vCoords = mesh.vCoords;
    std::copy_if(mesh.faces.begin(), mesh.faces.end(), std::back_inserter(part.faces), touches);
    return part;
}

TEST(Engine, OpenRimsFoldNoFlapsBack)
{
    // Each scan sees some faces of the block and meets the others at grazing angles, so its rims run along the block's
    // edges, where the seen faces would run on past them and fold back.
    const DrilledBlock block;
    for (const Eigen::Vector3d& direction : {Eigen::Vector3d(1, 1, 1), Eigen::Vector3d(-1, 2, 3)}) {
        const std::vector<RangeData> scans{block.scan(direction.normalized(), 0.3, 0.03)};
        EXPECT_EQ(folds_of(besideBorder(meshed(bare(kOpen, 0.3F), scans), 2)), 0)
            << "seen from " << direction.transpose();
    }
}

TEST(Engine, TrimmingGoesBackToTheReference)
{
    const BaseTriMesh whole = ball();
    const BaseTriMesh holed = withHole(whole, kNorth, 3.5F);
    EXPECT_EQ(topologyOf(meshed(bare(kTrimmed), holed)).borderLoops, 1);

    Job covered(bare(kTrimmed), {&holed});
    covered.engine.set_poisson_unwatertight_reference(&whole);
    expectClosed(covered.mesh());

    const BaseTriMesh withoutSouth = withHole(whole, -kNorth, 8);
    Job cut(bare(kTrimmed), {&whole});
    cut.engine.set_poisson_unwatertight_reference(&withoutSouth);
    EXPECT_EQ(verticesNear(cut.mesh(), -kNorth, 6), 0U);
    EXPECT_EQ(topologyOf(cut.result).borderLoops, 1);
}

/// A small gap among points that lie close together is a flaw in the scan, which trimming leaves closed. A gap among
/// points that lie far apart, as where a scan grazes the surface, reaches further from every point than the field does,
/// and is a stretch of the surface that no scan reached, however small it is beside the spacing of those points.
TEST(Engine, TrimmingClosesOnlyTheGapsThatLieNearTheirPoints)
{
    const Cloud dense = spherePoints(kRadius, 14000); // 0.3 mm apart
    const Cloud sparse = spherePoints(kRadius, 1600); // 0.9 mm apart, over the cap z > 8
    const Vector3f south = -kNorth;
    BaseTriMesh points;
    points.vNrvEnabled = true;
    for (const Cloud* cloud : {&dense, &sparse}) {
        for (std::size_t i = 0; i < cloud->vCoords.size(); ++i) {
            const Vector3f& point = cloud->vCoords[i];
            if ((cloud == &sparse) == (point.z() > 8) && (point - kNorth).norm() > 1.6F &&
                (point - south).norm() > 0.45F) {
                points.vCoords.push_back(point);
                points.vNrvs.push_back(cloud->vNrvs[i]);
            }
        }
    }
    const BaseTriMesh mesh = meshed(bare(kTrimmed, 0.3F), points);
    EXPECT_EQ(topologyOf(mesh).borderLoops, 1);
    EXPECT_GT(verticesNear(mesh, south, 0.3F), 0U);
    EXPECT_EQ(verticesNear(mesh, kNorth, 0.3F), 0U);
}

TEST(Engine, PointsNeedNeitherFacesNorNormalsAndStraysDoNoHarm)
{
    BaseTriMesh points = pointsOnly(spherePoints(kRadius, 6000));
    points.vCoords[0] = Vector3f::Constant(1e12F);
    points.vCoords[1].x() = std::nanf("");
    points.vCoords[2] *= 1.5F;
    for (const bool withNormals : {true, false}) {
        if (!withNormals)
            std::fill(points.vNrvs.begin(), points.vNrvs.end(), Vector3f::Zero());
        const BaseTriMesh mesh = meshed(bare(kOpen, 0), points);
        expectClosed(mesh);
        EXPECT_LT(sphereError(mesh, kRadius), 0.03);
    }
}

/// A close-up beside overview scans ten times as coarse, and a ball whose upper half is sampled ten times as densely as
/// its lower half: each at the resolution of its finest points.
TEST(Engine, SparseSurfaceBesideDenseSurfaceIsKept)
{
    const Balls object;
    const std::vector<RangeData> overview = object.scans(12, 1.2, 0.01);
    const RangeData closeUp = object.scan(spherePoints(1, 12).vCoords[0].cast<double>(), 0.12, 0.01);
    const BaseTriMesh even = meshed(bare(kClosed, 0.17F), object.scans(12, 0.5, 0.01));

    std::vector<RangeData> scans = overview;
    scans[0] = closeUp;
    const BaseTriMesh mixed = meshed(bare(kClosed, 0.17F), scans);
    expectClosed(mixed);
    EXPECT_EQ(topologyOf(mixed).pieces, 1);
    EXPECT_LT(object.rmsDistance(mixed), 0.03);
    EXPECT_NEAR(area(mixed) / area(even), 1, 0.01);

    // A close-up of a small patch, among many more coarse points, is still meshed at its own resolution.
    const Vector3f middle = closeUp.RT.apply(closeUp.vCoords[closeUp.vCoords.size() / 2]);
    RangeData& patch = scans.emplace_back();
    scans[0] = overview[0];
    patch.RT = closeUp.RT;
    patch.vNrvEnabled = true;
    for (std::size_t i = 0; i < closeUp.vCoords.size(); ++i) {
        if ((closeUp.RT.apply(closeUp.vCoords[i]) - middle).norm() < 4) {
            patch.vCoords.push_back(closeUp.vCoords[i]);
            patch.vNrvs.push_back(closeUp.vNrvs[i]);
        }
    }
    const BaseTriMesh patched = meshed(bare(kClosed, 0.17F), scans);
    expectClosed(patched);
    EXPECT_LT(object.rmsDistance(patched), 0.03);
    EXPECT_GT(verticesNear(patched, middle, 2), verticesNear(even, middle, 2) / 2);

    BaseTriMesh halves;
    halves.vNrvEnabled = true;
    for (const auto& [count, isUpper] : {std::pair{60000, true}, {600, false}}) {
        const Cloud points = spherePoints(kRadius, count);
        for (std::size_t i = 0; i < points.vCoords.size(); ++i) {
            if ((points.vCoords[i].z() > 0) == isUpper) {
                halves.vCoords.push_back(points.vCoords[i]);
                halves.vNrvs.push_back(points.vNrvs[i]);
            }
        }
    }
    const BaseTriMesh ball = meshed(bare(kClosed, 0.2F), halves);
    expectClosed(ball);
    EXPECT_EQ(topologyOf(ball).pieces, 1);
    EXPECT_LT(sphereError(ball, kRadius), 0.2) << "a tenth of the coarse spacing";
    EXPECT_NEAR(volume(ball) / kBallVolume, 1, 0.01);
}

/// Points of a flat scan facing its scanner 150 mm away, `spacing` apart over the rectangle from `low` to `high`, or
/// only at the islands of 2 by 3 points that lie `spacing` apart there, when `islandSpacing` is given.
RangeData flatScan(const Eigen::Vector2f& low, const Eigen::Vector2f& high, float spacing, float islandSpacing = 0)
{
    RangeData scan;
    scan.vNrvEnabled = true;
    const auto add = [&](float x, float y) {
        scan.vCoords.emplace_back(x, y, 150);
        scan.vNrvs.emplace_back(0, 0, -1);
    };
    const float step = islandSpacing > 0 ? islandSpacing : spacing;
    for (float x = low.x(); x < high.x(); x += step) {
        for (float y = low.y(); y < high.y(); y += step) {
            for (int k = 0; k < (islandSpacing > 0 ? 6 : 1); ++k)
                add(x + static_cast<float>(k % 2) * spacing, y + static_cast<float>(k / 2) * spacing);
        }
    }
    return scan;
}

/// Where a scan meets the surface at a grazing angle it leaves islands of a few points, millimetres apart. An open
/// mesh keeps to them, but keeps a scan that is as coarse as they lie apart.
TEST(Engine, OpenSurfaceKeepsWithinReachOfItsScans)
{
    const float spacing = 0.3F;
    RangeData fine = flatScan({-10, -10}, {0, 10}, spacing);
    const RangeData islands = flatScan({1, -10}, {15, 10}, spacing, 3.5F);
    fine.vCoords.insert(fine.vCoords.end(), islands.vCoords.begin(), islands.vCoords.end());
    fine.vNrvs.insert(fine.vNrvs.end(), islands.vNrvs.begin(), islands.vNrvs.end());
    const RangeData coarse = flatScan({1, -10}, {15, 10}, 1.5F);

    struct Case {
        const char* name;
        std::vector<RangeData> scans;
        float reach; ///< Millimetres from the nearest point.
        double area; ///< Square millimetres.
    };
    for (const Case& job :
         {Case{"islands", {fine}, 3 * spacing, 215}, Case{"coarse scan beside", {fine, coarse}, 1.5F, 500}}) {
        SCOPED_TRACE(job.name);
        const BaseTriMesh mesh = meshed(bare(kOpen, spacing), job.scans);
        std::vector<Vector3f> points;
        for (const RangeData& scan : job.scans)
            points.insert(points.end(), scan.vCoords.begin(), scan.vCoords.end());
        const PointIndex index(std::move(points));
        double beyond = 0;
        for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
            const PointIndex::Neighbours found = index.nearest(centreOf(mesh, face), 1);
            if (found.squaredDistances[0] > job.reach * job.reach)
                beyond += area_of(mesh, face);
        }
        EXPECT_LT(beyond, 0.5) << "square millimetres farther from every point than it may reach";
        EXPECT_NEAR(area(mesh) / job.area, 1, 0.1) << area(mesh);
    }
}

/// The share of `places`, on the plane z = 0, that lie further than `slack` mm from the faces of the mesh, seen along
/// z.
double shareUncovered(const BaseTriMesh& mesh, const std::vector<Vector3f>& places, float slack)
{
    std::vector<Vector3f> centres;
    for (std::size_t face = 0; face < mesh.faces.size(); ++face)
        centres.push_back(centreOf(mesh, face));
    const PointIndex index(std::move(centres));
    const auto covers = [&](std::uint32_t face, const Vector3f& place) {
        std::array<float, 3> turns{};
        for (int k = 0; k < 3; ++k) {
            const Vector3f a = mesh.vCoords[mesh.faces[face][k]] - place;
            const Vector3f b = mesh.vCoords[mesh.faces[face][(k + 1) % 3]] - place;
            turns[k] = a.x() * b.y() - a.y() * b.x();
        }
        return std::all_of(turns.begin(), turns.end(), [](float turn) { return turn >= 0; }) ||
               std::all_of(turns.begin(), turns.end(), [](float turn) { return turn <= 0; });
    };
    const auto isCovered = [&](const Vector3f& place) {
        const PointIndex::Neighbours found = index.nearest(place, 12);
        return std::any_of(found.indices.begin(), found.indices.begin() + found.count,
                           [&](std::uint32_t face) { return covers(face, place); });
    };
    constexpr int kAround = 12;
    std::size_t uncovered = 0;
    for (const Vector3f& place : places) {
        bool isNear = isCovered(place);
        for (int k = 0; k < kAround && !isNear; ++k) {
            const double angle = 2 * M_PI * k / kAround;
            isNear = isCovered(place + slack * Eigen::Vector3d(std::cos(angle), std::sin(angle), 0).cast<float>());
        }
        uncovered += isNear ? 0 : 1;
    }
    return static_cast<double>(uncovered) / static_cast<double>(places.size());
}

/// The rim of an open mesh is a chain of voxel steps; smoothing it as a string pulled tight would draw it in round
/// every bend, short of the surface that its outermost points stand for. A trimmed mesh keeps as much: closing runs on
/// from the rim, past the faint surface near the outermost points, and does not move it.
TEST(Engine, OpenAndTrimmedRimsReachOutAsFarAsTheirPoints)
{
    const float spacing = 0.3F;
    struct Case {
        const char* name;
        int teeth;   ///< Round the rim of a disc of radius 6 mm,
        float depth; ///< each this many mm deep.
        float rows;  ///< Millimetres between the rows of points on the half x > 0, as where a scan grazes.
        double most; ///< The share of what the scan saw that the mesh may miss.
    };
    for (const Case& job :
         {Case{"round", 0, 0, spacing, 0.025}, Case{"toothed", 24, 0.6F, spacing, 0.025},
          Case{"deeply toothed", 24, 1.2F, spacing, 0.025}, Case{"half in grazing rows", 0, 0, 0.9F, 0.012}}) {
        SCOPED_TRACE(job.name);
        BaseTriMesh disc;
        disc.vNrvEnabled = true;
        for (float x = -8; x < 8; x += x < 0 ? spacing : job.rows) {
            for (float y = -8; y < 8; y += spacing) {
                const bool isTooth = std::sin(static_cast<float>(job.teeth) * std::atan2(y, x)) > 0;
                if (std::hypot(x, y) < 6 + (isTooth ? job.depth : 0)) {
                    disc.vCoords.emplace_back(x, y, 0);
                    disc.vNrvs.emplace_back(0, 0, 1);
                }
            }
        }
        // What the scan saw: the plane out to two spacings from its points. A mesh that ends at its outermost points
        // misses a spacing of that all round; each of them stands for the surface half the way to the next.
        const PointIndex points{std::vector<Vector3f>(disc.vCoords)};
        std::vector<Vector3f> seen;
        for (float x = -9; x < 9; x += spacing / 6) {
            for (float y = -9; y < 9; y += spacing / 6) {
                if (points.nearest(Vector3f(x, y, 0), 1, 2 * spacing).count > 0)
                    seen.emplace_back(x, y, 0);
            }
        }
        for (const MeshingMode type : {kOpen, kTrimmed}) {
            EXPECT_LT(shareUncovered(meshed(bare(type, spacing), disc), seen, spacing), job.most)
                << (type == kOpen ? "open" : "trimmed");
        }
    }
}

/// Where a scan grazes the surface its rows lie far apart, and where the surface is not quite smooth it sees only the
/// places on it that face it: the surface kept near those points falls apart into islands smaller than a speck of
/// noise, each of them over points that saw it. Islands as small that lie a few voxels in front of the surface or
/// behind it are a second layer of it, and go.
TEST(Engine, OpenAndTrimmedSurfacesKeepTheIslandsOfAGrazingScan)
{
    const float spacing = 0.3F;
    const auto plane = [&](float fromX) {
        RangeData scan;
        scan.vNrvEnabled = true;
        for (float x = -8; x < fromX; x += spacing) {
            for (float y = -8; y < 8; y += spacing) {
                scan.vCoords.emplace_back(x, y, 150);
                scan.vNrvs.emplace_back(0, 0, -1);
            }
        }
        return scan;
    };
    // Squares of side by side points, `pitch` mm apart, `apart` mm from the next, on the plane z = 150 + `off`.
    const auto addIslands = [](RangeData& scan, float fromX, int side, float pitch, float apart, float off,
                               float facing) {
        for (float x = fromX; x < 8; x += apart) {
            for (float y = -8; y < 8; y += apart) {
                for (int k = 0; k < side * side; ++k) {
                    scan.vCoords.emplace_back(x + static_cast<float>(k % side) * pitch,
                                              y + static_cast<float>(k / side) * pitch, 150 + off);
                    scan.vNrvs.emplace_back(0, 0, -facing);
                }
            }
        }
    };
    struct Seen {
        int side;
        float pitch;
        float apart;
    };
    // A trimmed mesh ends a little shorter round the islands.
    for (const auto& [type, most] : {std::pair{kOpen, 0.15}, std::pair{kTrimmed, 0.2}}) {
        for (const Seen& job : {Seen{3, 0.4F, 2.5F}, Seen{3, 0.5F, 3}, Seen{4, 0.45F, 3}}) {
            SCOPED_TRACE(testing::Message()
                         << std::setprecision(2) << "type " << static_cast<int>(type) << ", islands of " << job.side
                         << " by " << job.side << " points " << job.pitch << " mm apart");
            RangeData scan = plane(0);
            addIslands(scan, 1.5F, job.side, job.pitch, job.apart, 0, 1);
            // What the scan saw of the islands: the plane out to two spacings from their points.
            const PointIndex points{std::vector<Vector3f>(scan.vCoords)};
            std::vector<Vector3f> seen;
            for (float x = 1; x < 9; x += spacing / 6) {
                for (float y = -9; y < 9; y += spacing / 6) {
                    if (points.nearest(Vector3f(x, y, 150), 1, 2 * spacing).count > 0)
                        seen.emplace_back(x, y, 150);
                }
            }
            EXPECT_LT(shareUncovered(meshed(bare(type, spacing), std::vector<RangeData>{scan}), seen, spacing), most);
        }
        for (const float off : {-0.9F, 0.9F}) {
            for (const float facing : {-1.0F, 1.0F}) {
                SCOPED_TRACE(testing::Message()
                             << std::setprecision(2) << "type " << static_cast<int>(type)
                             << ", islands of another scan " << off << " mm off the surface, facing " << facing);
                RangeData other;
                other.vNrvEnabled = true;
                addIslands(other, -6, 3, spacing, 3, off, facing);
                const BaseTriMesh mesh = meshed(bare(type, spacing), std::vector<RangeData>{plane(8), other});
                EXPECT_EQ(connected_parts(mesh).areas.size(), 1U);
            }
        }
    }
}

/// Where a scan grazes a curved surface its rows lie far apart across it, and the planes of their points run on past
/// the last of them, away from the surface.
TEST(Engine, OpenSurfaceOfAGrazingScanEndsNearItsPoints)
{
    const float spacing = 0.3F;
    for (const float radius : {3.0F, 5.0F}) {
        for (const float rows : {1.2F, 1.8F}) {
            SCOPED_TRACE(testing::Message() << std::setprecision(2) << "rows " << rows
                                            << " mm apart round a cylinder of radius " << radius);
            // A cylinder along y, seen from the origin: evenly where it faces the scanner, in rows where it turns away.
            RangeData scan;
            scan.vNrvEnabled = true;
            const auto add = [&](float angle, float y) {
                scan.vNrvs.emplace_back(std::sin(angle), 0, -std::cos(angle));
                scan.vCoords.emplace_back(radius * std::sin(angle), y, 150 + radius * (1 - std::cos(angle)));
            };
            for (float y = -6; y < 6; y += spacing) {
                for (float angle = -0.7F; angle < 0.7F; angle += spacing / radius)
                    add(angle, y);
                for (float angle = 0.7F + rows / radius; angle < 1.4F; angle += rows / radius)
                    add(angle, y);
            }
            const PointIndex index{std::vector<Vector3f>(scan.vCoords)};
            const float reach = 2.25F * spacing; // two spacings, and a little for a face's centre beyond its corners
            // As a scanner's frame, and as the points of a project without a mesh of its own, whose frame is lent
            // beside them.
            const BaseTriMesh points = pointsOf({scan}).front();
            for (const MeshingMode type : {kOpen, kTrimmed}) {
                Job project(bare(type, spacing), {&points});
                ASSERT_EQ(project.engine.add_side_frames({&scan}, {scan.RT}), kSuccess);
                int made = 0;
                for (const BaseTriMesh& mesh :
                     {meshed(bare(type, spacing), std::vector<RangeData>{scan}), project.mesh()}) {
                    double beyond = 0;
                    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
                        if (index.nearest(centreOf(mesh, face), 1, reach).count == 0)
                            beyond += area_of(mesh, face);
                    }
                    EXPECT_LT(beyond, 0.01) << (type == kOpen ? "open" : "trimmed")
                                            << (made++ == 0 ? ", frame" : ", project") << ", square millimetres";
                }
            }
        }
    }
}

/// A scan's triangulation ends at its outermost points, but each of them stands for the surface around it, out to half
/// the way to the next: at a grazing angle, where they lie a millimetre apart, that is half a millimetre more. A
/// surface fused from frames reaches beyond its points already.
TEST(Engine, OpenSurfaceOfTriangulatedScansReachesAsFarAsTheirPoints)
{
    // Two interleaved scans of a plane, their points 1 mm apart across and 0.3 mm along, from x = -16.5 to 17.
    BaseTriMesh first = sheet(10, 33);
    for (Vector3f& point : first.vCoords)
        point.x() *= 3.3F;
    const BaseTriMesh second = moved(first, motion({0, 0, 1}, 0, {0.5, 0.15, 0}));
    struct Case {
        int kind;
        float least; ///< How far the surface reaches beyond the outermost points along x, at least and at most (mm).
        float most;
    };
    for (const Case& job : {Case{1, 0.3F, 0.9F}, Case{OrvenixPost::kFusedSurface, -0.1F, 0.25F}}) {
        SCOPED_TRACE(job.kind);
        Job meshing(bare(kOpen, 0.3F), {});
        for (const BaseTriMesh* scan : std::initializer_list<const BaseTriMesh*>{&first, &second})
            ASSERT_EQ(meshing.engine.append_input_mesh(scan, job.kind, {}), kSuccess);
        const BaseTriMesh mesh = meshing.mesh();
        float low = 0;
        float high = 0;
        for (const Vector3f& vertex : mesh.vCoords) {
            low = std::min(low, vertex.x());
            high = std::max(high, vertex.x());
        }
        for (const float beyond : {-16.5F - low, high - 17})
            EXPECT_TRUE(beyond >= job.least && beyond <= job.most) << beyond;
    }
}

/// A mesh made of a scan's grid holds only the points that its short edges join, and leaves out some at its rim, where
/// the scan thins out; the frames that the job borrows for the meshes' sides still hold them. A trimmed job goes back
/// to the joined meshes, as the projects give them, which hold none of those points.
TEST(Engine, OpenAndTrimmedSurfacesReachThePointsThatTheirMeshesLeftOut)
{
    const float spacing = 0.3F;
    for (const auto& [type, isTurned] : {std::pair{kOpen, false}, std::pair{kOpen, true}, std::pair{kTrimmed, false}}) {
        SCOPED_TRACE(std::string(type == kOpen ? "open" : "trimmed") +
                     (isTurned ? ", meshes wound against their frames' normals" : ", meshes wound as their normals"));
        // Two interleaved scans of a disc of radius 6 mm, whose meshes join only the points within 5.4 mm.
        std::vector<BaseTriMesh> meshes(2);
        std::vector<Cloud> frames(2);
        for (int scan = 0; scan < 2; ++scan) {
            BaseTriMesh& mesh = meshes[scan];
            const float shift = static_cast<float>(scan) * spacing / 2;
            const int side = 54;
            std::vector<int> numbers(side * side, -1);
            for (int i = 0; i < side * side; ++i) {
                const Vector3f point((i % side - side / 2) * spacing + shift, (i / side - side / 2) * spacing + shift,
                                     0);
                if (point.norm() < 6) {
                    numbers[i] = static_cast<int>(mesh.vCoords.size());
                    mesh.vCoords.push_back(point);
                }
            }
            const auto isJoined = [&](int i) { return numbers[i] >= 0 && mesh.vCoords[numbers[i]].norm() < 5.4F; };
            for (int i = 0; i + side + 1 < side * side; ++i) {
                for (const std::array<int, 3>& corners :
                     {std::array<int, 3>{i, i + 1, i + side + 1}, std::array<int, 3>{i, i + side + 1, i + side}}) {
                    if (i % side + 1 < side && std::all_of(corners.begin(), corners.end(), isJoined)) {
                        mesh.faces.emplace_back(numbers[corners[0]], numbers[corners[isTurned ? 2 : 1]],
                                                numbers[corners[isTurned ? 1 : 2]]);
                    }
                }
            }
            frames[scan].vCoords = mesh.vCoords;
            frames[scan].enable_vNrv();
            frames[scan].vNrvs.assign(mesh.vCoords.size(), Vector3f(0, 0, 1));
        }
        // A stray point that no face holds but that lies over the faces, with a normal askew, as at a grazing angle.
        frames[0].vCoords.emplace_back(0.1F, 0.1F, 0.1F);
        frames[0].vNrvs.push_back(Vector3f(1, 0, 1).normalized());
        // A frame that no mesh was made of, as one of a project without a mesh, adds no surface.
        Cloud apart = frames[0];
        for (Vector3f& point : apart.vCoords)
            point.x() += 20;
        Cloud held;
        for (const BaseTriMesh& mesh : meshes) {
            for (const Vector3f& point : mesh.vCoords) {
                if (point.norm() < 5.4F)
                    held.vCoords.push_back(point);
            }
        }
        Job job(bare(type, spacing), {&meshes[0], &meshes[1]});
        job.engine.set_poisson_unwatertight_reference(&held);
        ASSERT_EQ(job.engine.add_side_frames({&frames[0], &frames[1], &apart}, std::vector<RigidMatrix>(3)), kSuccess);
        // What the scans saw: the plane out to two spacings from their points, of which a mesh may miss a spacing.
        std::vector<Vector3f> points = frames[0].vCoords;
        points.insert(points.end(), frames[1].vCoords.begin(), frames[1].vCoords.end());
        const PointIndex index(std::move(points));
        std::vector<Vector3f> seen;
        for (float x = -7; x < 7; x += spacing / 6) {
            for (float y = -7; y < 7; y += spacing / 6) {
                if (index.nearest(Vector3f(x, y, 0), 1, 2 * spacing).count > 0)
                    seen.emplace_back(x, y, 0);
            }
        }
        const BaseTriMesh mesh = job.mesh();
        EXPECT_LT(shareUncovered(mesh, seen, spacing), 0.06); // 0.23 of it without the points that the meshes left out
        EXPECT_EQ(verticesNear(mesh, Vector3f(20, 0, 0), 10), 0U);
        float bump = 0;
        for (const Vector3f& vertex : mesh.vCoords)
            bump = std::max(bump, vertex.head<2>().norm() < 1 ? std::abs(vertex.z()) : 0.0F);
        EXPECT_LT(bump, 0.005) << "millimetres off the plane under the stray point";
    }
}

TEST(Engine, ASingleOpenMeshIsOnlyPlacedAndReadWhenTheEngineRuns)
{
    BaseTriMesh input = sphere(kRadius, 3);
    const RigidMatrix placement = motion({0, 1, 0}, 30, {1, 2, 3});
    Job job(bare(kOpen), {});
    job.engine.append_input_mesh(&input, 1, placement);
    input = withHole(input, kNorth, 4);
    EXPECT_EQ(job.engine.set_default_param(0.3F), kSuccess);
    job.engine.param = bare(kOpen);
    expectSameGeometry(job.mesh(), moved(input, placement), 1e-5F);
}

TEST(Engine, ColoursComeThrough)
{
    const BaseTriMesh mesh = meshed(bare(kClosed), withHole(withColors(ball()), kNorth, 2));
    ASSERT_TRUE(mesh.has_colors());
    const BaseTriMesh expected = withColors(mesh);
    for (std::size_t v = 0; v < mesh.vCoords.size(); ++v)
        ASSERT_LT((mesh.vColors[v] - expected.vColors[v]).norm(), mesh.vCoords[v].z() > 9 ? 0.15 : 0.02);
}

TEST(Engine, ResolutionAndSizeFollowTheParameters)
{
    const BaseTriMesh input = ball();
    const auto facesWith = [&](const std::function<void(OrvenixPostParam&)>& change) {
        OrvenixPostParam param = bare(kClosed);
        change(param);
        const BaseTriMesh mesh = meshed(param, input);
        expectClosed(mesh);
        EXPECT_NEAR(volume(mesh) / kBallVolume, 1, 0.015);
        return static_cast<double>(mesh.faces.size());
    };
    const double plain = facesWith([](auto&) {});
    EXPECT_NEAR(facesWith([](auto& p) { p._pointDist = 1; }) / plain, 0.25, 0.02);
    EXPECT_NEAR(facesWith([](auto& p) { p._pointDist = 0; }) / plain, 1.8, 0.3) << "its edges are 0.37 long";
    EXPECT_NEAR(facesWith([](auto& p) { p._poissonDepth = 5; }) / plain, std::pow(0.5 / (22.0 / 32), 2), 0.03);
    EXPECT_NEAR(facesWith([](auto& p) { p._simpRate = 0.3F; }) / plain, 0.3, 0.01);
    EXPECT_NEAR(facesWith([](auto& p) { p._maxOutputFaces = 3001; }), 2996, 5);

    OrvenixPostParam limited = bare(kOpen);
    limited._maxOutputFaces = 500;
    EXPECT_NEAR(meshed(limited, sheet(20, 40)).faces.size(), 475, 25);
}

TEST(Engine, SmallPartsAndSmallHolesGoButNotTheEdgeOfASheet)
{
    const BaseTriMesh body = withHole(withHole(ball(), kNorth, 1.5F), -kNorth, 6);
    const BaseTriMesh input = joined(body, moved(sheet(3, 6), motion({0, 0, 1}, 0, {30, 0, 0})));
    OrvenixPostParam param = bare(kOpen);
    param._maxFillParam = 20;
    EXPECT_EQ(topologyOf(meshed(param, input)).borderLoops, 2);
    param._minSmallPartArea = 10;
    EXPECT_EQ(topologyOf(meshed(param, input)).pieces, 1);
}

TEST(Engine, MarkerHolesFollowTheirSwitchAndEachMarkersRadius)
{
    const BaseTriMesh input = withHole(withHole(ball(), kNorth, 3), -kNorth, 3);
    const RigidMatrix placement = motion({1, 0, 0}, 90, {0, 0, 50});
    const auto meshWith = [&](MeshingMode type, bool fillMarkers, float maxFill) {
        OrvenixPostParam param = bare(type);
        param._fillMarkerHole = fillMarkers;
        param._maxFillParam = maxFill;
        Job job(param, {});
        job.engine.append_input_mesh_with_marker(&input, {kNorth, -kNorth}, {Vector3f::UnitZ(), -Vector3f::UnitZ()},
                                                 {3.2F, 1.0F}, 1, placement);
        return moved(job.mesh(), placement.inverse());
    };
    for (const MeshingMode type : {kOpen, kTrimmed}) {
        const BaseTriMesh filled = meshWith(type, true, 0);
        EXPECT_GT(verticesNear(filled, kNorth, 1.5F), 0U);
        EXPECT_EQ(verticesNear(filled, -kNorth, 1.5F), 0U);
        const BaseTriMesh left = meshWith(type, false, 100);
        EXPECT_EQ(verticesNear(left, kNorth, 1.5F), 0U);
        EXPECT_GT(verticesNear(left, -kNorth, 1.5F), 0U);
    }
}

TEST(Engine, TrimmingLeavesOpenOnlyTheHolesThatAMarkerLeft)
{
    const BaseTriMesh whole = ball();
    const BaseTriMesh holed = withHole(whole, kNorth, 4);
    for (const auto& [radius, isLeftOpen] : {std::pair{1.0F, false}, {3.5F, true}}) {
        Job job(bare(kTrimmed), {});
        job.engine.param._fillMarkerHole = false;
        job.engine.append_input_mesh_with_marker(&holed, {kNorth}, {Vector3f::UnitZ()}, {radius}, 1, {});
        job.engine.set_poisson_unwatertight_reference(&whole);
        EXPECT_EQ(topologyOf(job.mesh()).borderLoops, isLeftOpen ? 1 : 0) << "a marker of radius " << radius;
    }
}

TEST(Engine, DenoisingAndDespikingKeepEdgesAndVolume)
{
    const BaseTriMesh clean = box({10, 10, 10}, 20);
    const BaseTriMesh noisy = withNoise(clean, 0.03F);
    const auto offTheBox = [](const Vector3f& vertex) { return std::abs(vertex.cwiseAbs().maxCoeff() - 5); };
    const auto meanError = [&](const BaseTriMesh& mesh) {
        double sum = 0;
        for (const Vector3f& vertex : mesh.vCoords)
            sum += offTheBox(vertex);
        return sum / static_cast<double>(mesh.vCoords.size());
    };
    for (int OrvenixPostParam::*level : {&OrvenixPostParam::_optStg, &OrvenixPostParam::_optSmooth}) {
        OrvenixPostParam param = bare(kOpen);
        param.*level = 3;
        const BaseTriMesh mesh = meshed(param, noisy);
        EXPECT_LT(meanError(mesh), 0.6 * meanError(noisy));
        EXPECT_NEAR(volume(mesh), 1000, 3);
        EXPECT_EQ(verticesNear(mesh, {5, 5, 5}, 0.15F), 1U);
    }

    BaseTriMesh spiked = sheet(10, 20);
    spiked.vCoords[spiked.vCoords.size() / 2].z() = 2;
    OrvenixPostParam param = bare(kOpen);
    param._spikeSensitivity = 0.4F;
    EXPECT_LT(meshed(param, spiked).bounds().max.z(), 0.2);
}

TEST(Engine, ADetailRegionReplacesTheMeshAtItsOwnResolution)
{
    const BaseTriMesh normal = sheet(30, 30);
    BaseTriMesh detail = sheet(8, 40);
    for (Vector3f& vertex : detail.vCoords)
        vertex.z() = std::exp(-vertex.squaredNorm() / 3);
    Job job(bare(kWithDetail, 1), {&normal});
    job.engine.append_input_mesh_detail_region(&detail, {}, 0.2F, motion({0, 0, 1}, 0, {8, 0, 0}));
    const BaseTriMesh mesh = job.mesh();
    EXPECT_EQ(topologyOf(mesh).pieces, 1);
    EXPECT_EQ(topologyOf(mesh).borderLoops, 1);
    EXPECT_NEAR(mesh.bounds().max.z(), 1, 0.03);
    EXPECT_EQ(verticesNear(mesh, {8, 0, 0}, 0.5F), 0U) << "the coarse layer under the bump";
    EXPECT_GT(verticesNear(mesh, {8, 0, 0}, 4), 8 * verticesNear(mesh, {-8, 0, 0}, 4));
}

TEST(Engine, TheTypeMayBeSetBetweenTheStages)
{
    const BaseTriMesh input = withHole(ball(), kNorth, 4);
    Job job(bare(kOpen), {&input});
    std::vector<int> percents;
    const auto note = [&](int percent) { return percents.push_back(percent), 0; };
    ASSERT_EQ(job.engine.post_before_mesh(note, {}), kSuccess);
    job.engine.param._meshingType = kClosed;
    ASSERT_EQ(job.engine.post_after_mesh(note), kSuccess);
    expectSameGeometry(job.result, meshed(bare(kClosed), input));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
}

TEST(Engine, AFailureHasItsCodeAndLeavesTheOutputAlone)
{
    const BaseTriMesh good = sphere(kRadius, 3);
    const BaseTriMesh points = pointsOnly(spherePoints(kRadius, 2000));
    const BaseTriMesh few = pointsOnly(spherePoints(kRadius, 30));
    const BaseTriMesh empty;
    BaseTriMesh onePlace = points;
    std::fill(onePlace.vCoords.begin(), onePlace.vCoords.end(), kNorth);
    BaseTriMesh badIndex = good;
    badIndex.faces[7][1] = 1 << 30;

    const struct {
        const char* name;
        std::vector<const BaseTriMesh*> inputs;
        OrvenixPostParam param;
        int code;
    } cases[] = {
        {"no input", {}, bare(kClosed), kEmptyData},
        {"empty input", {&empty}, bare(kOpen), kEmptyData},
        {"identical points", {&onePlace}, bare(kClosed), kEmptyData},
        {"points too few for a surface", {&few}, bare(kClosed), kEmptyData},
        {"points too few for an open surface", {&few}, bare(kOpen), kEmptyData},
        {"far too coarse", {&good}, bare(kClosed, 1000), kEmptyData},
        {"far too fine for a mesh", {&good}, bare(kClosed, 1e-4F), kIllegalInput},
        {"far too fine for points", {&points}, bare(kOpen, 1e-4F), kIllegalInput},
        {"no distance", {&good}, bare(kClosed, std::nanf("")), kIllegalInput},
        {"bad index", {&badIndex}, bare(kClosed), kIllegalInput},
        {"bad index, alone and open", {&badIndex}, bare(kOpen), kIllegalInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(c.param, c.inputs);
        job.result = good;
        EXPECT_EQ(job.run(), c.code);
        expectSameGeometry(job.result, good);
    }

    Job job(bare(kClosed), {&good});
    EXPECT_EQ(job.engine.append_input_mesh(nullptr, 1, {}), kIllegalInput);
    EXPECT_EQ(job.engine.run_post({}, [] { return 1U; }), kRunningError);
    MemoryGetMacOS::setStatistics(MemoryStatistics{1 << 20, 1 << 20});
    EXPECT_EQ(job.run(), kNotEnoughMemory);
    MemoryGetMacOS::setStatistics(std::nullopt);
    EXPECT_EQ(OrvenixPost(job.result).run_post({}, {}), kIllegalInput);
    EXPECT_TRUE(job.result.vCoords.empty());
}

TEST(Engine, TheMemoryEstimateFollowsTheSurfaceAndNotTheOverlap)
{
    std::vector<RangeData> scans = Balls().scans(24, 0.2);
    const auto estimate = [&](std::size_t step, float pointDistance) {
        std::vector<Cloud*> clouds;
        for (std::size_t i = 0; i < scans.size(); i += step)
            clouds.push_back(&scans[i]);
        std::uint64_t bytes = 0;
        EXPECT_EQ(poisson_memory_estimate(clouds, pointDistance, 0, bytes), kSuccess);
        return static_cast<double>(bytes);
    };
    EXPECT_NEAR(estimate(1, 0.1F) / estimate(2, 0.1F), 1, 0.1);

    const BaseTriMesh input = ball();
    const auto fine = static_cast<double>(Job(bare(kClosed, 0.005F), {&input}).engine.estimate_mem_request());
    const auto coarse = static_cast<double>(Job(bare(kClosed, 0.01F), {&input}).engine.estimate_mem_request());
    EXPECT_GT(fine, 1e10);
    EXPECT_NEAR(fine / coarse, 4, 0.1);
}

} // namespace
