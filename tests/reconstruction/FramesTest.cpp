#include "platform/data/Result.h"
#include "platform/mesh/JoinCloud.h"
#include "platform/reconstruction/DepthToPoints.h"
#include "platform/reconstruction/FixModeMeshing.h"
#include "platform/reconstruction/LaserNormals.h"
#include "platform/reconstruction/Notices.h"
#include "platform/reconstruction/OrvenixPost.h"
#include "platform/reconstruction/Partition.h"
#include "platform/reconstruction/ScanFramework.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/RangeScans.h"
#include "tests/support/Shapes.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace {

using namespace VelmAlgorithm;
using namespace VelmTest;
using namespace VxScanFramework;
using Eigen::Vector3f;

const Balls kBall{{{{0, 0, 0}, 10}}};

std::vector<const Cloud*> cloudsOf(const std::vector<RangeData>& scans)
{
    std::vector<const Cloud*> clouds;
    for (const RangeData& scan : scans)
        clouds.push_back(&scan);
    return clouds;
}

std::vector<RigidMatrix> posesOf(const std::vector<RangeData>& scans)
{
    std::vector<RigidMatrix> poses;
    for (const RangeData& scan : scans)
        poses.push_back(scan.RT);
    return poses;
}

/// Serves scans without their normals, five at a time, and checks that each batch comes back before the next goes out.
struct Fusion {
    KRSpeckleFusionModOpt options;
    MeshBaseFusionRes result;

    int run(const std::vector<RangeData>& scans)
    {
        std::size_t served = 0;
        std::size_t released = 0;
        const auto get = [&](std::vector<FrameData*>& batch) {
            EXPECT_EQ(released, served);
            for (; batch.size() < 5 && served < scans.size(); ++served) {
                const auto build = std::make_shared<SpeckleBuildFrameData>();
                build->speckleCloud.vCoords = scans[served].vCoords;
                batch.push_back(new FrameData{build, std::make_shared<RigidMatrix>(scans[served].RT), {}, false});
            }
        };
        const auto release = [&](std::vector<FrameData*>& batch) {
            released += batch.size();
            for (const FrameData* frame : batch)
                delete frame;
            batch.clear();
        };
        const auto module = AlgoAppPlatHelper::make_shared<FusionModBase, true>(createFusionMod(options));
        const auto driver = GenCloudMod::create(nullptr, module.get(), nullptr, nullptr, nullptr, nullptr);
        const int code = driver->runFusion(&result, get, release);
        EXPECT_EQ(released, served);
        return code;
    }
};

TEST(FrameFusion, BatchesOfFramesWithoutNormalsBecomeTheSurface)
{
    const Balls object;
    Fusion fusion;
    fusion.options.resolution = 0.5F;
    fusion.options.frameCount = 12;
    ASSERT_EQ(fusion.run(object.scans(12)), kSuccess);
    expectSound(fusion.result.mesh);
    EXPECT_GT(volume(fusion.result.mesh), 4200);
    EXPECT_LT(object.rmsDistance(fusion.result.mesh), 0.03);

    const std::size_t fineFaces = fusion.result.mesh.faces.size();
    fusion.options.resolution = 1;
    ASSERT_EQ(fusion.run(object.scans(12)), kSuccess);
    EXPECT_NEAR(fineFaces / static_cast<double>(fusion.result.mesh.faces.size()), 4, 0.3);
}

TEST(FrameFusion, FailsWithoutPointsOrWithFramesMissing)
{
    Fusion fusion;
    EXPECT_EQ(fusion.run({}), kEmptyData);
    EXPECT_EQ(fusion.run(std::vector<RangeData>(3)), kEmptyData);
    fusion.options.frameCount = 7;
    EXPECT_EQ(fusion.run(kBall.scans(6)), kRunningError);
    std::vector<RangeData> scans = kBall.scans(7);
    scans[2].RT.translation.x() = std::nan("");
    EXPECT_EQ(fusion.run(scans), kIllegalInput);
    EXPECT_TRUE(fusion.result.mesh.vCoords.empty());
}

TEST(FrameFusion, FramesOfAFewPointsEachFuseAtTheResolutionGiven)
{
    // Too few points a frame to tell their spacing, which the resolution makes needless.
    std::vector<RangeData> scans = kBall.scans(12);
    for (RangeData& scan : scans) {
        std::vector<Eigen::Vector3f> few;
        for (std::size_t i = 0; i < 20; ++i)
            few.push_back(scan.vCoords[i * scan.vCoords.size() / 20]);
        scan.vCoords = few;
    }
    Fusion fusion;
    fusion.options.resolution = 0.5F;
    fusion.options.frameCount = 12;
    ASSERT_EQ(fusion.run(scans), kSuccess);
    expectSound(fusion.result.mesh);
    EXPECT_LT(kBall.rmsDistance(fusion.result.mesh), 0.5);
}

TEST(FrameFusion, TheEngineHonoursWeightsAndIsDoneWithStreamedFrames)
{
    BaseTriMesh mesh;
    OrvenixLaserPost engine(mesh);
    engine.param._pointDist = 0.5F;
    for (const auto& [radius, weight] : {std::pair{10.0, 9.0F}, {10.3, 1.0F}, {13.0, 0.0F}}) {
        std::vector<RangeData> scans = Balls{{{{0, 0, 0}, radius}}}.scans(8, 0.4, 0);
        for (RangeData& scan : scans)
            scan.vWeights.assign(scan.vCoords.size(), weight);
        ASSERT_EQ(engine.append_and_process_input_cloud(cloudsOf(scans), posesOf(scans)), kSuccess);
    }
    ASSERT_EQ(engine.run_post({}, {}), kSuccess);
    expectClosed(mesh);
    EXPECT_LT(sphereError(mesh, 10.03), 0.03);

    EXPECT_EQ(engine.append_and_process_input_cloud({&mesh}, {}), kIllegalInput);
    EXPECT_EQ(engine.run_post({}, {}), kIllegalInput) << "a batch is missing";
}

/// The closed mesh of frames fused as they stream in, as the infrared kind makes it: the fused surface, meshed again.
BaseTriMesh closedOfFused(const std::vector<RangeData>& scans, float pointDistance)
{
    Fusion fusion;
    fusion.options.resolution = pointDistance;
    fusion.options.frameCount = static_cast<int>(scans.size());
    EXPECT_EQ(fusion.run(scans), kSuccess);
    BaseTriMesh mesh;
    OrvenixLaserPost engine(mesh);
    engine.param._meshingType = MeshingMode::Closed;
    engine.param._pointDist = pointDistance;
    EXPECT_EQ(engine.append_input_mesh(&fusion.result.mesh, OrvenixPost::kFusedSurface, {}), kSuccess);
    EXPECT_EQ(engine.add_fit_points(&fusion.result.measured), kSuccess);
    EXPECT_EQ(engine.run_post({}, {}), kSuccess);
    expectClosed(mesh);
    return mesh;
}

