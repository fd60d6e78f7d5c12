#include "Core/ErrorCode.h"
#include "Exchange/SdkSubscriber.h"
#include "Generate/MeshingSteps.h"
#include "LaserScan/include/LaserMeshAlgo.h"
#include "platform/formats/MeshFile.h"
#include "platform/framework/ProgressManager.h"
#include "platform/reconstruction/OrvenixPost.h"
#include "tests/laser/LaserFixture.h"
#include "tests/support/SharedFrame.h"

#include <QScopeGuard>

#include <gmock/gmock.h>

#include <thread>

using namespace VelmAlgorithm;
using namespace VelmTest;
using Eigen::Vector3f;
using testing::ElementsAre;

namespace {

using Laser = LaserFixture;

const QVariantMap kClosed{{"watertight", 2}};

/// The values that the progress manager is given while this lives, without repetitions.
struct ProgressValues : std::vector<int> {
    ProgressValues()
    {
        ProgressCtrl::ProgressManager::getInstance()->setObserver([this](const auto& state) {
            if (empty() || back() != state.percent)
                push_back(state.percent);
        });
    }
    ~ProgressValues() { ProgressCtrl::ProgressManager::getInstance()->setObserver({}); }
};

struct AlgorithmPlatform : CommonLib::VelmQObject {
    QVariantMap received;

    int onSubscribeData(QString, QString, QString, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject>) override
    {
        received = data;
        return 0;
    }
};

/// The largest difference, 0..1, between the texture and the sample ball's paint at the centres that `scanned` has.
float worstBallColour(const BaseTriMesh& mesh, const BaseTriMesh& scanned, double radius)
{
    float worst = mesh.has_uvs() ? 0.0F : 1.0F;
    for (std::size_t face = 0; face < mesh.fTexIds.size(); ++face) {
        const Vector3f paint =
            VelmProjects::sampleBall(radius).color(centreOf(scanned, face).cast<double>()).cast<float>();
        worst = std::max(worst, (textureColorOf(mesh, face) - paint).cwiseAbs().maxCoeff());
    }
    return worst;
}

} // namespace

TEST_F(Laser, ProjectsBecomeOneMeshAndTheHostIsToldInOrder)
{
    openBall(8, 1);
    const QUuid shown = QUuid::createUuid();
    delivery["uuidList"] = QVariant::fromValue(std::vector{shown});
    const auto platform = std::make_shared<AlgorithmPlatform>();
    addHostObject("VxAlgPlatManager", platform);
    const ProgressValues progress;

    const BaseTriMesh mesh = meshed(kClosed);
    expectClosed(mesh);
    EXPECT_LT(sphereError(mesh, kRadius), 0.1);

    QStringList story = names();
    story.erase(std::unique(story.begin(), story.end()), story.end());
    EXPECT_THAT(story,
                ElementsAre("getMeshData", "SetModelsVisible", "setAllModelMarkerVisible", "postProcessStarted",
                            "meshing", "meshDataReady", "meshing", "finishMesh", "postProcessFinished", "meshResult"));
    EXPECT_EQ(messages("SetModelsVisible")[0]["names"], QStringList(shown.toString(QUuid::WithoutBraces)));
    EXPECT_EQ(platform->received["cmd"], "release");
    EXPECT_THAT(std::vector(progress.begin(), progress.begin() + 4), ElementsAre(12, 14, 16, 19));
    EXPECT_THAT(std::vector(progress.end() - 4, progress.end()), ElementsAre(60, 64, 68, 78));

    EXPECT_NEAR(area(meshed()) / area(mesh), 1, 0.02) << "overlapping projects must be one layer when open, too";
    EXPECT_LT(sphereError(meshed({{"watertight", 2}, {"intelliresolution", 1}}), kRadius), 0.3);
}

