// The infrared controllers, through the bus.

#include "Generate/Infrared/IrControllers.h"
#include "platform/data/Settings.h"
#include "platform/framework/StateFolder.h"
#include "platform/projects/GenerateDataProcess.h"
#include "tests/infrared/InfraredFixture.h"

#include <QDir>
#include <QSettings>
#include <gmock/gmock.h>

namespace VelmTest {
namespace {

using testing::ElementsAre;
using testing::IsSupersetOf;

class Requests : public InfraredFixture {
protected:
    using InfraredFixture::InfraredFixture;

    // Progress values in the order in which they were sent, repeats included.
    std::vector<int> progress() const
    {
        std::vector<int> values;
        for (const QVariantMap& notice : messages("meshing"))
            values.push_back(notice["progress"].toInt());
        return values;
    }

    // The answer holds both the values for the panel and, under "lastChoice", the ones stored
    // earlier; the key selects which to return.
    QVariantMap parameters(int paramType, const char* key = "parameters")
    {
        request(kInfrared, "getParameters", {{"paramType", paramType}});
        return last("getParameters")[key].toMap();
    }

    static void switchOnFastMode()
    {
        // The temporary writes the file when it is destroyed at the end of the statement, so the
        // next request finds the switch on. The test cannot switch it off again through this
        // helper.
        QSettings(CommonLib::StateFolder::resolve("fastlowquality.ini"), QSettings::IniFormat)
            .setValue("mesh/enablefastlowquality", true);
    }
};

TEST_F(Requests, OpenMeshGoesThroughWashingRunAndTexture)
{
    openBall(3, Photographed);
    manager->settings["washFramesType"] = 1;
    const BaseTriMesh mesh = meshed(kInfrared, {{"async", false}, {"hightQualityExtend", true}});
    expectBall(mesh);
    expectPainted(mesh);

    const std::vector<int> values = progress();
    // Stops the test before the next line would step past the end of a short list.
    ASSERT_GT(values.size(), 7U);
    EXPECT_THAT(std::vector(values.begin(), values.begin() + 7), ElementsAre(10, 10, 15, 20, 25, 27, 27));
    // The start is compared exactly, but here further values may lie in between. The two 80s need
    // two separate reports, and the sorting check below lets equal neighbours pass.
    EXPECT_THAT(values, IsSupersetOf({50, 65, 67, 69, 71, 77, 80, 80, 90, 99}));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    const auto archive = QString::fromStdString(VelmAlgorithm::gDAConfig.store_path());
    EXPECT_TRUE(archive.endsWith("/Quorta Tamsel/log/testbug") && QDir(archive).exists());
}

TEST_F(Requests, ClosedMeshOfOneProjectIsTexturedSilentlyAndFollowsTheDepth)
{
    openBall(1, Photographed);
    const BaseTriMesh fine = meshed(kInfrared, {{"watertight", kWatertightMode}, {"depth", 0}});
    expectClosed(fine);
    expectPainted(fine);
    EXPECT_THAT(progress(), IsSupersetOf({0, 80, 90, 99}));

    const BaseTriMesh coarse = meshed(kInfrared, {{"watertight", kWatertightMode}, {"depth", 2}});
    // The number of faces grows with the inverse square of the edge length, so the root of the
    // ratio compares edge lengths. Expected is 1.4 / 0.8 = 1.75, which means about three times as
    // many faces. The factor 1.0 avoids a whole-number division.
    EXPECT_NEAR(std::sqrt(1.0 * fine.faces.size() / coarse.faces.size()), 1.4 / 0.8, 0.15);
}

TEST_F(Requests, ClosedAndSemiClosedProgressMovesWithTheEnginesStages)
{
    openBall(1, Photographed);
    for (const int mode : {kWatertightMode, kSemiWatertightMode}) {
        SCOPED_TRACE(mode);
        meshed(kInfrared, {{"watertight", mode}});
        expectProgressMovesWithTheEnginesStages();
        const std::vector<int> values = progress();
        EXPECT_EQ(values.front(), 0) << "washing";
        // The last three reports must be exactly these, with nothing after 99.
        EXPECT_THAT(std::vector(values.end() - 3, values.end()), ElementsAre(80, 90, 99));
    }
}

TEST_F(Requests, WithoutProjectMeshesTheProjectsSayWhetherTheyAreTextured)
{
    // One project and several are both tried, with and without photographs. No mesh is there to
    // reveal a texture, so the answer has to come from the project.
    for (const int projects : {1, 2}) {
        openBall(projects, Plain, FramesOnly);
        expectBall(meshed(kInfrared));
        openBall(projects, Photographed, FramesOnly);
        expectPainted(meshed(kInfrared));
    }
}

TEST_F(Requests, AFailedTextureFailsOnlyAnOpenMesh)
{
    openBall(2, Photographed);
    // The projects were written with photographs, but reading them now fails. An open mesh then
    // counts as failed, whereas a closed one is delivered unpainted.
    manager->hasPhotographs = false;
    EXPECT_EQ(apply(kInfrared, {{"watertight", kOpenMode}}), kJobFailed);
    EXPECT_FALSE(meshed(kInfrared, {{"watertight", kWatertightMode}}).textureEnabled);
}

TEST_F(Requests, AProjectThatCannotPaintIsLeftOutOfTheTexture)
{
    openBall(3, Photographed);
    // The second project keeps its frames and its photographs but has no mesh. The job must
    // succeed with the paint of the others and announce its end once.
    dat()->getAllTriMeshs()[1] = nullptr;
    for (const int mode : {kOpenMode, kWatertightMode}) {
        SCOPED_TRACE(mode);
        const BaseTriMesh mesh = meshed(kInfrared, {{"watertight", mode}});
        EXPECT_EQ(count("finishMesh"), 1);
        EXPECT_EQ(lastError(), 0U);
        expectBall(mesh);
        EXPECT_TRUE(mesh.textureEnabled);
    }

    // When none can, the mesh is still the one that the viewer shows and a save writes.
    manager->hasPhotographs = false;
    EXPECT_EQ(apply(kInfrared, {{"watertight", kOpenMode}}), kJobFailed);
    EXPECT_EQ(lastError(), EC_PPEmptyData);
    // The failure shows in the missing finishMesh, although the mesh data has been sent and the
    // mesh committed.
    EXPECT_EQ(count("finishMesh"), 0);
    EXPECT_GT(count("meshDataReady"), 0);
    expectBall(committed());
    EXPECT_FALSE(committed().textureEnabled);
}

TEST_F(Requests, AFailedRequestLeavesTheEditedMeshToBeSaved)
{
    openBall(3);
    meshed(kInfrared);
    enlarge();
    // A copy taken after the edit, since the requests that follow work on the committed mesh.
    const BaseTriMesh edited = committed();
    for (const int mode : {kOpenMode, kWatertightMode}) {
        // Set again in each round because the failed job uses it up. One read is too few for three
        // projects, so the job fails midway.
        manager->readsLeft = 1;
        EXPECT_EQ(apply(kInfrared, {{"watertight", mode}}), kJobFailed);
        // The viewer must not receive a mesh that a later save would not write.
        EXPECT_EQ(count("meshDataReady"), 0);
        expectSameGeometry(saved(), edited, 1e-4F);
    }
}

TEST_F(Requests, ColouredMeshesWithoutPhotographsKeepTheirColours)
{
    openBall(2);
    for (BaseTriMesh* mesh : dat()->getAllTriMeshs()) {
        mesh->vColors.assign(mesh->vCoords.size(), Eigen::Vector3f::UnitX());
        mesh->vColorEnabled = true;
    }
    EXPECT_TRUE(meshed(kInfrared).has_colors());
    // Colours on the points do not replace photographs: a request for texture still fails.
    EXPECT_EQ(apply(kInfrared, {{"textureMap", true}}), kJobFailed);

    // With one mesh missing, no colours are promised any more, but the shape must still be right.
    dat()->getAllTriMeshs().back() = nullptr;
    expectBall(meshed(kInfrared));
}

TEST_F(Requests, ANewMeshIsRetexturedWithoutTheAlignmentOfTheOldOne)
{
    openBall(1, Photographed);
    // Stands for an alignment left over from an earlier mesh. The new mesh lies in the original
    // place, so if the matrix outlived the meshing, the texture would land in the wrong spot.
    dat()->getFinalAlignMatrix() = motion({1, 1, 0}, 70, {3, -1, 2});
    meshed(kInfrared, {{"watertight", kWatertightMode}});
    ASSERT_EQ(apply(kInfrared, {{"textureMap", true}}), kJobDone);
    expectPainted(committed());
}

TEST_F(Requests, AProjectWithoutFramesTakesPartWithItsMesh)
{
    openBall(2);
    // The project reports no frames but still has its mesh, which must fill in for them both in
    // normal and in fast mode.
    manager->withoutFrames = "scan01";
    expectBall(meshed(kInfrared, {{"watertight", kSemiWatertightMode}}));
    switchOnFastMode();
    addHostObject("GenerateDataProcess", std::make_shared<GenerateDataProcess>());
    expectBall(meshed(kInfrared), 0.3F);
}

TEST_F(Requests, MarkerHolesAreFilledOnRequest)
{
    openBall(1);
    // Project meshes are held in the coordinates of their project, so the hole and its marker are
    // built around the origin and then moved back.
    const RigidMatrix toProject = dat()->getAllMatrixs()[0].inverse();
    BaseTriMesh holed = moved(withHole(sphere(kRadius, 4), {0, 0, kRadius}, 2), toProject);
    // The list holds a bare pointer to this local mesh, so it must stay in scope for both
    // requests.
    dat()->getAllTriMeshs() = {&holed};
    const Eigen::Vector3d up = Eigen::Vector3d::UnitZ();
    // The marker sits at the centre of the hole. Its position is moved, but its direction is only
    // turned, since a shift would make no sense for a normal.
    dat()->getAllMarkers() = {{{toProject.apply(Eigen::Vector3d(kRadius * up)), toProject.rotate(up), 3.0}}};
    // Without the request the hole stays open as a single border, which also proves that it was
    // there to be filled.
    EXPECT_EQ(topologyOf(meshed(kInfrared)).borderLoops, 1);
    expectClosed(meshed(kInfrared, {{"isNeedFillMarkerHole", true}}));
}

TEST_F(Requests, FastModeTakesOneCoarseMeshFromTheHostOrFails)
{
    openBall(3);
    const std::size_t fullFaces = meshed(kInfrared).faces.size();
    switchOnFastMode();
    EXPECT_EQ(apply(kInfrared, {{"watertight", kOpenMode}}), kJobFailed) << "no service";
    // An object of the right name that lacks the method must lead to a failed job, just like no
    // object at all.
    addHostObject("GenerateDataProcess", std::make_shared<CommonLib::VelmQObject>());
    EXPECT_EQ(apply(kInfrared, {{"watertight", kOpenMode}}), kJobFailed) << "no such method";

    addHostObject("GenerateDataProcess", std::make_shared<GenerateDataProcess>());
    const BaseTriMesh coarse = meshed(kInfrared);
    expectBall(coarse, 0.3F);
    EXPECT_LT(coarse.faces.size(), fullFaces / 2);
    // The list needs 42 twice, so one report of it would not do.
    EXPECT_THAT(progress(), IsSupersetOf({16, 22, 28, 40, 42, 42, 65}));

    manager->readsLeft = 1;
    EXPECT_EQ(apply(kInfrared, {{"watertight", kOpenMode}}), kJobFailed) << "the service fails";

    openBall(1, Plain, FramesOnly);
    // Fast mode is still switched on, yet a single project without a mesh file has to meet the
    // normal tolerance, not the wider 0.3.
    expectBall(meshed(kInfrared));
}

TEST_F(Requests, DefaultsFollowTheCurrentScan)
{
    openBall(2);
    // Each case lists only the values it is about. The first two mark the limit: a point distance
    // of 0.5 still gives 40 with simplification on, and 0.5001 gives 20 with it off.
    const struct {
        QVariantMap scan;
        QVariantMap expected;
    } cases[] = {
        {{{"solutionMeshPointDis", 0.5}}, {{"simplify", 40.0}, {"simplification", true}, {"filter", 1}, {"smooth", 1}}},
        {{{"solutionMeshPointDis", 0.5001}}, {{"simplify", 20.0}, {"simplification", false}}},
        {{{"solutionMeshPointDis", 0.2}}, {{"filter", 3}, {"smooth", 1}}},
        {{{"SCAN_OPTION", 0x12}}, {{"filter", 2}, {"smooth", 3}}},
        {{{"scanType", 0}, {"SCAN_OPTION", 0x10}}, {{"filter", 1}, {"smooth", 1}}},
    };
    for (const auto& [scan, expected] : cases) {
        // Replaces the whole map, so no value of the previous case remains.
        manager->currentValues = scan;
        const QVariantMap defaults = parameters(0);
        for (const QString& key : expected.keys())
            EXPECT_EQ(defaults[key], expected[key]) << testing::PrintToString(scan) << key.toStdString();
    }
}

TEST_F(Requests, DefaultsFollowTheProjects)
{
    EXPECT_EQ(parameters(0)["removeSmallPart"], 25.0F) << "square millimetres, without any";
    EXPECT_EQ(parameters(0)["fillMarkerHole"], false);

    BaseTriMesh block = box({12, 16, 5});
    {
        // Held just while the two lists are exchanged, and released before the next request is
        // sent.
        const MeshSlotLock lock;
        dat()->getAllTriMeshs() = {nullptr, &block};
        // A single marker in any of the projects is enough to turn the default for filling on; the
        // first project has none, and its mesh is null as well.
        dat()->getAllMarkers() = {{}, {VelmAlgorithm::MarkerPtCloud()}};
    }
    EXPECT_EQ(parameters(0)["removeSmallPart"], 2500 / 4);
    EXPECT_EQ(parameters(0)["fillMarkerHole"], true);

    configure(infrared(), "last_simplify", 37.5);
    EXPECT_EQ(parameters(1, "lastChoice")["simplify"], 37.5F);
}

TEST_F(Requests, TheSdkTopicCarriesNoOrdinaryRequests)
{
    send("VelmSDKPluginTopic", {{"controller", kInfrared}, {"method", "render"}, {"cmd", "getMeshPtr"}});
    // The message also names a controller and a method, but the command must be the one thing
    // answered. A reply to "render" would add a second name to the list.
    EXPECT_THAT(names(), ElementsAre("setMeshPtr"));
}

class KMRequests : public Requests {
protected:
    // Subscribes the KM controller in place of the usual one; the tests go on sending to the same
    // address.
    KMRequests() : Requests(ObjectName::irKmMeshGenerate) {}