TEST(FrameFusion, ClosedMeshesOfFusedFramesKeepTheirCreasesAndGrowNoSpikes)
{
    // Precise frames of a lens, whose rim is a crease of 74 degrees: the field rounds it off, and so do the surfels,
    // each the mean of a cell's points, where the points themselves show the sides meeting. Noisy frames of small
    // balls, as sharply curved as a few voxels across: the fused surface's vertices are means, which show little of
    // the noise, and edges whose ends' planes turn apart as the balls curve were taken as crossing creases.
    struct Case {
        const char* shape;
        Balls object;
        double noise;
        double rms; ///< Of the mesh's vertices from the surface, at most.
        double far; ///< The 99th percentile of their distances, at most.
    };
    const Case cases[] = {
        {"lens", Balls{{}, {{Balls::Ball{{-6, 0, 0}, 10}, Balls::Ball{{6, 0, 0}, 10}}}}, 0.01, 0.011, 0.05},
        {"small balls", Balls{{{{0, 0, 0}, 2}, {{3.5, 0, 0}, 1.5}, {{0, 3.5, 0}, 1.2}}}, 0.06, 0.042, 0.162},
    };
    for (const Case& with : cases) {
        const BaseTriMesh mesh = closedOfFused(with.object.scans(16, 0.4, with.noise), 0.4F);
        std::vector<double> gaps;
        for (const Vector3f& vertex : mesh.vCoords) {
            Cloud one;
            one.vCoords = {vertex};
            gaps.push_back(with.object.rmsDistance(one));
        }
        std::sort(gaps.begin(), gaps.end());
        EXPECT_LT(with.object.rmsDistance(mesh), with.rms) << with.shape;
        EXPECT_LT(gaps[gaps.size() * 99 / 100], with.far) << with.shape;
    }
}

TEST(FrameFusion, ClosedMeshesOfFusedFramesAreTheSameOnAnyNumberOfThreads)
{
    // The fit of creases to the points kept of the frames deals its proofs, splits and moves out one by one among the
    // threads: a precise lens and noisy small balls, whose creases it treats each its own way.
    struct Case {
        Balls object;
        double noise;
    };
    const Case cases[] = {
        {Balls{{}, {{Balls::Ball{{-6, 0, 0}, 10}, Balls::Ball{{6, 0, 0}, 10}}}}, 0.01},
        {Balls{{{{0, 0, 0}, 2}, {{3.5, 0, 0}, 1.5}, {{0, 3.5, 0}, 1.2}}}, 0.06},
    };
    for (const Case& with : cases) {
        const std::vector<RangeData> scans = with.object.scans(16, 0.4, with.noise);
        BaseTriMesh alone;
        tbb::task_arena(1).execute([&] { alone = closedOfFused(scans, 0.4F); });
        expectSameGeometry(closedOfFused(scans, 0.4F), alone);
    }
}

/// The closed surface of the scans, by the road of range scans and by that of streamed frames.
std::array<BaseTriMesh, 2> closedByBothRoads(std::vector<RangeData> scans, float pointDistance)
{
    OrvenixPostParam param;
    param._meshingType = MeshingMode::Closed;
    param._pointDist = pointDistance;
    std::array<BaseTriMesh, 2> meshes;
    std::vector<RangeData*> pointers;
    for (RangeData& scan : scans)
        pointers.push_back(&scan);
    EXPECT_EQ(fix_mode_meshing(pointers, meshes[0], {}, param, {}, {}), kSuccess);
    OrvenixLaserPost engine(meshes[1]);
    engine.param = param;
    EXPECT_EQ(engine.append_and_process_input_cloud(cloudsOf(scans), posesOf(scans)), kSuccess);
    EXPECT_EQ(engine.run_post({}, {}), kSuccess);
    return meshes;
}

TEST(FrameFusion, NormalsThatFaceAwayFromTheirScannerAreTurned)
{
    const Balls object;
    std::vector<RangeData> scans = object.scans(12, 0.4, 0.03);
    const double plainArea = area(closedByBothRoads(scans, 0.5F)[0]);
    for (const std::size_t i : {2, 7, 11}) {
        for (std::size_t k = 0; k < scans[i].vNrvs.size(); k += i == 11 ? 2 : 1)
            scans[i].vNrvs[k] = -scans[i].vNrvs[k];
    }
    for (const BaseTriMesh& mesh : closedByBothRoads(scans, 0.5F)) {
        expectClosed(mesh);
        EXPECT_LT(object.rmsDistance(mesh), 0.025);
        EXPECT_NEAR(area(mesh) / plainArea, 1, 0.01);
    }
}

/// The scans as software exports them already registered: all in one frame whose origin is no scanner's, the pose only
/// moving that frame, and normals on every `withNormals`th scan only (none for 0), facing inward when `inward`;
/// reading fits the others' to face it.
std::vector<RangeData> inSharedFrame(const std::vector<RangeData>& scans, const Vector3f& origin, int withNormals,
                                     bool inward = false)
{
    std::vector<RangeData> shared;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        Cloud points;
        for (const Vector3f& point : scans[i].vCoords)
            points.vCoords.push_back(scans[i].RT.apply(point) - origin);
        points.vNrvEnabled = withNormals > 0 && i % withNormals == 0;
        for (std::size_t k = 0; points.vNrvEnabled && k < scans[i].vNrvs.size(); ++k)
            points.vNrvs.push_back((inward ? -1.0F : 1.0F) * scans[i].RT.rotate(scans[i].vNrvs[k]));
        RangeData& scan = shared.emplace_back();
        scan.set_scan(std::move(points), {}, scans[i].vUVs);
        scan.RT.translation = origin.cast<double>();
    }
    return shared;
}

/// The notices of the engine while it lives.
struct Notices {
    std::vector<std::string> texts;

    Notices()
    {
        set_notice_sink([this](int level, const std::string& text) {
            EXPECT_EQ(level, 1);
            texts.push_back(text);
        });
    }
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;
    ~Notices() { set_notice_sink({}); }
};