TEST_F(Laser, MarkerIsCutOutAndItsHoleFilledOnRequest)
{
    deliverOne(sphere(kRadius, 5));
    MarkerPtCloud marker{placement.inverse().apply(Eigen::Vector3d(0, 0, kRadius)),
                         placement.inverse().rotate(Eigen::Vector3d(0, 0, 1)), 3.0};
    const auto deliverMarker = [&] {
        delivery["markersList"] = QVariant::fromValue(std::vector<std::vector<MarkerPtCloud>>{{marker}});
    };
    deliverMarker();

    const BaseTriMesh open = meshed({{"isKR4", true}});
    EXPECT_EQ(topologyOf(open).borderLoops, 1);
    EXPECT_NEAR(area(sphere(kRadius, 5)) - area(open), 3.1416 * 3.63 * 3.63, 3);

    const BaseTriMesh filled = meshed({{"isKR4", true}, {"isNeedFillMarkerHole", true}});
    expectClosed(filled);
    EXPECT_LT(sphereError(filled, kRadius), 0.1);

    BaseTriMesh points;
    static_cast<Cloud&>(points) = spherePoints(kRadius, 12'000);
    const QVariant faces = std::exchange(delivery["meshList"], stored(points));
    EXPECT_EQ(topologyOf(meshed({{"isKR4", true}})).borderLoops, 1) << "also out of points without faces";
    delivery["meshList"] = faces;

    marker.markerFlag = MarkerPtCloud::kExcludedFlag;
    deliverMarker();
    expectClosed(meshed({{"isKR4", true}}));
}

TEST_F(Laser, DetailRegionReplacesTheNormalMeshAtItsOwnDistance)
{
    BaseTriMesh detail = sheet(8, 40);
    for (Vector3f& point : detail.vCoords)
        point.z() = 0.5F * std::exp(-point.squaredNorm());
    deliverOne(sheet(30, 30), 1.0);
    delivery.insert({{"hasSophy", true}, {"sophyMeshList", stored(detail)}});

    const BaseTriMesh mesh = meshed({{"isKR4", true}, {"filter", 0}, {"smooth", 0}});
    expectSound(mesh);
    EXPECT_EQ(topologyOf(mesh).pieces, 1);
    EXPECT_NEAR(area(mesh), 31 * 31, 40) << "the sheet, and half its point distance beyond its rim";
    EXPECT_NEAR(mesh.bounds().max.z(), 0.5, 0.06);
    const auto verticesNear = [&](const Vector3f& centre) {
        return std::count_if(mesh.vCoords.begin(), mesh.vCoords.end(),
                             [&](const auto& p) { return (p - centre).norm() < 3; });
    };
    EXPECT_GT(verticesNear({0, 0, 0}), 4 * verticesNear({10, 10, 0}));
    EXPECT_EQ(setting(LaserPostProcessConfigStrategy::getInst(), "hasSophyMesh"), 1);
}

TEST_F(Laser, DenseDetailDoesNotCrowdOutThinnedPoints)
{
    deliverOne(sheet(30, 60));
    delivery.insert({{"hasSophy", true}, {"sophyMeshList", stored(sheet(8, 64))}});
    for (const int thinning : {1, 2})
        EXPECT_NEAR(area(meshed({{"isKR4", true}, {"intelliresolution", thinning}})), 31 * 31, 130) << thinning;
}

TEST_F(Laser, HalfClosedMeshKeepsWhatOnlyTheDetailShows)
{
    BaseTriMesh detail = sheet(10, 40);
    for (Vector3f& point : detail.vCoords)
        point.z() = 2 * std::exp(-point.squaredNorm() / 4);
    deliverOne(sheet(20, 20), 1.0);
    delivery.insert({{"hasSophy", true}, {"sophyMeshList", stored(detail)}});
    EXPECT_NEAR(meshed({{"isKR4", true}, {"watertight", 1}, {"smooth", 0}}).bounds().max.z(), 2, 0.1);
}

TEST_F(Laser, ClosingContinuesTheSurfaceAcrossALargeMarker)
{
    constexpr float kBall = 20;
    deliverOne(sphere(kBall, 5), 0.18);
    const MarkerPtCloud marker{placement.inverse().apply(Eigen::Vector3d(0, 0, kBall)),
                               placement.inverse().rotate(Eigen::Vector3d(0, 0, 1)), 12.0};
    delivery["markersList"] = QVariant::fromValue(std::vector<std::vector<MarkerPtCloud>>{{marker}});
    EXPECT_LT(sphereError(meshed({{"watertight", 2}, {"vq_mem_smooth_level", 0}}), kBall), 0.6);
}

TEST_F(Laser, NewMeshIsTheModelAfterALoadedCloud)
{
    deliverOne(sphere(kRadius));
    dat()->getModelType() = PointCloudModel;
    meshed();
    edit("getMeshData");
    EXPECT_EQ(last("getMeshData")["dataType"], int{MeshModel});
}

TEST_F(Laser, EachKeySetActsOnlyForItsOwnHosts)
{
    deliverOne(withHole(sphere(kRadius, 4), {0, 0, kRadius}, 2));
    QVariantMap request{{"vq_mem_max_trianlges_value", 1000},
                        {"vq_mem_fill_small_hole_ischeck_un", true},
                        {"vq_mem_fill_small_hole_value", 30},
                        {"maxTrianglesNum", 2000}};
    BaseTriMesh mesh = meshed(request);
    EXPECT_NEAR(mesh.faces.size(), 990, 10);
    EXPECT_EQ(topologyOf(mesh).borderLoops, 0);

    request["isKR4"] = true;
    mesh = meshed(request);
    EXPECT_NEAR(mesh.faces.size(), 1980, 20);
    EXPECT_EQ(topologyOf(mesh).borderLoops, 1);
}

TEST_F(Laser, ParametersFollowTheRequestAndTheSettings)
{
    using Param = OrvenixPostParam;
    const QVariantMap detail{{"hasSophyMesh", true}, {"sophyPointDist", 0.2}};
    const auto with = [](QVariantMap request, const QVariantMap& more) { return request.insert(more), request; };
    const auto number = [](MeshingMode mode) { return static_cast<double>(mode); };
    const auto mode = [&](const Param& param) { return number(param._meshingType); };
    const struct {
        QVariantMap request;
        std::function<double(const Param&)> field;
        double expected;
    } cases[] = {
        {{}, &Param::_maxOutputFaces, 19'999'980},
        {{{"vq_mem_max_trianlges_value", 10'000}}, &Param::_maxOutputFaces, 10'000},
        {{{"vq_mem_max_trianlges_ischeck", false}}, &Param::_maxOutputFaces, 0},
        {{{"watertight", 1}}, mode, number(MeshingMode::Trimmed)},
        {detail, mode, number(MeshingMode::OpenWithDetail)},
        {with(detail, {{"prjsNum", 2}}), mode, number(MeshingMode::OpenOfSeveral)},
        {detail, &Param::_pointDist, 0.2},
        {with(detail, {{"vq_mem_marker_hole_filling_ischeck_un", false}}), &Param::_pointDist, 0.5},
        {{{"watertight", 2}, {"vq_mem_fill_small_hole_ischeck_un", true}}, &Param::_maxFillParam, 0},
        {{{"specBoxArea", 300}}, &Param::_minSmallPartArea, 3},
        {{{"specBoxArea", 300}, {"vq_mem_fileter_level", 0}}, &Param::_minSmallPartArea, 0},
        {{}, &Param::_spikeSensitivity, 0.7},
        {{{"isKR4", true}}, &Param::_spikeSensitivity, 0},
        {{{"isKR4", true}, {"watertight", 2}, {"depth", 2}}, &Param::_pointDist, 0.7},
        {{{"isKR4", true}, {"watertight", 1}, {"depth", 0}}, &Param::_pointDist, 0.5},
        {{{"isKR4", true}, {"isNeedSimplify", true}, {"simplify", 30}}, &Param::_simpRate, 0.7},
    };
    set("isUseTrackingMode", true);
    set("vq_algo_spikeSensitivity_useTracking", 0.7);
    for (const auto& [request, field, expected] : cases) {
        BaseTriMesh result;
        LaserMeshAlgo algo(&result);
        algo.setMeshAlgorithmParam(request, meshingModeOf(request.value("watertight").toInt()));
        EXPECT_NEAR(field(algo.getAlgoInner()->param), expected, 1e-6) << testing::PrintToString(request);
    }
    for (const auto& [distance, radius] : {std::pair{0.1, 7.0}, {1.4, 7.55}, {1.5, 7.2}, {4.0, 8.7}})
        EXPECT_NEAR(LaserMeshAlgo::getRemovalMarkerRadiusIncrement(distance, 5), radius, 1e-9);
}

TEST_F(Laser, MeshWithLineIndicesLosesItsNeedles)
{
    BaseTriMesh mesh = sheet(10, 20);
    mesh.vCoords[220] = mesh.vCoords[221] - Vector3f(0.01F, 0, 0);
    for (const std::size_t missing : {0, 1}) {
        mesh.get_property_by_name("lineIndex")->set(std::vector<int>(mesh.vCoords.size() - missing));
        deliverOne(mesh);
        EXPECT_EQ(meshed().vCoords.size(), mesh.vCoords.size() - 1 + missing);
    }
}

TEST_F(Laser, FailedDeliveryKeepsTheMesh)
{
    deliverOne(sphere(kRadius));
    const BaseTriMesh before = meshed();
    const QVariantMap good = delivery;
    const std::tuple<const char*, QVariant, int> faults[] = {
        {"rotList", QVariant(), -1},
        {"pathList", "a text", -1},
        {"tranList", QVariant::fromValue(std::vector<QVariantList>()), -1},
        {"meshList", QVariant::fromValue(Meshes(1)), 1},
        {"cmd", "somethingElse", 1},
    };
    controller->deliveryTimeLimit = std::chrono::milliseconds(20);
    for (const auto& [key, value, code] : faults) {
        SCOPED_TRACE(key);
        post("VelmProjectsManager", good); // Unasked, so it must not be taken for the answer.
        delivery = good;
        delivery[key] = value;
        EXPECT_EQ(apply(), code);
        EXPECT_THAT(names(), ElementsAre("getMeshData", "meshResult"));
        EXPECT_EQ(last("meshResult")["success"], false);
        expectSameGeometry(committed(), before);
    }
}

TEST_F(Laser, NoSurfaceIsAFailure)
{
    deliverOne(sheet(1, 1));
    EXPECT_EQ(apply(), 1);
    EXPECT_EQ(lastError(), EC_PPOK + 13U);

    BaseTriMesh broken = sphere(kRadius);
    broken.faces[7][0] = -5;
    deliverOne(broken);
    EXPECT_EQ(apply(), 1);
    EXPECT_EQ(count("finishMesh"), 0);
}

TEST_F(Laser, TheLogCountsTheProjectsLastDelivered)
{
    openBall(2, 1);
    meshed();
    delivery.clear(); // The host does not answer this time.
    controller->deliveryTimeLimit = std::chrono::milliseconds(20);
    const LogCapture log;
    EXPECT_NE(apply(), 0);
    EXPECT_TRUE(log.contains("apply vq: :before wait projects size:2"));
    EXPECT_TRUE(log.contains("apply vq: :after wait projects size:2"));
}

TEST_F(Laser, AFailedRunLeavesTheEditedMeshToBeSaved)
{
    deliverOne(sphere(kRadius));
    meshed();
    edit("apply", {{"optimization", "zoom"}, {"rate", 200}});
    edit("confirm");
    const BaseTriMesh edited = committed();
    const quint64 revision = dat()->meshRevision();

    BaseTriMesh broken = sphere(kRadius);
    broken.faces[7][0] = -5;
    for (const BaseTriMesh& failing : {sheet(1, 1), broken}) {
        deliverOne(failing);
        EXPECT_EQ(apply(), 1);
        EXPECT_EQ(count("meshDataReady"), 0);
        EXPECT_EQ(dat()->meshRevision(), revision);
    }
    edit("save", {{"folderPath", tempPath() + '/'}, {"fileName", "kept"}, {"format", "00001"}});
    BaseTriMesh saved;
    ASSERT_EQ(read_mesh_file(tempPath("kept.ply").toStdString(), saved), 0);
    expectSameGeometry(saved, edited, 1e-4F);
}

TEST_F(Laser, SecondApplyIsIgnoredAndReleaseWaitsForTheJob)
{
    deliverOne(sphere(kRadius));
    holdAcknowledgements(true);
    post("MeshGenerate", {{"controller", "$$LaserMeshGen"}, {"method", "apply"}});
    ASSERT_TRUE(waitFor("meshDataReady"));

    QVariantMap second;
    EXPECT_EQ(controller->apply(second), 1);
    std::thread releasing([&] { post("MeshGenerate", {{"cmd", "releaseMeshData"}}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    holdAcknowledgements(false);
    releasing.join();
    waitUntilIdle();

    EXPECT_EQ(count("meshResult"), 1);
    EXPECT_GT(last("finishMesh")["triangles"].toInt(), 0);
    EXPECT_TRUE(committed().vCoords.empty());
}

TEST_F(Laser, UndoIsTakenFromAnyAddresseeAndConfirmFitsTheView)
{
    send("MeshPost", {{"controller", "$$somebodyElse"}, {"method", "undo"}});
    send("MeshGenerate", {{"controller", "$$LaserMeshGen"}, {"method", "confirm"}});
    EXPECT_THAT(names(), ElementsAre("setAllModelMarkerVisible", "setConfig"));
    EXPECT_EQ(last("setConfig")["type"], "fitView");
}

TEST_F(Laser, PhotographsPaintOneProjectOrSeveral)
{
    for (const int framesPerProject : {8, 2}) {
        openBall(8, framesPerProject, true);
        const BaseTriMesh mesh = meshed(kClosed);
        EXPECT_LT(worstBallColour(mesh, mesh, kRadius), 0.06F) << framesPerProject;
        EXPECT_FALSE(mesh.vColorEnabled);
    }
}

TEST_F(Laser, PhotographsOfScansExportedIntoOneFrameAreLeftOut)
{
    VelmProjects::Solution solution = openBall(8, 2, true);
    intoOneFrame(solution, {0, 0, -60});
    open(solution);
    const LogCapture log(1);
    const BaseTriMesh mesh = meshed(kClosed);
    EXPECT_GT(mesh.faces.size(), 1000U);
    EXPECT_FALSE(mesh.textureEnabled);
    EXPECT_TRUE(log.contains("the photographs of frames 0, 1 of project ") && log.contains(" are left out"));
}

TEST_F(Laser, TextureOnlyPaintsAnAlignedMeshWhereItWasScanned)
{
    VelmProjects::Solution solution = openBall(8, 2, true);
    const BaseTriMesh scanned = meshed(kClosed);
    edit("apply", {{"optimization", "planeAlign"},
                   {"action", "intersectPlane"},
                   {"planeCenter", QVariantList{0, 0, 0}},
                   {"planeNormal", QVariantList{1, 0, 0}},
                   {"planeRightNormal", QVariantList{0, 1, 0}}});
    edit("apply", {{"optimization", "planeAlign"}, {"action", "alignPlane"}});
    edit("confirm");
    committed().disable_texture();
    const BaseTriMesh aligned = committed();
    ASSERT_NE(aligned.vCoords, scanned.vCoords);

    const ProgressValues progress;
    const BaseTriMesh mesh = meshed({{"textureMap", true}, {"hightQualityExtend", true}});
    expectSameGeometry(mesh, aligned);
    EXPECT_LT(worstBallColour(mesh, scanned, kRadius), 0.06F);
    EXPECT_THAT(progress, testing::IsSupersetOf({12, 31, 58, 78}));

    solution.camera.reset();
    open(solution);
    EXPECT_EQ(apply({{"textureMap", true}}), 1);
    expectSameGeometry(committed(), aligned);
    EXPECT_EQ(apply(kClosed), 0) << "a full run does without its texture";
    EXPECT_FALSE(committed().textureEnabled);
}

TEST_F(Laser, ResultIsEditedAndSavedApartFromTheGeneralDataObject)
{
    deliverOne(sphere(kRadius));
    meshed();
    edit("apply", {{"optimization", "zoom"}, {"rate", 200}});
    edit("confirm");
    edit("save", {{"folderPath", tempPath() + '/'}, {"fileName", "ball"}, {"format", "001"}});

    BaseTriMesh saved;
    ASSERT_EQ(read_mesh_file(tempPath("ball.stl").toStdString(), saved), 0);
    EXPECT_LT(sphereError(saved, 2 * kRadius), 0.2);
    EXPECT_TRUE(create<PostProcessDat>(ObjectName::dat)->getMesh(CommittedSlot)->vCoords.empty());
}

TEST_F(Laser, SdkMeshesAndSavesWithoutShowing)
{
    qputenv(kSdkRoleIdVariable, "{role}");
    const auto unset = qScopeGuard([] { qunsetenv(kSdkRoleIdVariable); });
    openBall(8, 1);
    send("VelmSDKPluginTopic", {{"cmd", "apply"},
                                {"role", "sdk"},
                                {"roleid", "{role}"},
                                {"scanType", "handhold"},
                                {"_SB", "LaserBranch"},
                                {"controller", "$$LaserMeshGen"},
                                {"watertight", true}});
    EXPECT_EQ(last("meshResult")["code"], 0);
    EXPECT_EQ(count("meshDataReady"), 0);
    expectClosed(committed());

    send("VelmSDKPluginTopic",
         {{"cmd", "save"}, {"folderPath", tempPath() + "/"}, {"fileName", "ball"}, {"format", QStringList{"stl"}}});
    EXPECT_EQ(count("saveMeshFinished"), 1);
    EXPECT_EQ(last("saveMeshFinished")["saveFiles"].toStringList().size(), 1);
}
