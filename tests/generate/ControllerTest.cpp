/*
 * Drives the mesh generation controllers through messages and checks the answers, the order of the
 * announcements and what becomes of the project's mesh. Most tests set up projects or scans, send
 * a request and compare the recorded story with one of the two lists below. Others hold back
 * acknowledgements or the mesh lock to freeze a job halfway, and then look at what the rest of the
 * program may do meanwhile. Whatever a test holds back it must let go before it waits for the jobs
 * to end.
 */
#include "tests/generate/GenerateFixture.h"

#include "Generate/GenerateControllers.h"
#include "Generate/MemoryReqPolicy.h"
#include "platform/framework/Memory.h"
#include "platform/framework/VelmKRGlobalStateMgr.h"
#include "platform/projects/VelmProjectsManager.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

namespace VelmTest {
namespace {

using namespace std::chrono_literals;
using Generation = GenerateFixture;

// The whole sequence is compared, so an extra, missing or misplaced message fails. The numbers are
// progress; values before 80 vary and are checked in a test of their own.
const QStringList kSuccessStory{"postProcessStarted",  "80",        "meshDataReady", "90", "99", "finishMesh",
                                "postProcessFinished", "meshResult"};
// A failed job still sends its closing messages, but no mesh and no progress from 80 on.
const QStringList kFailureStory{"postProcessStarted", "postProcessFinished", "meshResult"};

TEST_F(Generation, ShowsAndAnnouncesTheMesh)
{
    addProject(box({20, 10, 6}, 20));
    // Set to values that a successful job has to change, so that the checks at the end of this
    // part mean something.
    dat()->setLoadModel(true);
    dat()->getModelType() = ProjectMeshesModel;
    dat()->setProperty(PropertyName::resolutionRatio, 0.5);

    ASSERT_EQ(apply(kCloud, {{"watertight", kWatertightMode}, {"depth", 1}, {"role", "left"}}), 0);
    EXPECT_EQ(story(), kSuccessStory);
    EXPECT_EQ(last("postProcessFinished")["errorCode"], 0);
    const QVariantMap notice = last("finishMesh");
    // A QVariantMap keeps its keys sorted, so the expected list has to be in alphabetical order.
    EXPECT_EQ(notice.keys(),
              QStringList({"hasTexture", "isWatertight", "meshId", "method", "modelHeight", "modelLength", "modelWidth",
                           "render", "resolutionRatio", "scaleTexture", "triangles", "vertexs", "watertightMesh"}));
    EXPECT_EQ(notice["triangles"].toULongLong(), committed().faces.size());
    EXPECT_EQ(notice["vertexs"].toULongLong(), committed().vCoords.size());
    EXPECT_NEAR(notice["modelLength"].toFloat(), 20, 1);
    EXPECT_NEAR(notice["modelWidth"].toFloat(), 10, 1);
    EXPECT_NEAR(notice["modelHeight"].toFloat(), 6, 1);
    EXPECT_EQ(notice["isWatertight"], true);
    EXPECT_EQ(notice["scaleTexture"], false);
    EXPECT_FALSE(dat()->isLoadModel());
    EXPECT_EQ(dat()->getModelType(), MeshModel);
    EXPECT_NEAR(dat()->getPointDisFroHole(), 0.7, 0.3);

    // This state is global, so the mode is put back straight after the run, before anything is
    // checked.
    VelmKRGlobalStateMgr::instance()->setSoftwareWorkMode(1);
    meshed(kCloud);
    VelmKRGlobalStateMgr::instance()->setSoftwareWorkMode(0);
    EXPECT_EQ(story(), kSuccessStory + QStringList{"SDKFinishMesh"});
    // Each committed mesh takes the next number.
    EXPECT_EQ(last("finishMesh")["meshId"], notice["meshId"].toLongLong() + 1);
    EXPECT_EQ(last("finishMesh")["isWatertight"], false) << "it echoes the request, although this mesh is closed";
}

TEST_F(Generation, ProgressMovesWithTheEnginesStagesBefore80)
{
    addProject(sphere(15, 5));
    setScans(Balls().scans(8));
    for (const char* controller : {kCloud, kRange}) {
        SCOPED_TRACE(controller);
        expectClosed(meshed(controller, {{"watertight", kWatertightMode}}));
        expectProgressMovesWithTheEnginesStages();
        // The default of -1 makes the check fail too when no progress was recorded.
        EXPECT_GT(progressBefore80().value(0, -1), 0);
    }
}

TEST_F(Generation, RequestsThatCannotBeServedFailAndKeepTheMesh)
{
    addProject(sheet(10, 20));
    const BaseTriMesh before = meshed(kCloud);
    // A refusal has to show in four places: the return value, the story, both closing messages and
    // the untouched mesh. The mesh is compared with the one made at the start, so damage by an
    // earlier refusal would show as well.
    const auto expectRefused = [&](const char* controller, const QVariantMap& options) {
        SCOPED_TRACE(::testing::PrintToString(options));
        EXPECT_EQ(apply(controller, options), 1);
        EXPECT_EQ(story(), kFailureStory);
        EXPECT_EQ(last("postProcessFinished")["errorCode"], 1);
        EXPECT_EQ(last("meshResult")["success"], false);
        expectSameGeometry(committed(), before);
    };

    expectRefused(kCloud, {});
    expectRefused(kCloud, {{"watertight", 3}});
    expectRefused(kCloud, {{"textureMap", true}}); // There is no photograph.
    // Asking for an asynchronous run is refused in every mode, by both controllers.
    for (const int mode : {kOpenMode, kSemiWatertightMode, kWatertightMode}) {
        expectRefused(kCloud, {{"watertight", mode}, {"async", true}});
        expectRefused(kRange, {{"watertight", mode}, {"async", true}});
    }
    // Comes last, because the project has no placement from here on and later requests would fail
    // for that reason instead of their own.
    dat()->getAllMatrixs().clear();
    expectRefused(kCloud, {{"watertight", kOpenMode}});
    expectRefused(kCloud, {{"watertight", kWatertightMode}});
}

TEST_F(Generation, AWorkerThatThrowsHasFailed)
{
    // Stands in for the host's manager and throws in the middle of the job. The exception must end
    // as an ordinary failure, with the closing messages sent, and not escape from the worker.
    struct BrokenManager : VelmProjectsManager {
        QVariantMap getProjConfig(const QString&, const QVariantMap&) override { throw std::bad_alloc(); }
    };
    addProject(sheet(10, 20));
    addHostObject("VelmProjectsManager", std::make_shared<BrokenManager>());

    EXPECT_EQ(apply(kCloud, {{"watertight", kOpenMode}}), 1);
    EXPECT_EQ(story(), kFailureStory);
    EXPECT_EQ(last("postProcessFinished")["errorCode"], 1);
}

TEST_F(Generation, ADataTypeWithoutWorkerFails)
{
    // Called directly, not by message, with a type that no worker serves. Even then the story has
    // to be complete, or a listener would wait for an end that does not come.
    struct Unserved : MeshGenerateController {
        int getDataType() const override { return 6; }
    } controller;
    QVariantMap options{{"watertight", kOpenMode}};
    EXPECT_EQ(controller.apply(options), 1);
    EXPECT_EQ(story(), kFailureStory);
}

TEST_F(Generation, AJobThatDoesNotFitInMemoryIsRefused)
{
    addProject(sphere(15, 5));
    setScans(Balls().scans(8));
    // Leaves 1 MiB free, too little for either controller.
    setMemory(8U << 30U, 1U << 20U);
    for (const char* controller : {kCloud, kRange}) {
        SCOPED_TRACE(controller);
        // Taken anew for each controller, since the last step of the round before commits a mesh.
        const BaseTriMesh before = committed();
        EXPECT_EQ(apply(controller, {{"watertight", kWatertightMode}}), kJobRefusedForMemory);
        EXPECT_EQ(story(), kFailureStory);
        EXPECT_EQ(lastError(), EC_OutOfMemory);
        expectSameGeometry(committed(), before);
        // The same request goes through once the check is waived, which shows that memory was the
        // one obstacle.
        expectClosed(meshed(controller, {{"watertight", kWatertightMode}, {"ignoreCheckMemory", true}}));
    }
}

// Each round makes a good mesh, edits it, spoils one thing and lets a second job fail. The edited
// mesh, its revision, the model type and the alignment must all survive, and saving must write the
// edited mesh and not the one first generated.
TEST_F(Generation, AFailedJobLeavesTheEditedMeshToBeSaved)
{
    // The faults are functions because they reach into the first project or scan, which does not
    // exist yet when this table is built.
    const struct {
        const char* fault;
        const char* controller;
        std::function<void()> spoil;
        unsigned error;
    } cases[] = {
        {"no memory", kCloud, [] { setMemory(8U << 30U, 1U << 20U); }, EC_OutOfMemory},
        {"no placement", kCloud, [this] { dat()->getAllMatrixs()[0].translation.x() = NAN; }, EC_PPIllegalInput},
        {"no memory", kRange, [] { setMemory(8U << 30U, 1U << 20U); }, EC_OutOfMemory},
        {"no file", kRange, [this] { QFile::remove(dat()->getAllRangeDataFullPath()[0]); }, EC_NoRangeData},
    };
    for (const auto& [fault, controller, spoil, error] : cases) {
        SCOPED_TRACE(fault);
        SCOPED_TRACE(controller);
        // Takes away the figures left by the round before; with its 1 MiB still in force, the good
        // run below would be refused.
        VelmAlgorithm::MemoryGetMacOS::setStatistics(std::nullopt);
        clearProjects();
        addProject(sphere(15, 5));
        setScans(Balls().scans(4));
        meshed(controller);
        enlarge();
        const BaseTriMesh edited = committed();
        // Read after the edit, so that the edit's own change of revision is not counted against
        // the failed job.
        const quint64 revision = dat()->meshRevision();
        const RigidMatrix alignment = motion({0, 0, 1}, 30, {4, 0, 0});
        dat()->getFinalAlignMatrix() = alignment;

        // Has to follow the good run, which needs the memory, the placement and the files that
        // this takes away.
        spoil();
        // A successful job sets MeshModel, so starting from another type shows whether the failed
        // one touched it.
        dat()->getModelType() = ProjectMeshesModel;
        EXPECT_NE(apply(controller, {{"watertight", kWatertightMode}}), kJobDone);
        EXPECT_EQ(lastError(), error);
        EXPECT_EQ(story(), kFailureStory);
        EXPECT_EQ(dat()->meshRevision(), revision);
        EXPECT_EQ(dat()->getModelType(), ProjectMeshesModel);
        EXPECT_EQ(dat()->getFinalAlignMatrix().translation, alignment.translation);
        // Put back by hand, since the failed job must not have done so, before the saved mesh is
        // compared.
        dat()->getModelType() = MeshModel;
        expectSameGeometry(saved(), edited, 1e-4F);
    }
}

TEST_F(Generation, AdmissionKeepsAReserveAndAMargin)
{
    // The first two rows close in on the limit from both sides: with 1000 MiB free, 904 are
    // granted and 905 are not. The small rows show that a request for all the free memory is
    // refused, and that nothing fits into none.
    const struct {
        std::uint64_t freeMiB;
        std::uint64_t requestMiB;
        bool admitted;
    } cases[] = {{1000, 904, true}, {1000, 905, false}, {3, 2, true}, {3, 3, false}, {0, 1, false}};
    for (const auto& [freeMiB, requestMiB, admitted] : cases) {
        // The figures are in MiB and shifted to bytes. They are set before the policy is created,
        // which happens anew for each row.
        setMemory(std::uint64_t{8} << 30U, freeMiB << 20U);
        EXPECT_EQ(createMemoryReqPolicy(kPointCloud, dat())->isEnough(requestMiB << 20U), admitted) << requestMiB;
    }
    // A group at its limit has no room left, which is not the same as figures that cannot be read.
    setMemory(std::uint64_t{8} << 30U, 512U << 10U);
    // Half a MiB is free here and a whole one is asked for.
    EXPECT_FALSE(createMemoryReqPolicy(kPointCloud, dat())->isEnough(1U << 20U));
    // With no figure for the free memory, even a request for 1 GiB is let through.
    VelmAlgorithm::MemoryGetMacOS::setStatistics(
        VelmAlgorithm::MemoryStatistics{std::uint64_t{8} << 30U, std::nullopt});
    EXPECT_TRUE(createMemoryReqPolicy(kPointCloud, dat())->isEnough(std::uint64_t{1} << 30U));
}

TEST_F(Generation, JobsRunOneAfterTheOther)
{
    addProject(sheet(10, 20));
    const QVariantMap job{{"controller", kCloud}, {"method", "apply"}, {"watertight", kOpenMode}};
    // Keeps the first job waiting once it has announced its data, so that the second is sure to
    // arrive while it runs.
    holdAcknowledgements(true);
    post("MeshGenerate", job);
    ASSERT_TRUE(waitFor("meshDataReady"));
    post("MeshGenerate", job);
    // Looks for a second start within 100 ms. A start that came later would slip past this line,
    // but would still mix the two stories compared at the end.
    EXPECT_FALSE(waitFor("postProcessStarted", 2, 100ms));
    holdAcknowledgements(false);
    waitUntilIdle();
    EXPECT_EQ(story(), kSuccessStory + kSuccessStory);
}

// Goes from the mildest request to the strongest. Cancel and a plain clear keep the mesh, undoing
// the global registration drops the scans alone, and a plain undo drops the mesh too.
TEST_F(Generation, UndoAndClearDropTheirData)
{
    setScans(Balls().scans(2));
    meshed(kRange);
    request(kRange, "cancel");
    request(kRange, "clear");
    EXPECT_FALSE(committed().faces.empty());
    request(kRange, "undo", {{"globalRegistration", true}});
    EXPECT_TRUE(dat()->getAllRangeData().empty());
    EXPECT_FALSE(committed().faces.empty());
    request(kRange, "undo");
    EXPECT_TRUE(committed().faces.empty());

    // The scans were not set again, so this job has to load them anew after undo emptied them.
    meshed(kRange);
    // With "all" the clear takes both the mesh and the scans, unlike the plain one above.
    request(kRange, "clear", {{"all", true}});
    EXPECT_TRUE(committed().faces.empty());
    EXPECT_TRUE(dat()->getAllRangeData().empty());
}

TEST_F(Generation, TheUsageReportAlwaysHasItsKeys)
{
    // One key goes in and seven come out, although nothing has been generated that could supply
    // the sizes.
    QVariantMap report{{"faceNum", 12}};
    create<MeshGenerateController>(ObjectName::meshGenerate)->infoCollecting(report);
    const QVariantMap sent = last("vqInfoCollectCmd");
    EXPECT_EQ(sent.keys(), QStringList({"cmd", "faceNum", "height", "length", "meshingType", "no", "width"}));
    EXPECT_EQ(sent["faceNum"], 12);
}

TEST_F(Generation, AskingForDefaultsDoesNotBlockTheThreadThatAcknowledges)
{
    addProject(sphere(5));
    holdAcknowledgements(true);
    post("MeshGenerate", {{"controller", kCloud}, {"method", "apply"}, {"watertight", kOpenMode}});
    ASSERT_TRUE(waitFor("meshDataReady"));
    // The job is waiting for an acknowledgement that is held back until after the join. If the
    // request waited for the job in turn, neither would end and the join would not return.
    std::thread([this] {
        MeshSlotLock::noteAcknowledgingThread();
        post("MeshGenerate", {{"controller", kCloud}, {"method", "getParameters"}, {"sync", true}});
    }).join();
    holdAcknowledgements(false);
    EXPECT_TRUE(waitFor("getParameters"));
}

// A job may hold the mesh for minutes; the defaults need only what it left of the projects.
TEST_F(Generation, DefaultsArePromptAndRightWhileAJobHoldsTheMesh)
{
    subscribe(ObjectName::irMeshGenerate);
    BaseTriMesh block = box({12, 16, 5});
    {
        // The block around this lock matters: the job below takes the same lock on another thread,
        // and waiting for it while still holding the lock here would hang the test.
        const MeshSlotLock lock;
        dat()->getAllTriMeshs() = {&block};
        dat()->getAllMarkers() = {{VelmAlgorithm::MarkerPtCloud()}};
    }
    // One promise reports that the job has the lock, the other tells it to let go.
    std::promise<void> held;
    std::promise<void> letGo;
    auto job = std::async(std::launch::async, [&] {
        const MeshSlotLock lock;
        held.set_value();
        // Bounded, so that an answer which does wait for the job arrives after ten seconds and
        // fails the check below instead of hanging.
        letGo.get_future().wait_for(10s);
    });
    held.get_future().wait();

    for (const bool acknowledging : {false, true}) {
        // Each round gets a thread of its own, away from the one that holds the lock, and is
        // waited for before the next begins.
        std::async(std::launch::async, [&] {
            if (acknowledging)
                MeshSlotLock::noteAcknowledgingThread();
            for (const char* controller : {kCloud, ControllerName::irMeshGenerate}) {
                SCOPED_TRACE(std::string(controller) + (acknowledging ? " on the acknowledging thread" : ""));
                clearMessages();
                post("MeshGenerate",
                     {{"controller", controller}, {"method", "getParameters"}, {"paramType", 0}, {"sync", true}});
                ASSERT_EQ(count("getParameters"), 1);
                // A timeout means that the job is still running, so the answer came while the mesh
                // was held.
                EXPECT_EQ(job.wait_for(0s), std::future_status::timeout) << "the answer waited for the job";
                const QVariantMap defaults = last("getParameters")["parameters"].toMap();
                EXPECT_EQ(defaults["fillMarkerHole"], true);
                if (controller != kCloud) {
                    EXPECT_EQ(defaults["removeSmallPart"], 2500 / 4) << "measured on the project meshes";
                }
            }
        }).get();
    }
    letGo.set_value();
}

TEST_F(Generation, OffersDefaultsUntilAChoiceIsSaved)
{
    const auto reply = [&](const char* controller, int paramType) {
        request(controller, "getParameters", {{"paramType", paramType}});
        return last("getParameters");
    };
    // A value from the general settings has to come through in the defaults, where it arrives as a
    // float.
    configure(general(), "smallHolePerimeter", 7.5);
    QVariantMap defaults = reply(kCloud, 0)["parameters"].toMap();
    EXPECT_EQ(defaults.size(), 11);
    EXPECT_EQ(defaults["smallHolePerimeter"], 7.5F);
    EXPECT_EQ(defaults["simplify"], 20.0);
    EXPECT_EQ(defaults["fillMarkerHole"], false);
    {
        // The first project has no markers and the second has one cloud: a single project with
        // markers is enough to turn the default on. The lock ends with the block, before the next
        // request.
        const MeshSlotLock lock;
        dat()->getAllMarkers() = {{}, {VelmAlgorithm::MarkerPtCloud()}};
    }
    EXPECT_EQ(reply(kCloud, 1)["parameters"].toMap()["fillMarkerHole"], true);
    EXPECT_EQ(last("getParameters")["lastChoice"].toMap()["hasLastChoice"], false);

    // Values such as 35 for "simplify" and 12.5 for the perimeter differ from the defaults seen
    // above, so defaults returned by mistake would not pass for the saved choice.
    QVariantMap choice{{"filter", 2},
                       {"smooth", 3},
                       {"simplify", 35},
                       {"simplification", true},
                       {"removeSmallPart", 4},
                       {"maxTrianglesLimit", true},
                       {"maxTriangles", 5000},
                       {"fillSmallHole", false},
                       {"smallHolePerimeter", 12.5},
                       {"spike", true},
                       {"fillMarkerHole", false},
                       {"isRecommend", false}};
    request(kCloud, "save", {{"lastChoice", choice}});
    choice["hasLastChoice"] = true;
    // Comparing the whole reply also shows that the defaults are left out once a choice is saved.
    EXPECT_EQ(reply(kCloud, 1),
              QVariantMap({{"method", "getParameters"}, {"code", 0}, {"paramType", 1}, {"lastChoice", choice}}));
    EXPECT_EQ(reply(kRange, 1)["lastChoice"].toMap()["hasLastChoice"], false) << "range scans keep their own";

    // Saving a choice that says "recommended" brings the defaults back.
    request(kCloud, "save", {{"lastChoice", QVariantMap{{"isRecommend", true}}}});
    EXPECT_TRUE(reply(kCloud, 1).contains("parameters"));
    // Sent without the helper, which would look for an answer; this type gets none.
    request(kCloud, "getParameters", {{"paramType", 2}});
    EXPECT_TRUE(messages().isEmpty());
}

using TwoWayController = PluginFixture;

// Both controllers listen on the same channel and follow the name in each message, so one object
// changes its data type from step to step. The names for general generation give 5 or 8 depending
// on the controller, and those for laser scans give 2 for both.
TEST_F(TwoWayController, TakesTheNameOfTheLastMessage)
{
    auto* q7 = subscribe<MeshQ7GenerateController>(ObjectName::q7MeshGenerate);
    auto* jb = subscribe<MeshQ7GenerateController>(ObjectName::jbQ7MeshGenerate);
    const struct {
        const char* name;
        int q7Type;
        int jbType;
    } steps[] = {{"$$MESHGEN", 5, 8}, {"$$meshGen", 2, 2}, {"$$LaserMeshGen", 2, 2}, {"$$genenalGen", 5, 8}};
    for (const auto& [name, q7Type, jbType] : steps) {
        // Cancel carries the name without starting a job.
        send("MeshGenerate", {{"controller", name}, {"method", "cancel"}});
        EXPECT_EQ(q7->getDataType(), q7Type) << name;
        EXPECT_EQ(jb->getDataType(), jbType) << name;
    }
}

TEST_F(TwoWayController, AJobKeepsTheModeItWasAcceptedWith)
{
    subscribe(ObjectName::q7MeshGenerate);
    {
        // While the lock is held the accepted job cannot do its work, so the second message
        // changes the controller's mode first. The job must still run in the mode of its own
        // message.
        const MeshSlotLock busy;
        post("MeshGenerate", {{"controller", "$$meshGen"}, {"method", "apply"}, {"watertight", kOpenMode}});
        post("MeshGenerate", {{"controller", "$$genenalGen"}, {"method", "cancel"}});
    }
    waitUntilIdle();
    // No scans were set, so the error tells which worker ran.
    EXPECT_EQ(lastError(), EC_NoRangeData) << "only the range worker misses range data";
}

} // namespace
} // namespace VelmTest