TEST(FrameFusion, FramesWhoseOriginIsNoScannersMeshTheWholeObject)
{
    const Balls lopsided;
    // Bent and long, so that from inside its thick end most of its surface is far, and none of it faces the origin.
    const Balls worm{
        {{{0, 0, 0}, 5}, {{7, 0, 0}, 4}, {{13, 2, 0}, 4}, {{18, 6, 1}, 4}, {{20, 12, 2}, 4}, {{19, 18, 3}, 3.5}}};
    // A blade 3 mm thick at most, whose rim is seen from both faces at once in some scans, as a tail or an ear is.
    Balls bladed;
    bladed.lenses = {{{{{13, 0, 11.25}, 12.75}, {{13, 0, -11.25}, 12.75}}}};
    struct Case {
        std::string name;
        const Balls* object;
        Vector3f origin;
        int withNormals;
        double areaOff = 0.01; ///< Narrow necks, which no sight line trims, may take a little more.
        bool inward = false;   ///< The normals that it has all face inward, and so agree with each other.
        std::size_t cut = 0;   ///< When not 0, the third scan keeps only this many points, too few to judge by itself.
        std::optional<Vector3f> cutOrigin =
            std::nullopt; ///< That scan in a frame of its own, whose origin is no scanner's either.
        int views = 12;   ///< Few, from inside, look like a scanner's view of a bowl: only the grid tells them apart.
    };
    // Beside the object, the scans that face the origin look as if they were seen from it; inside, none does.
    const std::vector<Case> cases = {
        {"beside, half with normals", &lopsided, {200, 0, 0}, 2},
        {"beside, none with normals", &lopsided, {0, -150, 90}, 0},
        {"inside, a third with normals", &lopsided, {1, 2, 0}, 3},
        {"inside, all with normals", &lopsided, {-2, 0, 1}, 1},
        {"inside a bent one, none with normals", &worm, {-1, 0, 0}, 0, 0.015},
        {"in the crook of a bent one, none with normals", &worm, {13, 9, 1}, 0, 0.015},
        {"beside a bladed one, all with normals", &bladed, {150, 40, 0}, 1, 0.015},
        {"beside, all with normals inward", &lopsided, {200, 0, 0}, 1, 0.01, true},
        {"beside, one scan of ten points", &lopsided, {200, 0, 0}, 1, 0.01, false, 10},
        {"inside, one scan of forty points", &lopsided, {1, 2, 0}, 0, 0.01, false, 40},
        {"beside, one scan of ten points in a frame of its own",
         &lopsided,
         {200, 0, 0},
         1,
         0.01,
         false,
         10,
         Vector3f(45, 0, 0)},
        {"inside, three scans, none with normals", &lopsided, {1, 2, 0}, 0, 0.01, false, 0, std::nullopt, 3}};
    /// From the closed mesh of the frames in their scanners' coordinates: its area, and how far from the object a mesh
    /// of the same scans may lie, which is further with few views, where none of them looked.
    std::map<std::pair<const Balls*, int>, std::pair<double, double>> plainMeshes;
    for (const auto& [name, object, origin, withNormals, areaOff, inward, cut, cutOrigin, views] : cases) {
        SCOPED_TRACE(name);
        const std::vector<RangeData> scans = object->scans(views, 0.4, 0.01);
        const std::pair plain{object, views};
        if (plainMeshes.count(plain) == 0) {
            const Notices notices;
            const BaseTriMesh mesh = closedByBothRoads(scans, 0.5F)[0];
            plainMeshes[plain] = {area(mesh), std::max(0.025, 1.1 * object->rmsDistance(mesh))};
            EXPECT_TRUE(notices.texts.empty()) << "frames seen from their origin are taken as they are";
        }
        std::vector<RangeData> shared = inSharedFrame(scans, origin, withNormals, inward);
        if (cut > 0) {
            const Vector3f shift = cutOrigin ? Vector3f(origin - *cutOrigin) : Vector3f::Zero();
            Cloud few;
            for (std::size_t k = 0; k < cut; ++k)
                few.vCoords.push_back(shared[2].vCoords[k] + shift);
            if (shared[2].has_normals())
                few.vNrvs.assign(shared[2].vNrvs.begin(), shared[2].vNrvs.begin() + cut);
            few.vNrvEnabled = !few.vNrvs.empty();
            shared[2].set_scan(std::move(few), {}, {shared[2].vUVs.begin(), shared[2].vUVs.begin() + cut});
            shared[2].RT.translation = (origin - shift).cast<double>();
        }
        const Notices notices;
        for (const BaseTriMesh& mesh : closedByBothRoads(shared, 0.5F)) {
            expectClosed(mesh);
            EXPECT_LT(object->rmsDistance(mesh), plainMeshes[plain].second);
            EXPECT_NEAR(area(mesh) / plainMeshes[plain].first, 1, areaOff);
        }
        if (name.rfind("inside", 0) == 0)
            EXPECT_EQ(notices.texts.size(), 2 * scans.size()) << "every frame, by both roads";
        else
            EXPECT_FALSE(notices.texts.empty());
        if (cut > 0) {
            EXPECT_EQ(std::count_if(notices.texts.begin(), notices.texts.end(),
                                    [](const std::string& text) { return text.rfind("frame 2 ", 0) == 0; }),
                      cutOrigin ? 0 : 2)
                << "the scan too small to judge follows those that share its origin, by both roads, and one alone "
                   "at its origin stays as it is but turns nothing";
        }
    }
}

/// The scans as software that registers them into the coordinates of the first scan's scanner exports them: every
/// scan in that frame, with normals on every second one.
std::vector<RangeData> inFirstScansFrame(const std::vector<RangeData>& scans)
{
    const RigidMatrix toFirst = scans.front().RT.inverse();
    std::vector<RangeData> registered;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const RigidMatrix move = toFirst * scans[i].RT;
        Cloud points;
        for (const Vector3f& point : scans[i].vCoords)
            points.vCoords.push_back(move.apply(point));
        points.vNrvEnabled = i % 2 == 0;
        for (std::size_t k = 0; points.vNrvEnabled && k < scans[i].vNrvs.size(); ++k)
            points.vNrvs.push_back(move.rotate(scans[i].vNrvs[k]));
        RangeData& scan = registered.emplace_back();
        scan.set_scan(std::move(points), {}, scans[i].vUVs);
        scan.RT = scans.front().RT;
    }
    return registered;
}

TEST(FrameFusion, ScansRegisteredIntoTheFirstScansCoordinatesAreTakenAsSeenFromElsewhere)
{
    // Only the first frame was seen from its origin. The surfaces of the others may well face it, and from a few views
    // of one side little lies in front of them; their grids show their scanners far from it.
    const DrilledBlock block;
    std::vector<RangeData> all = block.scans(8, 0.4, 0.01);
    all.resize(4);
    const std::vector<RangeData> scans = inFirstScansFrame(all);
    const Notices notices;
    for (const BaseTriMesh& mesh : closedByBothRoads(scans, 0.5F))
        expectClosed(mesh);
    for (std::size_t f = 1; f < scans.size(); ++f) {
        const std::string prefix = "frame " + std::to_string(f) + " ";
        EXPECT_EQ(std::count_if(notices.texts.begin(), notices.texts.end(),
                                [&](const std::string& text) { return text.rfind(prefix, 0) == 0; }),
                  2)
            << prefix << "by both roads";
    }
}

