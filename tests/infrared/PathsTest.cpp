// Every path of the two workers, called directly.

#include "Generate/Infrared/KMPostIrCloud.h"
#include "Generate/Infrared/MeshingRun.h"
#include "platform/framework/ProgressManager.h"
#include "platform/framework/VelmBox.h"
#include "tests/infrared/InfraredFixture.h"
#include "tests/support/SharedFrame.h"

namespace VelmTest {
namespace {

using VelmAlgorithm::CloudWithWeight;

/// The engine's "empty data", in the two forms of a last error.
constexpr unsigned kEmpty = EC_PPEmptyData;
constexpr unsigned kEmptyShifted = 0x0A00001A;

// One way through a worker, with what the shared tests should expect of it.
struct Path {
    const char* name;
    std::function<int(PostProcessDat*, const QVariantMap&)> run;
    WatertightMode mode;
    // The last error when neither the meshes nor the frames supply any points.
    unsigned errorWithoutInput;
    // Whether the path paints the mesh itself; the others must leave it without texture even when
    // there are photographs.
    bool textures = false;
    bool readsFrames = true;
};

// Wraps a step as a plain function. A new worker is made for each call, so a second run in the
// same test inherits nothing from the first.
auto irPath(int (PostIrCloud::*path)())
{
    return [path](PostProcessDat* dat, const QVariantMap& request) { return (ReadyWorker(dat, request).*path)(); };
}

auto kmPath(int (KMPostIrCloud::*path)(PostProcessDat*, const QVariantMap&))
{
    return [path](PostProcessDat* dat, const QVariantMap& request) {
        KMPostIrCloud worker;
        // The step is called without execute(), so the choice has to be set here from the same
        // request.
        worker.setChoice(MeshingChoice(request));
        return (worker.*path)(dat, request);
    };
}

// Entries that stop after the error take the defaults: no texture, and frames are read. To put a
// new path under all the shared tests, add it here.
const Path kPaths[] = {
    {"Open", irPath(&PostIrCloud::unwatertightAsync), kOpenMode, kEmpty},
    {"Closed", irPath(&PostIrCloud::watertightAsync), kWatertightMode, kEmpty, true},
    {"OpenOnOneThread", irPath(&PostIrCloud::unwatertight), kOpenMode, kEmpty},
    {"ClosedOnOneThread", irPath(&PostIrCloud::halfAndWatertight), kWatertightMode, kEmpty},
    {"ClosedByTheEngine", irPath(&PostIrCloud::watertightAsync_bak), kWatertightMode, kEmptyShifted},
    {"KMOpen", kmPath(&KMPostIrCloud::unwatertightAsync), kOpenMode, kEmpty, true},
    {"KMOpenOnOneThread", kmPath(&KMPostIrCloud::unwatertight), kOpenMode, kEmpty, true},
    {"KMOpenOfMeshes", kmPath(&KMPostIrCloud::unwatertightKM), kOpenMode, kEmpty, false, false},
    {"KMClosed", kmPath(&KMPostIrCloud::halfAndWatertightAsync), kWatertightMode, kEmptyShifted, true},
    {"KMClosedOnOneThread", kmPath(&KMPostIrCloud::halfAndWatertight), kWatertightMode, kEmpty, true},
};

class EveryPath : public InfraredFixture, public testing::WithParamInterface<Path> {
protected:
    int run() { return GetParam().run(dat(), {{"watertight", GetParam().mode}, {"depth", 1}, {"async", true}}); }
};

// The path's name becomes part of the test's name, so it must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Infrared, EveryPath, testing::ValuesIn(kPaths), [](const auto& p) { return p.param.name; });

TEST_P(EveryPath, MeshesAndTexturesThreePlacedProjects)
{
    openBall(3, Photographed);
    dat()->getAllMarkers().clear(); // A mesh without a marker list still counts.
    ASSERT_EQ(run(), kJobDone);
    expectBall(committed());
    if (GetParam().textures)
        expectPainted(committed());
    else
        EXPECT_FALSE(committed().textureEnabled);
}

TEST_P(EveryPath, UsesTheFramesAndClosesOnlyWhenAsked)
{
    // The path that works from the meshes alone would have no geometry left once they are dropped,
    // so it has nothing to check here.
    if (!GetParam().readsFrames)
        return;
    openBall(3);
    dropProjectMeshes();
    // The points that lose their weight lie off the ball, where they would show.
    manager->spoilCloud = [](CloudWithWeight& cloud) {
        // Every seventh point gets weight zero and is pushed 0.7 away, against a tolerance of 0.15
        // in the check of the ball. A path that ignored the weights would pull its surface off the
        // sphere.
        cloud.vWeights.assign(cloud.vCoords.size(), 1);
        for (std::size_t i = 0; i < cloud.vCoords.size(); i += 7) {
            cloud.vWeights[i] = 0;
            cloud.vCoords[i].z() -= 0.7F;
        }
    };
    ASSERT_EQ(run(), kJobDone);
    expectBall(committed());

    // The first two projects saw the ball from above.
    dat()->getAllUUIDs().removeLast();
    // Both lists lose their last entry together so that they still match.
    dat()->getAllPrjFullPath().removeLast();
    ASSERT_EQ(run(), kJobDone);
    // The comparison works in both directions: a closing path must leave no border on the partly
    // seen ball, and an open path must leave one rather than invent the unseen side.
    EXPECT_EQ(topologyOf(committed()).borderEdges == 0, GetParam().mode == kWatertightMode);
}

TEST_P(EveryPath, FailsWhenAProjectCannotBeRead)
{
    if (!GetParam().readsFrames)
        return;
    openBall(3);
    // A ball of radius 1 cannot be mistaken for a result of radius 10, so the comparison at the
    // end proves that the failed job left the old mesh alone.
    dat()->commitMesh(sphere(1));
    // Two reads succeed and the third fails, so the job breaks off after it has already taken in
    // some frames.
    manager->readsLeft = 2;
    EXPECT_EQ(run(), kJobFailed);
    EXPECT_EQ(lastError(), EC_PPRunningError);
    expectSameGeometry(committed(), sphere(1));
}

TEST_P(EveryPath, FailsWithTheEngine)
{
    openBall(3, Photographed);
    dropProjectMeshes();
    // With the meshes gone and the clouds emptied, the projects can still be read, but there is
    // nothing to make a surface from.
    manager->spoilCloud = [](CloudWithWeight& cloud) { cloud.clear(); };
    dat()->commitMesh(sphere(1));
    const LogCapture log;
    EXPECT_EQ(run(), kJobFailed);
    EXPECT_EQ(lastError(), GetParam().errorWithoutInput);
    // Photographs are available here, so this shows that a path stops at the failed meshing and
    // does not go on to paint.
    EXPECT_FALSE(log.contains("texture fusion begin"));
    expectSameGeometry(committed(), sphere(1));
}

TEST_P(EveryPath, KeepsTheMeshWhenItCannotStart)
{
    openBall(3);
    dat()->commitMesh(sphere(1));
    // Leaves three projects with two placements.
    dat()->getAllMatrixs().pop_back();
    EXPECT_EQ(run(), kJobFailed);
    CommonLib::VelmBox::instance()->removeObject("VelmProjectsManager");
    // The placement is still missing in this second run, yet the answer is the one for absent
    // projects: the manager is looked for before the lists are compared.
    EXPECT_EQ(run(), kJobWithoutProjects);
    expectSameGeometry(committed(), sphere(1));
}

using Paths = InfraredFixture;

const QVariantMap kClosed{{"watertight", kWatertightMode}, {"depth", 1}};

TEST_F(Paths, ThePhotographsOfScansExportedIntoOneFrameAreLeftOut)
{
    for (const Path& path : kPaths) {
        if (!path.textures)
            continue;
        SCOPED_TRACE(path.name);
        // The change is applied to the solution before it is announced. The ball is opened anew
        // for each path, so no path sees the mesh or the manager of the one before.
        openBall(3, Photographed, WithMeshes, [](VelmProjects::Solution& solution) {
            intoOneFrame(solution, {0, 0, -60});
        });
        const LogCapture log(1);
        ASSERT_EQ(path.run(dat(), {{"watertight", path.mode}, {"depth", 1}, {"async", true}}), kJobDone);
        EXPECT_GT(committed().faces.size(), 1000U);
        // Photographs that are left out do not fail the job; the mesh is delivered without
        // texture.
        EXPECT_FALSE(committed().textureEnabled);
        // Twelve frames over three projects make four for each, hence the numbers 0 to 3.
        EXPECT_TRUE(log.contains("the photographs of frames 0, 1, 2, 3 of project ") && log.contains(" are left out"));
    }
}

TEST_F(Paths, AFailedStageOfTheClosingFailsTheJob)
{
    // Replaces the stages before and after the meshing with fixed answers, where zero means
    // success.
    struct Engine : VelmAlgorithm::OrvenixLaserPost {
        using OrvenixLaserPost::OrvenixLaserPost;
        int post_before_mesh(Progress, CancelQuery) override { return before; }
        int post_after_mesh(Progress) override { return after; }
        int before = 0;
        int after = 0;
    };
    struct Worker : ReadyWorker {
        using ReadyWorker::ReadyWorker;
        // Gives out whatever engine the test has put in, which is null for the first run.
        MeshingRun::Engine createAlg() override { return engine; }
        QSharedPointer<Engine> engine;
    };
    openBall(1);
    // Each round makes one stage fail and lets the other succeed. The two expected errors differ,
    // so the last error tells which stage it was.
    for (const auto& [before, after, error] : {std::tuple(7, 0, 0x0A00000EU), std::tuple(0, 3, 0x0A000006U)}) {
        Worker worker(dat(), kClosed);
        EXPECT_EQ(worker.watertightAsync(), kJobFailed) << "without an engine";
        worker.engine = QSharedPointer<Engine>::create(committed());
        worker.engine->before = before;
        worker.engine->after = after;
        EXPECT_EQ(worker.watertightAsync(), kJobFailed);
        EXPECT_EQ(lastError(), error);
    }
}

TEST_F(Paths, TheInheritedClosingStepCloses)
{
    openBall(3);
    // The list of meshes is now shorter than the list of projects, and the mesh must still come
    // out closed.
    dat()->getAllTriMeshs().pop_back();
    ASSERT_EQ(PostIrCloud().execute(dat(), kClosed), kJobDone);
    expectClosed(committed());
}

TEST_F(Paths, TheClosingCountsItsProjectsByName)
{
    openBall(2);
    // Shortens the list of ids but not the other lists; the log must still speak of two projects.
    dat()->getAllUUIDs().removeLast();
    const LogCapture log;
    ASSERT_EQ(ReadyWorker(dat(), kClosed).watertightAsync(), kJobDone);
    const QStringList begun = log.lines().filter("run post begin, allHasTexture: ");
    ASSERT_EQ(begun.size(), 1);
    EXPECT_TRUE(begun[0].endsWith(", projects: 2")) << begun[0].toStdString();
}

TEST_F(Paths, ViewsRecordedWhileClosingAreThoseOfTheFrames)
{
    openBall(3, Photographed);
    ReadyWorker closing(dat(), kClosed);
    ASSERT_EQ(closing.halfAndWatertight(), kJobDone);
    // An empty request is enough, as this worker just reads frames and makes no mesh.
    ReadyWorker reading(dat(), {});
    reading.readAllFrames();

    // The sizes are asserted first because the loop indexes both lists up to kFrames.
    ASSERT_EQ(closing.textureFrames.texPoses.size(), kFrames);
    ASSERT_EQ(reading.textureFrames.texPoses.size(), kFrames);
    for (int i = 0; i < kFrames; ++i)
        EXPECT_TRUE(closing.textureFrames.texPoses[i].matrix().isApprox(reading.textureFrames.texPoses[i].matrix()));
}

TEST_F(Paths, UnusableRecordsArePassedOver)
{
    openBall(3, Photographed);
    manager->spoilRecords = [](VelmProjectsManager::Frames& frames) {
        // An empty batch stays empty, so a reader that stops at one still does.
        if (frames.empty())
            return;
        const auto withoutPoints = std::make_shared<ProjParser::HandleFrameInfoV4>();
        withoutPoints->rt = std::make_shared<RigidMatrix>();
        const auto withoutPose = std::make_shared<ProjParser::InfraredFrameInfoV2>();
        // Points without a pose, on a ball of radius 3. If a path used them anyway, they would
        // show up deep inside the ball of radius 10.
        withoutPose->speckleCloudWithWeight = std::make_shared<CloudWithWeight>(spherePoints(3, 500));
        // The records go in front, so a path that judges a batch by its first record is caught out
        // too.
        frames.insert(frames.begin(), {nullptr, std::make_shared<ProjParser::Frame>(), withoutPoints, withoutPose});
    };
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        ASSERT_EQ(path.run(dat(), {{"watertight", path.mode}, {"depth", 1}}), kJobDone);
        expectBall(committed());
    }
}

TEST_F(Paths, KMWorkerReportsItsMeshAndItsProgress)
{
    openBall(2);
    const auto worker = createWatertightWrapObject(kKMInfraredCloud);
    // A request must name a valid mode: without the key, or with -1, the job fails and there is
    // nothing to report.
    EXPECT_EQ(worker->execute(dat(), {}), kJobFailed);
    EXPECT_EQ(worker->execute(dat(), {{"watertight", -1}}), kJobFailed);
    EXPECT_TRUE(worker->getCollectedInfo().isEmpty());

    ASSERT_EQ(worker->execute(dat(), {{"watertight", kSemiWatertightMode}}), kJobDone);
    const QVariantMap info = worker->getCollectedInfo();
    // The extents of the ball are its diameter, 20 in each direction.
    for (const char* extent : {"width", "length", "height"})
        EXPECT_NEAR(info[extent].toDouble(), 2 * kRadius, 0.2);
    EXPECT_EQ(info["faceNum"].toULongLong(), committed().faces.size());
    EXPECT_EQ(info["meshingType"], kSemiWatertightMode);
    EXPECT_EQ(ProgressCtrl::ProgressManager::getInstance()->state().percent, 60);
}

TEST_F(Paths, OnlyTheKMWorkerRefusesForMemory)
{
    openBall(2);
    setMemory(8ULL << 30, 805ULL << 20); // All but 5 MiB of it is the reserve.
    for (const int mode : {kOpenMode, kWatertightMode}) {
        EXPECT_EQ(KMPostIrCloud().execute(dat(), {{"watertight", mode}}), kJobRefusedForMemory);
        // The same request under the same memory passes when it asks to skip the check, so the
        // refusal comes from the check alone.
        EXPECT_EQ(KMPostIrCloud().execute(dat(), {{"watertight", mode}, {"ignoreCheckMemory", true}}), kJobDone);
    }
    // The other worker runs with the memory that the KM worker has just refused.
    EXPECT_EQ(apply(kInfrared, {{"watertight", kOpenMode}}), kJobDone);
    setMemory(8ULL << 30, 512ULL << 10); // A group at its limit has no room at all.
    EXPECT_EQ(KMPostIrCloud().execute(dat(), {{"watertight", kOpenMode}}), kJobRefusedForMemory);
}

TEST_F(Paths, BothWorkersTextureAnAlignedMeshInPlaceOrFail)
{
    openBall(2, Photographed);
    const RigidMatrix alignment = motion({1, 1, 0}, 70, {30, 0, -5});
    const BaseTriMesh aligned = moved(sphere(kRadius), alignment);
    // The mesh no longer lies where the photographs saw it, and this matrix is how the workers
    // learn of the move.
    dat()->getFinalAlignMatrix() = alignment;
    for (const int dataType : {kInfraredCloud, kKMInfraredCloud}) {
        SCOPED_TRACE(dataType);
        // Commits a copy, so that the original stays available for the comparisons below.
        dat()->commitMesh(BaseTriMesh(aligned));
        manager->hasPhotographs = false;
        EXPECT_EQ(createWatertightWrapObject(dataType)->execute(dat(), {{"textureMap", true}}), kJobFailed);
        expectSameGeometry(committed(), aligned);

        manager->hasPhotographs = true;
        EXPECT_EQ(createWatertightWrapObject(dataType)->execute(dat(), {{"textureMap", true}}), kJobDone);
        expectSameGeometry(committed(), aligned);
        // The paint is defined for a ball around the origin, so the mesh is moved back before its
        // colours are checked.
        expectPainted(moved(committed(), alignment.inverse()));
    }
}

} // namespace
} // namespace VelmTest