    int save(const char* mode, const QVariantMap& lastChoice = {})
    {
        QVariantMap data{{"saveMode", mode}, {"lastChoice", lastChoice}};
        return create<PostProcessController>(ObjectName::irKmMeshGenerate)->save(data);
    }
};

TEST_F(KMRequests, AChoiceIsStoredOnlyWhenItWasAppliedAndConfirmed)
{
    configure(infrared(), "last_filter", 2);
    EXPECT_EQ(save("other", {{"filter", 9}}), IrKMMeshGenerateController::kUnknownSaveMode);
    // Confirming when nothing was applied is no error, but it stores nothing.
    EXPECT_EQ(save("confirmed"), 0);
    EXPECT_EQ(save("applied", {{"filter", 3}}), 0);
    // The applied 3 is merely pending here, so the stored 2 is still reported.
    EXPECT_EQ(parameters(1, "lastChoice")["filter"], 2);

    save("confirmed", {{"filter", 9}});
    // What gets stored is the choice applied before, 3; the 9 that came with the confirmation is
    // ignored.
    EXPECT_EQ(parameters(1, "lastChoice")["filter"], 3);
    EXPECT_TRUE(parameters(1).isEmpty());

    // An applied recommendation replaces the pending choice without becoming the stored one: after
    // the confirmation the filter is still 3, and the parameters, empty before, are filled again.
    save("applied", {{"filter", 1}, {"isRecommend", true}});
    save("confirmed");
    EXPECT_EQ(parameters(1, "lastChoice")["filter"], 3);
    EXPECT_EQ(parameters(1)["removeSmallPart"], 1) << "the defaults are back";
}

TEST_F(KMRequests, ConfirmFitsTheView)
{
    request(kInfrared, "confirm");
    // Compares whole messages, so an additional message or an additional key would fail the test.
    EXPECT_THAT(messages(), ElementsAre(QVariantMap{{"cmd", "setConfig"},
                                                    {"target", "laserSendDataToClientController"},
                                                    {"type", "fitView"},
                                                    {"setDefaultView", false}}));
}

} // namespace
} // namespace VelmTest