TEST(FrameFusion, FlatFacesThatOneFrameAloneSeesBetweenCreasesFaceOutward)
{
    // Each face of a block meets the others at right angles, where normals say nothing of their sides; with few views,
    // some face is seen by one frame alone, whose own normals there run across the direction of the shared origin.
    // Each road meshes the block a little differently, and so is held to its own mesh of the frames as scanned.
    const DrilledBlock block;
    const std::vector<RangeData> scans = block.scans(5, 0.4, 0.01);
    const std::array<BaseTriMesh, 2> plain = closedByBothRoads(scans, 0.5F);
    for (const Vector3f& origin : {Vector3f(2000, 500, 0), Vector3f(0, 150, 0)}) {
        SCOPED_TRACE(origin.transpose());
        for (const int withNormals : {1, 2}) {
            SCOPED_TRACE(withNormals);
            const Notices notices;
            const std::array<BaseTriMesh, 2> meshes =
                closedByBothRoads(inSharedFrame(scans, origin, withNormals), 0.5F);
            for (std::size_t road = 0; road < meshes.size(); ++road) {
                expectClosed(meshes[road]);
                EXPECT_NEAR(area(meshes[road]) / area(plain[road]), 1, 0.01);
            }
        }
    }
}

TEST(FrameFusion, FramesInTheirScannersCoordinatesStaySoThoughTheirGridsAreRough)
{
    const Balls object;
    const std::vector<RangeData> scans = object.scans(12, 0.4, 0.01);
    const double plainArea = area(closedByBothRoads(scans, 0.5F)[0]);
    std::mt19937 random(7);
    const auto rough = [&](bool shuffled) {
        std::vector<RangeData> changed = scans;
        std::normal_distribution<float> stray(0, 0.1F);
        for (RangeData& scan : changed) {
            if (shuffled)
                std::shuffle(scan.vUVs.begin(), scan.vUVs.end(), random);
            else
                for (Vector3f& point : scan.vCoords)
                    point += Vector3f(stray(random), stray(random), stray(random));
        }
        return changed;
    };
    // Points that stray across the rays by a quarter of their spacing, as a scanner's may; and cells written in an
    // order of their own, which are no raster of the rays.
    for (const bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "cells in no order of the rays" : "points that stray across the rays");
        const Notices notices;
        for (const BaseTriMesh& mesh : closedByBothRoads(rough(shuffled), 0.5F)) {
            expectClosed(mesh);
            EXPECT_NEAR(area(mesh) / plainArea, 1, 0.02);
        }
        EXPECT_TRUE(notices.texts.empty()) << (notices.texts.empty() ? "" : notices.texts.front());
    }
}

/// What a scanner `standOff` mm away in `direction` sees of the object: rays that meet a plane through the object's
/// centre 0.4 mm apart, with depths that lie the further behind the surface, and stray the more, the more slanted it
/// is, as a scanner's spot spreads over it.
RangeData slantedScan(const Balls& object, const Eigen::Vector3d& direction, double standOff)
{
    constexpr double kSpacing = 0.4;
    constexpr double kNoise = 0.01;
    constexpr double kSlip = 0.05;
    constexpr int kHalf = 45;
    const RigidMatrix pose(Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), -direction).toRotationMatrix(),
                           standOff * direction.normalized());
    std::mt19937 random;
    std::normal_distribution<double> error;
    Cloud points;
    std::vector<RangeData::UVCoord> cells;
    for (int row = -kHalf; row <= kHalf; ++row) {
        for (int column = -kHalf; column <= kHalf; ++column) {
            const Eigen::Vector3d ray = Eigen::Vector3d(column * kSpacing, row * kSpacing, standOff).normalized();
            const std::optional<RayHit> hit = object.firstHit(pose.translation, pose.rotate(ray));
            const double facing = hit ? -hit->normal.dot(pose.rotate(ray)) : 0;
            if (facing < 0.15)
                continue;
            const double depth = hit->depth + kSlip * (1 / facing - 1) + kNoise / facing * error(random);
            points.vCoords.emplace_back((depth * ray).cast<float>());
            cells.push_back({row + kHalf, column + kHalf});
        }
    }
    RangeData scan;
    scan.set_scan(std::move(points), {}, std::move(cells));
    scan.RT = pose;
    return scan;
}

TEST(FrameFusion, FramesSeenFromElsewhereTrustSlantedPointsLessAsTheirGridsShowThem)
{
    // Where scans overlap, what one of them saw at a slant is worse than what another saw squarely. Its grid shows
    // where its scanner stood, or, from afar, which way it looked, in whatever frame its points are.
    const Balls object;
    for (const double standOff : {200.0, 3000.0}) {
        SCOPED_TRACE(standOff);
        std::vector<RangeData> scans;
        for (const Vector3f& direction : spherePoints(1, 10).vCoords)
            scans.push_back(slantedScan(object, direction.cast<double>(), standOff));
        const std::array<BaseTriMesh, 2> plain = closedByBothRoads(scans, 0.5F);
        const Notices notices;
        const std::array<BaseTriMesh, 2> shared = closedByBothRoads(inSharedFrame(scans, {150, 40, 0}, 0), 0.5F);
        EXPECT_EQ(notices.texts.size(), 2 * scans.size()) << "every frame is seen from elsewhere, by both roads";
        for (std::size_t road = 0; road < plain.size(); ++road)
            EXPECT_LT(object.rmsDistance(shared[road]), 1.03 * object.rmsDistance(plain[road])) << "road " << road;
    }
}

/// The scan's grid as faces in the common frame, wound to face `viewpoint` on the whole.
BaseTriMesh gridMesh(const RangeData& scan, const Vector3f& viewpoint)
{
    std::map<std::pair<int, int>, int> atCell;
    for (std::size_t i = 0; i < scan.vUVs.size(); ++i)
        atCell[{scan.vUVs[i].u, scan.vUVs[i].v}] = static_cast<int>(i);
    BaseTriMesh mesh;
    for (const Vector3f& point : scan.vCoords)
        mesh.vCoords.push_back(scan.RT.apply(point));
    const auto at = [&](int row, int column) {
        const auto found = atCell.find({row, column});
        return found == atCell.end() ? -1 : found->second;
    };
    double facing = 0;
    for (const auto& [cell, a] : atCell) {
        const int b = at(cell.first, cell.second + 1);
        const int c = at(cell.first + 1, cell.second);
        const int d = at(cell.first + 1, cell.second + 1);
        for (const std::array<int, 3>& face : {std::array{a, c, b}, std::array{b, c, d}}) {
            if (std::min({face[0], face[1], face[2]}) < 0 || (mesh.vCoords[face[0]] - mesh.vCoords[face[2]]).norm() > 2)
                continue;
            mesh.faces.emplace_back(face[0], face[1], face[2]);
            const Vector3f& corner = mesh.vCoords[face[0]];
            facing += (mesh.vCoords[face[1]] - corner).cross(mesh.vCoords[face[2]] - corner).dot(corner - viewpoint);
        }
    }
    if (facing > 0) {
        for (BaseTriFace& face : mesh.faces)
            std::swap(face[1], face[2]);
    }
    return mesh;
}

/// The engine's mesh of `meshes`; `lend` may hand it more before it runs.
BaseTriMesh meshOfMeshes(const std::vector<BaseTriMesh>& meshes, MeshingMode mode, float pointDistance,
                         const std::function<void(OrvenixLaserPost&)>& lend = {})
{
    BaseTriMesh result;
    OrvenixLaserPost engine(result);
    engine.param._meshingType = mode;
    engine.param._pointDist = pointDistance;
    for (const BaseTriMesh& mesh : meshes)
        EXPECT_EQ(engine.append_input_mesh(&mesh, 1, {}), kSuccess);
    if (lend)
        lend(engine);
    EXPECT_EQ(engine.run_post({}, {}), kSuccess);
    return result;
}

TEST(FrameFusion, ScanMeshesWoundTowardASharedOriginAreTurnedToAgree)
{
    const Balls object;
    const std::vector<RangeData> scans = object.scans(12, 0.4, 0.01);
    const auto closed = [&](const std::function<Vector3f(const RangeData&)>& viewpoint,
                            const std::vector<RangeData>& frames = {}) {
        std::vector<BaseTriMesh> meshes;
        for (const RangeData& scan : scans)
            meshes.push_back(gridMesh(scan, viewpoint(scan)));
        return meshOfMeshes(meshes, MeshingMode::Closed, 0.5F, [&](OrvenixLaserPost& engine) {
            for (const RangeData& frame : frames)
                EXPECT_EQ(engine.add_side_frames({&frame}, {frame.RT}), kSuccess);
        });
    };
    const double plainVolume = volume(closed([](const RangeData& scan) { return scan.RT.translation.cast<float>(); }));
    // The frames of the scans may come along in the same shared frame, one by one and without their grids, some with
    // normals that their files turned inward: they agree with one another, but the meshes close around the space that
    // they face.
    const auto framesOf = [&](const Vector3f& origin, int withNormals, bool inward) {
        std::vector<RangeData> shared = inSharedFrame(scans, origin, withNormals, inward);
        for (RangeData& frame : shared) {
            Cloud points;
            points.vCoords = frame.vCoords;
            points.vNrvEnabled = frame.has_normals();
            if (points.vNrvEnabled)
                points.vNrvs = frame.vNrvs;
            frame.set_scan(std::move(points));
        }
        return shared;
    };
    struct Case {
        Vector3f origin;
        int withNormals = 0; ///< Frames lent beside the meshes, with normals on every so many (none for 0).
        bool inward = false;
    };
    for (const auto& [origin, withNormals, inward] :
         {Case{{200, 0, 0}}, Case{{1, 2, 0}}, Case{{300, 0, 0}, 2}, Case{{300, 0, 0}, 2, true},
          Case{{300, 0, 0}, 1, true}, Case{{300, 0, 0}, 1000, true}, Case{{0, 0, -250}, 3, true}}) {
        SCOPED_TRACE(testing::Message() << origin.transpose() << ", normals on every " << withNormals << " frames"
                                        << (inward ? ", inward" : ""));
        const BaseTriMesh mesh =
            closed([&](const RangeData&) { return origin; },
                   withNormals > 0 ? framesOf(origin, withNormals, inward) : std::vector<RangeData>());
        expectClosed(mesh);
        EXPECT_LT(object.rmsDistance(mesh), 0.025);
        EXPECT_NEAR(volume(mesh) / plainVolume, 1, 0.01);
    }
}

/// The share of the mesh's area that faces away from the centre of the ball.
double outwardShare(const BaseTriMesh& mesh)
{
    double outward = 0;
    double total = 0;
    for (const BaseTriFace& face : mesh.faces) {
        const Vector3f& a = mesh.vCoords[face[0]];
        const Vector3f normal = (mesh.vCoords[face[1]] - a).cross(mesh.vCoords[face[2]] - a);
        total += normal.norm();
        outward += normal.dot(a) > 0 ? normal.norm() : 0;
    }
    return total > 0 ? outward / total : 0;
}

/// Of the scan, only what faces its scanner squarely, beyond `cosine`: a cap of the ball, which closes around nothing.
RangeData squarelySeen(const RangeData& scan, float cosine = 0.8F)
{
    Cloud kept;
    decltype(scan.vUVs) cells;
    for (std::size_t k = 0; k < scan.vCoords.size(); ++k) {
        if (scan.vNrvs[k].dot(-scan.vCoords[k].normalized()) > cosine) {
            kept.vCoords.push_back(scan.vCoords[k]);
            kept.vNrvs.push_back(scan.vNrvs[k]);
            cells.push_back(scan.vUVs[k]);
        }
    }
    kept.vNrvEnabled = true;
    RangeData cut;
    cut.set_scan(std::move(kept), {}, std::move(cells));
    cut.RT = scan.RT;
    return cut;
}

TEST(FrameFusion, OpenScanMeshesWoundTowardASharedOriginFaceOutward)
{
    // Scans of one side of the ball, exported into a frame whose origin lies below its other side: each mesh faces that
    // origin on the whole, inward. Only the normals of every second frame say which side is out, or where none has
    // any, the grids of the frames, which show where their scanners stood where they see deep enough, or else the
    // bulge of the surface. Seen from high above, no part of the scans faces the origin, and without their grids the
    // normals of even one frame, which face away from it over a surface that bows away from it, tell the side. A frame
    // seen from below faces the origin all over and shows nothing by itself: lent alone, it is taken as the frames that
    // share its origin are, as is a frame without normals.
    std::vector<RangeData> shallow;
    std::vector<RangeData> deep;
    std::vector<RangeData> high;
    for (const Eigen::Vector3d& direction : {Eigen::Vector3d(1, 0, 0.3), {1, 0.25, 0.3}, {1, -0.25, 0.3}}) {
        const RangeData scan = kBall.scan(direction.normalized(), 0.4, 0.01);
        shallow.push_back(squarelySeen(scan));
        deep.push_back(squarelySeen(scan, 0.5F));
        high.push_back(squarelySeen(kBall.scan((direction + Eigen::Vector3d(0, 0, 1)).normalized(), 0.4, 0.01)));
    }
    std::vector<RangeData> highAndLow = high;
    highAndLow.insert(highAndLow.begin() + 1,
                      squarelySeen(kBall.scan(Eigen::Vector3d(0.3, 0, -1).normalized(), 0.4, 0.01)));
    const Vector3f origin(0, 0, -300);
    struct Case {
        std::string name;
        const std::vector<RangeData>* scans;
        int withNormals;
        bool hasGrid;
        bool oneByOne = false; ///< Each frame lent alone, as a project's are.
    };
    for (const auto& [name, scans, withNormals, hasGrid, oneByOne] :
         {Case{"shallow, every second frame with normals", &shallow, 2, true},
          Case{"deep, none with normals", &deep, 0, true},
          Case{"shallow, none with normals or a grid", &shallow, 0, false},
          Case{"high, every second frame with normals, none with a grid", &high, 2, false},
          Case{"high, only the first frame with normals, none with a grid, one by one", &high, 3, false, true},
          Case{"high, every second frame with normals, none with a grid, one by one", &high, 2, false, true},
          Case{"high and low, all with normals, none with a grid, one by one", &highAndLow, 1, false, true}}) {
        SCOPED_TRACE(name);
        std::vector<BaseTriMesh> meshes;
        for (const RangeData& scan : *scans)
            meshes.push_back(gridMesh(scan, origin));
        std::vector<RangeData> shared = inSharedFrame(*scans, origin, withNormals);
        for (std::size_t i = 0; i < shared.size() && !hasGrid; ++i) {
            Cloud points;
            points.vCoords = shared[i].vCoords;
            points.vNrvEnabled = withNormals > 0 && i % withNormals == 0;
            if (points.vNrvEnabled)
                points.vNrvs = shared[i].vNrvs;
            shared[i].set_scan(std::move(points));
        }
        const Notices notices;
        const BaseTriMesh result =
            meshOfMeshes(meshes, MeshingMode::OpenOfSeveral, 0.4F, [&](OrvenixLaserPost& engine) {
                if (!oneByOne) {
                    EXPECT_EQ(engine.add_side_frames(cloudsOf(shared), posesOf(shared)), kSuccess);
                    return;
                }
                for (const RangeData& frame : shared)
                    EXPECT_EQ(engine.add_side_frames({&frame}, {frame.RT}), kSuccess);
            });
        expectSound(result);
        EXPECT_LT(kBall.rmsDistance(result), 0.025);
        EXPECT_GT(outwardShare(result), 0.99);
        // Lent alone, a frame is taken where its own normals face away from its origin, and, however it faces or
        // whether it has normals, where more of the frames that share its origin are taken than not.
        const std::size_t withOwnNormals = withNormals > 0 ? (shared.size() + withNormals - 1) / withNormals : 0;
        const bool isOutvoted = 2 * withOwnNormals > shared.size();
        for (std::size_t i = 0; i < shared.size() && !hasGrid && withNormals > 0; ++i) {
            const std::string prefix = "side frame " + std::to_string(i) + " ";
            EXPECT_EQ(std::count_if(notices.texts.begin(), notices.texts.end(),
                                    [&](const std::string& text) { return text.rfind(prefix, 0) == 0; }),
                      !oneByOne || i % withNormals == 0 || isOutvoted ? 1 : 0)
                << prefix << "is named once where it is taken";
        }
    }
}

/// The frames' points in the common frame, as a project without a mesh of its own holds them: with the normals that
/// the frames bring, those fitted to face their origin included.
BaseTriMesh pointsOf(const std::vector<RangeData>& frames)
{
    BaseTriMesh points;
    EXPECT_EQ(join_cloud(cloudsOf(frames), posesOf(frames), points), kSuccess);
    return points;
}

/// The closed mesh of frames each a project of its own that holds its points, each frame lent beside them for sides.
BaseTriMesh closedOfProjectsOfPoints(const std::vector<RangeData>& frames)
{
    std::vector<BaseTriMesh> projects;
    for (const RangeData& frame : frames)
        projects.push_back(pointsOf({frame}));
    return meshOfMeshes(projects, MeshingMode::Closed, 0.4F, [&](OrvenixLaserPost& engine) {
        for (const RangeData& frame : frames)
            EXPECT_EQ(engine.add_side_frames({&frame}, {frame.RT}), kSuccess);
    });
}

TEST(FrameFusion, PointsOfFramesInASharedFrameFaceOutward)
{
    // Each project holds its frames' points, with the frames lent beside them, as the project's mesh would be. Where
    // the frames are in a shared frame, normals fitted to face its origin turn whatever faces away from it inward:
    // from inside, all of the ball; from beside, its far side. Closed, the ball comes out as with the frames in their
    // scanners' coordinates; open, caps of one side face outward. Frames of a few points each, which show nothing by
    // themselves, are still not seen from an origin that the job's points surround, nor, all together, from one beside
    // the object, as their points face it and away from it.
    const Balls object;
    const std::vector<RangeData> around = object.scans(12, 0.4, 0.01);
    std::vector<RangeData> caps;
    for (const Eigen::Vector3d& direction : {Eigen::Vector3d(1, 0, 0.3), {1, 0.25, 0.3}, {1, -0.25, 0.3}})
        caps.push_back(squarelySeen(kBall.scan(direction.normalized(), 0.4, 0.01), 0.5F));
    const auto meshOf = [](const std::vector<RangeData>& frames, MeshingMode mode, bool oneByOne) {
        std::vector<BaseTriMesh> projects;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (oneByOne || i == 0)
                projects.push_back(pointsOf(oneByOne ? std::vector{frames[i]} : frames));
        }
        return meshOfMeshes(projects, mode, 0.4F, [&](OrvenixLaserPost& engine) {
            for (std::size_t i = 0; i < frames.size(); i += oneByOne ? 1 : frames.size()) {
                const std::vector<RangeData> lent(frames.begin() + static_cast<std::ptrdiff_t>(i),
                                                  oneByOne ? frames.begin() + static_cast<std::ptrdiff_t>(i + 1)
                                                           : frames.end());
                EXPECT_EQ(mode == MeshingMode::Closed ? engine.add_sight_frames(cloudsOf(lent), posesOf(lent))
                                                      : engine.add_side_frames(cloudsOf(lent), posesOf(lent)),
                          kSuccess);
            }
        });
    };
    const double plainVolume = volume(meshOf(around, MeshingMode::Closed, false));
    struct Case {
        std::string name;
        MeshingMode mode;
        Vector3f origin;
        int withNormals;
        bool oneByOne = false; ///< Each frame a project of its own.
        /// Where not 0, each frame keeps only this many of its points, spread over it: too few to judge by itself, or
        /// to tell their spacing.
        std::size_t few = 0;
    };
    for (const auto& [name, mode, origin, withNormals, oneByOne, few] :
         {Case{"closed, inside, none with normals", MeshingMode::Closed, {1, 2, 0}, 0},
          Case{"closed, inside, a third with normals, one by one", MeshingMode::Closed, {1, 2, 0}, 3, true},
          Case{"closed, beside, none with normals, one by one", MeshingMode::Closed, {200, 0, 0}, 0, true},
          Case{"closed, inside, 30 points each, one by one", MeshingMode::Closed, {1, 2, 0}, 0, true, 30},
          Case{"closed, beside, 30 points each, one by one", MeshingMode::Closed, {200, 0, 0}, 0, true, 30},
          Case{"open, below, none with normals", MeshingMode::OpenOfSeveral, {0, 0, -300}, 0},
          Case{
              "open, inside, every second with normals, one by one", MeshingMode::OpenOfSeveral, {1, 2, 0}, 2, true}}) {
        SCOPED_TRACE(name);
        const Notices notices;
        const bool isClosed = mode == MeshingMode::Closed;
        std::vector<RangeData> frames = inSharedFrame(isClosed ? around : caps, origin, withNormals);
        for (RangeData& frame : frames) {
            if (few == 0)
                continue;
            Cloud kept;
            for (std::size_t k = 0; k < few; ++k)
                kept.vCoords.push_back(frame.vCoords[k * frame.vCoords.size() / few]);
            frame.set_scan(std::move(kept));
        }
        const BaseTriMesh mesh = meshOf(frames, mode, oneByOne);
        if (few > 0) {
            // So few points make a rough shape, but one that faces outward.
            if (isClosed) {
                expectClosed(mesh);
                EXPECT_NEAR(volume(mesh) / plainVolume, 1, 0.3);
            } else {
                expectSound(mesh);
            }
            EXPECT_GT(outwardShare(mesh), 0.9);
        } else if (isClosed) {
            EXPECT_LT(object.rmsDistance(mesh), 0.025);
            expectClosed(mesh);
            EXPECT_NEAR(volume(mesh) / plainVolume, 1, 0.01);
        } else {
            EXPECT_LT(kBall.rmsDistance(mesh), 0.025);
            expectSound(mesh);
            EXPECT_GT(outwardShare(mesh), 0.99);
        }
        EXPECT_FALSE(notices.texts.empty()) << "the frames are named";
    }
}

TEST(FrameFusion, PointsOfFramesInASharedFrameKeepTheWallOfABoreFacingItsAxis)
{
    // Each frame a project of its own holding its points, some or all frames in a shared frame whose origin lies in the
    // through-hole, the rest in their scanners' coordinates, all with normals and without a grid to show where their
    // scanners stood. From inside the hole its wall faces the origin, as normals fitted to face it would; but the same
    // frames' normals elsewhere face away from it, and so were not fitted, and tell the wall's side as well as the
    // frames seen from their scanners do. Closed, the block comes out as with all frames in their scanners'
    // coordinates, also where the hole runs through the centre of the block, around which a closed surface faces away.
    DrilledBlock centred;
    centred.size.z() = 10;
    centred.holeCentre = {0, 0};
    centred.holeRadius = 6;
    centred.boreCentre = {10, 10};
    centred.boreRadius = 2.5;
    centred.boreDepth = 5;
    struct Case {
        std::string name;
        DrilledBlock block;
        int sharedEvery; ///< The frames whose index is a multiple of it, less one, are in the shared frame.
    };
    for (const auto& [name, block, sharedEvery] :
         {Case{"every second frame shared", DrilledBlock(), 2}, Case{"every frame shared", DrilledBlock(), 1},
          Case{"every frame shared, the hole wide and central", centred, 1},
          Case{"every second frame shared, the hole wide and central", centred, 2}}) {
        SCOPED_TRACE(name);
        const std::vector<RangeData> scans = block.scans(16, 0.4, 0.01);
        const Vector3f origin(static_cast<float>(block.holeCentre.x()), static_cast<float>(block.holeCentre.y()), 0);
        const std::vector<RangeData> shared = inSharedFrame(scans, origin, 1);
        const auto framesOf = [&](bool isShared) {
            std::vector<RangeData> frames(scans.size());
            for (std::size_t i = 0; i < scans.size(); ++i) {
                const RangeData& scan = isShared && (i + 1) % sharedEvery == 0 ? shared[i] : scans[i];
                Cloud points;
                points.vCoords = scan.vCoords;
                points.vNrvs = scan.vNrvs;
                points.vNrvEnabled = true;
                frames[i].set_scan(std::move(points));
                frames[i].RT = scan.RT;
            }
            return frames;
        };
        const auto meshOf = closedOfProjectsOfPoints;
        const BaseTriMesh plain = meshOf(framesOf(false));
        const Notices notices;
        const BaseTriMesh mesh = meshOf(framesOf(true));
        expectClosed(mesh);
        EXPECT_NEAR(area(mesh) / area(plain), 1, 0.01);
        const auto inHole = [&](const BaseTriMesh& result) {
            return std::count_if(result.vCoords.begin(), result.vCoords.end(), [&](const Vector3f& vertex) {
                const Eigen::Vector3d point = vertex.cast<double>();
                return (point.head<2>() - block.holeCentre).norm() < block.holeRadius &&
                       block.depthInDrilling(point) > 0.2;
            });
        };
        EXPECT_EQ(inHole(mesh), inHole(plain)) << "vertices over 0.2 mm deep in the through-hole";
        EXPECT_FALSE(notices.texts.empty()) << "the shared frames are named";
    }
}

TEST(FrameFusion, PointsOfFramesInASharedFrameKeepBothFacesOfAThinPlateOutward)
{
    // Each frame a project of its own holding its points, all in a shared frame, all with normals that face outward.
    // Four views of a plate 0.8 mm thick: one sees its top, one its bottom, and the two from its sides a strip of
    // both. The frames are large, and sampled sparsely enough that samples of the top and of the bottom lie within
    // reach of each other, facing apart as if one of them were turned round; but each lies on a plane of its own, 0.8
    // mm from the other's. Closed, the plate comes out as with all frames in their scanners' coordinates.
    DrilledBlock plate;
    plate.size = {100, 100, 0.8};
    plate.boreDepth = 0.4;
    const std::vector<RangeData> scans = plate.scans(4, 0.4, 0.01);
    const auto meshOf = closedOfProjectsOfPoints;
    const BaseTriMesh plain = meshOf(scans);
    for (const auto& [name, origin] :
         {std::pair{"inside", Vector3f(1, 2, 0)}, {"beside", Vector3f(150, 40, 0)}, {"above", Vector3f(1, 2, 30)}}) {
        SCOPED_TRACE(name);
        const Notices notices;
        const BaseTriMesh mesh = meshOf(inSharedFrame(scans, origin, 1));
        expectClosed(mesh);
        EXPECT_NEAR(area(mesh) / area(plain), 1, 0.01);
        EXPECT_NEAR(volume(mesh) / volume(plain), 1, 0.01);
        EXPECT_FALSE(notices.texts.empty()) << "the shared frames are named";
    }
}

TEST(FrameFusion, OpenScanMeshesKeepTheirSideWhereTheFilesTurnTheirFramesNormals)
{
    // Each frame in the coordinates of its scanner, whose file turned its normals inward, over the flat top of a block:
    // its normals face away from its origin, and its surface does not bulge toward it, as from behind. No other frame
    // shares its origin, and the meshes, wound toward their scanners, keep their side.
    const DrilledBlock block;
    std::vector<BaseTriMesh> meshes;
    std::vector<RangeData> frames;
    for (const Eigen::Vector3d& direction : {Eigen::Vector3d(0, 0, 1), {0.3, 0, 1}, {-0.3, 0, 1}}) {
        const RangeData scan = block.scan(direction.normalized(), 0.4, 0.01);
        meshes.push_back(gridMesh(scan, scan.RT.translation.cast<float>()));
        Cloud points;
        points.vCoords = scan.vCoords;
        for (const Vector3f& normal : scan.vNrvs)
            points.vNrvs.push_back(-normal);
        points.vNrvEnabled = true;
        RangeData& frame = frames.emplace_back();
        frame.set_scan(std::move(points));
        frame.RT = scan.RT;
    }
    const BaseTriMesh result = meshOfMeshes(meshes, MeshingMode::OpenOfSeveral, 0.4F, [&](OrvenixLaserPost& engine) {
        for (const RangeData& frame : frames)
            EXPECT_EQ(engine.add_side_frames({&frame}, {frame.RT}), kSuccess);
    });
    expectSound(result);
    // The walls of the drillings face their axes, and so partly toward the centre, as they do without the frames.
    EXPECT_NEAR(outwardShare(result), outwardShare(meshOfMeshes(meshes, MeshingMode::OpenOfSeveral, 0.4F)), 0.01);
}

TEST(ScanRecords, KnowTheirAncestorsAndAreNeverSliced)
{
    struct Further : SpeckleBuildFrameData {
        std::uint32_t typeId() const override { return 599; }
    };
    const KRSpeckleFusionModOpt fusion;
    const TextureFusionModOpt texture;
    const MeshBaseFusionRes result;
    SpeckleBuildFrameData speckle;
    const std::vector<std::pair<const IData*, std::vector<std::uint32_t>>> trees = {{&fusion, {807, 804, 801}},
                                                                                    {&texture, {808, 810, 801}},
                                                                                    {&result, {402, 401}},
                                                                                    {&speckle, {506, 505, 502, 501}}};
    for (const auto& [record, ids] : trees) {
        EXPECT_EQ(std::unique_ptr<IData>(record->clone())->typeId(), ids[0]);
        EXPECT_TRUE(record->isById(4294967294U) && record->isById(4294967295U));
        for (std::uint32_t id = 0; id < 1000; ++id)
            EXPECT_EQ(record->isById(id), std::count(ids.begin(), ids.end(), id) == 1) << id;
    }
    EXPECT_EQ(FusionModOptBase().typeId(), 4294967295U);
    EXPECT_EQ(FusionModOptBase().clone(), nullptr);
    EXPECT_EQ(Further().clone(), nullptr);

    speckle.frameId = 7;
    SpeckleBuildFrameData same;
    BuildFrameData other;
    speckle.clone(&same);
    speckle.clone(&other);
    EXPECT_EQ(same.frameId, 7);
    EXPECT_EQ(other.frameId, -1);
}

TEST(DepthImage, PixelsOfABinnedSensorLandOnTheirRays)
{
    DepthImage depths;
    depths.depths = {100, 0, 100, 100, 100, 200};
    PointImage points;
    const auto convert = [&](int rows) {
        return VelmSpeckleFusion::depthImage_generate_pointImage(depths, {2.5, 1.5, 10, 20}, {6, 4}, {3, rows},
                                                                 {0, 0, 0}, points);
    };
    ASSERT_EQ(convert(2), kSuccess);
    EXPECT_EQ(points.vCoords[0], Vector3f(-20, -5, 100));
    EXPECT_EQ(points.vCoords[5], Vector3f(40, 10, 200));
    EXPECT_EQ(points.vWeights, std::vector<float>({1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(convert(3), kIllegalInput);
    EXPECT_TRUE(points.vCoords.empty());
}

TEST(LaserNormals, SingleLinesGetTheNormalOfTheSurfaceThatAllSpan)
{
    std::vector<Cloud> lines(20);
    std::vector<Cloud*> frames;
    std::vector<RigidMatrix> poses;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The plane z = 0, seen from above and from below in turn.
        poses.push_back(motion({1, 2, 3}, 10.0 * i, {0, 0, i % 2 == 0 ? 200.0 : -200.0}));
        for (int k = 0; k < 200; ++k)
            lines[i].vCoords.push_back(poses[i].inverse().apply(Vector3f(0.05F * k, 0.5F * i, 0)));
        lines[i].vCoords.emplace_back(Vector3f::Zero());
        frames.push_back(&lines[i]);
    }
    BoundingBox box;
    ASSERT_EQ(get_laser_normal(frames, poses, 0.5F, {}, {}, box, false, Vector3f::Zero(), true, 0.5F, 1), kSuccess);
    EXPECT_LT(box.size().z(), 0.01);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].has_normals());
        EXPECT_TRUE(lines[i].vNrvs.back().isZero());
        for (int k = 0; k < 200; ++k)
            ASSERT_NEAR(poses[i].rotate(lines[i].vNrvs[k]).z(), i % 2 == 0 ? 1 : -1, 1e-3);
    }
}

TEST(Partition, FramesAreThinnedToOrientedPointsNearTheGuide)
{
    const std::vector<RangeData> scans = kBall.scans(8, 0.3);
    MultiResolutionParam param;
    param.ptDis = 1;
    BaseTriMesh all;
    MultiResMultiFusionPartitionHelper speckle(all);
    speckle.set_param(param);
    EXPECT_EQ(speckle.multi_resolution_multi_fusion_partition(false, {}), kEmptyData);
    speckle.set_input_cloud(cloudsOf(scans), posesOf(scans));
    ASSERT_EQ(speckle.multi_resolution_multi_fusion_partition(false, {}), kSuccess);
    EXPECT_NEAR(all.vCoords.size() / (400 * M_PI), 1.3, 0.3);
    EXPECT_LT(sphereError(all, 10), 0.06);
    for (std::size_t i = 0; i < all.vCoords.size(); ++i)
        ASSERT_GT(all.vNrvs[i].dot(all.vCoords[i]), 9.5);

    const BaseTriMesh guide = withHole(sphere(10, 4), {0, 0, 10}, 10);
    BaseTriMesh guided;
    MultiResLaserPartitionByMeshHelper laser(guided);
    laser.set_param(param);
    laser.set_input_mesh(&guide);
    for (const bool withFrames : {false, true}) {
        if (withFrames)
            laser.set_input_cloud(cloudsOf(scans), posesOf(scans));
        ASSERT_EQ(laser.multi_resolution_laser_partition_by_mesh(false, {}), kSuccess);
        EXPECT_NEAR(guided.bounds().max.z(), 6, 1.5);
    }
}

} // namespace
