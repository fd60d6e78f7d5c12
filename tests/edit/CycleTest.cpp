/*
 * Drives the post controller through its request cycles: loading, editing, confirming, cancelling,
 * deleting faces, saving, querying and handing over to a texture mapper. An edit leaves its result
 * in the preview slot, and a confirm makes that preview the committed mesh. Most tests put a mesh
 * in place, send requests, and then read the messages, the mesh slots or the files written. The
 * suites are names for one fixture, or a class derived from it, and so share its helpers.
 */
#include "tests/edit/EditFixture.h"

#include "Core/AscPointCloud.h"
#include "Core/ConfigStrategies.h"
#include "Core/ErrorCode.h"
#include "Core/FrameMarker.h"
#include "Files/Reader.h"
#include "platform/data/RangeData.h"
#include "platform/formats/OutputFile.h"
#include "platform/framework/StateFolder.h"
#include "platform/framework/VelmErrorCodeTool.h"
#include "platform/projects/VelmProjectsManager.h"

#include <QDir>

#include <cerrno>

using namespace VelmAlgorithm;

namespace VelmTest {
namespace {

using Cycle = EditFixture;

TEST_F(Cycle, ApplyShowsAPreviewAndConfirmCommitsIt)
{
    load(brick);
    const QVariant meshId = last("finishMesh")["meshId"];

    request("apply", {{"optimization", "zoom"}, {"rate", 200}});
    // The whole list is compared, so a step that is missing, repeated or out of order fails too.
    EXPECT_EQ(valuesOf("setProgressValue", "value"), (QVariantList{0.1F, 0.2F, 0.8F, 0.9F, 0.99F}));
    EXPECT_GT(count("meshDataReady"), 0);
    // The brick has 2 * 2 squares on each of 6 sides, so 6 * 4 * 2 = 48 triangles, and 3 * 3 * 3 -
    // 1 = 26 vertices. The rate is in percent: 200 turns 2, 4, 6 into 4, 8, 12. Keys with an empty
    // value must still be present, as the map is compared whole.
    EXPECT_EQ(messages().last(), (QVariantMap{{"method", "finishMesh"},
                                              {"render", true},
                                              {"vertexs", 26},
                                              {"triangles", 48},
                                              {"modelLength", 4},
                                              {"modelWidth", 8},
                                              {"modelHeight", 12},
                                              {"isWatertight", true},
                                              {"hasTexture", false},
                                              {"hasColorData", false},
                                              {"meshId", meshId},
                                              {"imageWidth", {}},
                                              {"imageHeight", {}},
                                              {"scaleTexture", {}},
                                              {"resolutionRatio", {}}}));
    // The edit has written the preview only.
    expectSameGeometry(committed(), brick);

    request("confirm");
    EXPECT_EQ(names(), QStringList{"finishMesh"});
    EXPECT_EQ(last("finishMesh")["render"], false);
    // Doubling each side multiplies the volume of 48 by 8.
    EXPECT_NEAR(volume(committed()), 8 * 48, 1e-3);

    // Edits and commits in one request, with one closing message. Halving gives back the first
    // brick only if the edit starts from the doubled mesh committed above.
    request("confirm", {{"applyAndConfirm", true}, {"optimization", "zoom"}, {"rate", 50}});
    EXPECT_EQ(count("finishMesh"), 1);
    expectSameGeometry(committed(), brick);
}

TEST_F(Cycle, ConfirmNeverCommitsAStalePreview)
{
    // Each entry is something that can happen between an edit and its confirm, and after which the
    // preview no longer belongs to the committed mesh.
    const std::pair<const char*, std::function<void()>> interruptions[] = {
        {"load", [&] { load(sphere(1, 1)); }},
        {"meshing", [&] { commit(sphere(1, 1)); }},
        {"cancel", [&] { request("cancel"); }},
        {"failed apply", [&] { EXPECT_EQ(edit("mirror"), 1); }},
        {"deletion",
         [&] {
             select("PostProcess.Faces", {1, 0});
             request("applyEdit", {{"action", "faceDataReady"}, {"lastFaceIndex", -1}, {"finish", true}});
         }},
    };
    for (const auto& [name, interrupt] : interruptions) {
        SCOPED_TRACE(name);
        // Every round starts again from the brick and a doubled preview, as the interruption
        // before may have replaced both.
        commit(brick);
        edit("zoom", {{"rate", 200}});
        interrupt();
        // A copy, taken after the interruption because some of them change the committed mesh
        // themselves. The confirm may not change it further.
        const BaseTriMesh before = committed();
        request("confirm");
        expectSameGeometry(committed(), before);
        EXPECT_EQ(last("finishMesh")["triangles"].toULongLong(), before.faces.size());
    }
}

TEST_F(Cycle, AnUnknownEditEndsTheProgress)
{
    commit(brick);
    EXPECT_EQ(edit("unknown"), 1);
    EXPECT_EQ(notices(), QStringList{"hideProgress"});
}

TEST_F(Cycle, AnEditThatOverflowsTheCoordinatesFailsAndCannotBeConfirmed)
{
    const BaseTriMesh vast = box({1e35F, 1, 1});
    commit(vast);
    // 1e9 percent is a factor of 1e7, which takes 1e35 to 1e42, beyond the 3.4e38 that a float can
    // hold.
    EXPECT_EQ(edit("zoom", {{"rate", 1e9}}), 1);
    request("confirm");
    expectSameGeometry(committed(), vast);
}

TEST_F(Cycle, TheEditAndTheSaveTakeAZoomAlike)
{
    commit(brick);
    // Stands where the save would write, so that a refused save can be seen to leave an older file
    // untouched.
    const QString earlier = fileWith(brick, "out.ply");
    // Below a whole percent, not a number, or more than the coordinates hold: 4294967396 is 100 more than an unsigned
    // int holds.
    const QVariantList refused{0.4,         -0.9,       1e-300,       0,    true,  "50",
                               "no number", QVariant(), std::nan(""), 1e12, 1e300, 4294967396.0};
    for (const QVariant& zoom : refused) {
        SCOPED_TRACE(zoom.toString().toStdString() + " of " + (zoom.isValid() ? zoom.typeName() : "no type"));
        EXPECT_EQ(edit("zoom", {{"rate", zoom}}), 1);
        EXPECT_EQ(count("finishMesh"), 0);
        request("confirm");
        expectSameGeometry(committed(), brick);

        // The same value goes through the save, which has its own way in; its outcome is read from
        // the closing message.
        request("save", saveKeys("00001", {{"zoom", zoom}}));
        EXPECT_EQ(last("saveMeshFinished")["code"], 1);
        expectSameGeometry(meshIn(earlier), brick);
    }

    // Fractions of a percent are dropped: 99.5 counts as 99 and 50.9 as 50. With -100 the mesh is
    // turned over but its size stays, hence the factor 1.
    const std::pair<QVariant, float> taken[] = {{99.5, 0.99F}, {50.9, 0.5F}, {200, 2}, {-100, 1}};
    for (const auto& [zoom, factor] : taken) {
        SCOPED_TRACE(zoom.toString().toStdString());
        // Has to stop the test on failure, or the preview read below would not be that of this
        // zoom.
        ASSERT_EQ(edit("zoom", {{"rate", zoom}}), 0);
        request("save", saveKeys("00001", {{"zoom", zoom}}));
        for (const BaseTriMesh& scaled : {preview(), meshIn(earlier)})
            EXPECT_LT((scaled.bounds().size() - factor * brick.bounds().size()).norm(), 1e-4);
    }
}

TEST_F(Cycle, ANegativeZoomFacesOutward)
{
    commit(brick);
    // A factor of -1 mirrors the mesh through the origin, which reverses the winding of every
    // face. The faces have to be turned back for the mesh to stay closed with a positive volume.
    ASSERT_EQ(edit("zoom", {{"rate", -100}}), 0);
    expectClosed(preview());
    EXPECT_NEAR(volume(preview()), volume(brick), 1e-3);
    EXPECT_EQ(preview().bounds().min, -brick.bounds().max);

    // Doubled as well as mirrored, so the volume is 8 times that of the brick and still positive.
    request("save", saveKeys("001", {{"zoom", -200}}));
    const BaseTriMesh saved = meshIn(tempPath("out.stl"));
    EXPECT_NEAR(volume(saved), 8 * volume(brick), 1e-2);
}

TEST_F(Cycle, AStepWithoutAMeshFailsAndOneWithoutAPreviewStartsFromTheCommittedMesh)
{
    const QVariantMap steps[] = {
        {{"optimization", "manualFillHole"}, {"action", "fillHoles"}},
        {{"optimization", "manualFillHole"}, {"action", "refillHoles"}},
        {{"optimization", "manualFillHole"}, {"action", "Start"}},
        {{"optimization", "manualFillHole"}, {"action", "start"}},
        {{"optimization", "autoFillHole"}, {"perimeter", 100}},
        {{"optimization", "simplify"}, {"simplify", 50}},
    };
    // Each step runs twice: first with nothing committed, where it must fail without showing a
    // mesh, then after a fresh load, where there is no preview and the committed mesh has to
    // serve.
    for (const QVariantMap& step : steps) {
        SCOPED_TRACE((step["optimization"].toString() + ' ' + step["action"].toString()).toStdString());
        load(brick);
        request("clear", {{"all", true}});
        EXPECT_EQ(codeOf("apply", step), 1);
        EXPECT_EQ(count("finishMesh"), 0);

        load(brick);
        EXPECT_EQ(codeOf("apply", step), 0);
        EXPECT_GT(last("finishMesh")["triangles"].toInt(), 0);
    }
}

TEST_F(Cycle, AFurtherStepNeverGoesOnWithAnotherMeshsPreview)
{
    commit(brick);
    // The brick is closed, so there is nothing to fill and the confirm must give it back
    // unchanged.
    edit("manualFillHole", {{"action", "fillHoles"}});
    request("confirm");
    expectSameGeometry(committed(), brick);

    placePlane({0, 0, 0}, {0, 0, 1});
    // Replaces the mesh after the plane was laid through the brick. The next step must cut this
    // box and not go on with the brick's preview.
    commit(box({10, 10, 10}));
    planeStep("applyEdit");
    request("confirm");
    // The plane through the origin halves the box of 10 * 10 * 10 = 1000.
    EXPECT_NEAR(volume(committed()), 500, 1e-3);
}

TEST_F(Cycle, CancelShowsTheCommittedMeshExceptAfterFillingByHand)
{
    // With nothing committed, a cancel still answers, with a mesh of no size.
    request("cancel");
    EXPECT_EQ(last("finishMesh")["modelLength"], 0);

    commit(brick);
    edit("zoom", {{"rate", 200}});
    request("cancel");
    EXPECT_GT(count("meshDataReady"), 0);
    EXPECT_EQ(count("setProgressValue"), 0);
    // The height of the brick, where the dropped preview had 12.
    EXPECT_EQ(last("finishMesh")["modelHeight"], 6);
    EXPECT_EQ(last("finishMesh")["cancel"], true);
    EXPECT_FALSE(last("finishMesh").contains("meshId"));

    // After filling by hand the closing message comes alone, without chunks of the mesh.
    request("cancel", {{"optimization", "manualFillHole"}});
    EXPECT_EQ(names(), QStringList{"finishMesh"});
}

TEST_F(Cycle, AnUnknownEditIsRefusedAndHiddenProgressLasts)
{
    commit(brick);
    // Names of edits are matched with their case. The progress gets no further than its first
    // value.
    EXPECT_EQ(edit("Zoom"), 1);
    EXPECT_EQ(valuesOf("setProgressValue", "value"), QVariantList{0.1F});

    // The wish to hide progress outlives its request: the load after it does not repeat the key
    // and is silent all the same.
    EXPECT_EQ(edit("zoom", {{"rate", 100}, {"hideProgress", true}}), 0);
    load(brick);
    EXPECT_EQ(count("setProgressValue"), 0);
}

TEST_F(Cycle, WhileAnEditRunsAnotherIsRefusedAndOtherRequestsWait)
{
    commit(brick);
    // Keeps the edit from finishing, since its chunks of mesh go unanswered. Waiting for the first
    // chunk makes sure that the edit is under way before anything else is tried.
    holdAcknowledgements(true);
    post("MeshPost", requestFor("apply", {{"optimization", "zoom"}, {"rate", 200}}));
    ASSERT_TRUE(waitFor("meshDataReady"));

    QVariantMap second = requestFor("apply", {{"optimization", "zoom"}, {"rate", 50}});
    // Called directly rather than posted, as a posted request would wait its turn instead of being
    // refused.
    EXPECT_EQ(controller->apply(second), 1);
    post("MeshPost", requestFor("confirm", {}));
    // The confirm may not overtake the edit, so no closing message comes while the
    // acknowledgements are held.
    EXPECT_FALSE(waitFor("finishMesh", 1, std::chrono::milliseconds(50)));

    holdAcknowledgements(false);
    waitUntilIdle();
    // The edit reports first, with `render` true, then the waiting confirm. The volume shows that
    // the refused zoom of 50 left no trace.
    EXPECT_EQ(valuesOf("finishMesh", "render"), (QVariantList{true, false}));
    EXPECT_NEAR(volume(committed()), 8 * 48, 1e-3);
}

TEST_F(Cycle, ChooseModeSelectsTheLaserDataObject)
{
    commit(brick);
    // The mode now asks for the laser data object, which is not registered yet, so every request
    // fails although the usual object holds a brick.
    configure(ConfigStrategy::instance(), "ChooseMode", 1);
    for (const char* method : {"apply", "confirm", "cancel", "clear", "load", "save", "getMeshData", "updateModelRt"})
        EXPECT_EQ(codeOf(method), 1) << method << " without a data object";

    registerPostProcessObject(ObjectName::laserDat, std::make_unique<PostProcessDat>());
    // Confirms on the new, empty object: 0 triangles, not the 48 of the brick.
    request("confirm");
    EXPECT_EQ(last("finishMesh")["triangles"], 0);
}

TEST_F(Cycle, OnlyClearingAllEmptiesTheDataObject)
{
    commit(brick);
    request("clear");
    expectSameGeometry(committed(), brick);
    request("clear", {{"all", true}});
    EXPECT_TRUE(committed().faces.empty());
}

using Load = EditFixture;

TEST_F(Load, EveryFormatGivesANewMesh)
{
    // The id before the first load; each load must raise it by exactly one.
    qulonglong meshId = dat()->getId(false);
    for (const char* name : {"a.stl", "a.STL", "a.ply", "a.obj"}) {
        SCOPED_TRACE(name);
        request("load", {{"filePath", fileWith(withTexture(brick), name)}});
        const QVariantMap notice = last("finishMesh");
        EXPECT_EQ(notice["loadMesh"], true);
        // STL repeats the corners for each triangle, so 26 vertices also means that equal corners
        // were merged.
        EXPECT_EQ(notice["vertexs"], 26);
        EXPECT_EQ(notice["meshId"], ++meshId);
        EXPECT_NEAR(volume(committed()), 48, 1e-4);
    }
    EXPECT_EQ(notices(), (QStringList{"readModelBegin", "readModelEnd", "finishMesh"}));
    EXPECT_EQ(last("finishMesh")["imageWidth"], 64);
    EXPECT_TRUE(dat()->isLoadModel());

    // Takes away the image of the textured OBJ. The file must still load, only without colour.
    QFile::remove(tempPath("a.png"));
    request("load", {{"filePath", tempPath("a.obj")}});
    EXPECT_EQ(last("finishMesh")["hasColorData"], false);
}

TEST_F(Load, FacesWoundTheWrongWayAreTurnedAndNothingSplitsOff)
{
    BaseTriMesh twisted = sphere(10, 2);
    // Swapping two corners reverses a face, so these few disagree with their neighbours along the
    // shared edges.
    for (const int face : {3, 40, 41, 100})
        std::swap(twisted.faces[face][1], twisted.faces[face][2]);
    load(twisted);
    EXPECT_EQ(last("finishMesh")["isWatertight"], true);
    expectClosed(committed());
    // Cutting the mesh open along those edges would have added vertices.
    EXPECT_EQ(committed().vCoords.size(), twisted.vCoords.size());
}

TEST_F(Load, ClosedPiecesWoundInsideOutThroughoutAreTurnedAndSaidSo)
{
    // A ball wound inward, and within it the wall of a cavity wound as a solid's: no edge disagrees.
    BaseTriMesh inward = sphere(10, 3);
    for (BaseTriFace& face : inward.faces)
        std::swap(face[1], face[2]);
    const LogCapture log(1);
    load(joined(inward, sphere(5, 3)));
    // The cavity has half the radius of the ball and so 1/8 of its volume, which leaves 7/8. That
    // holds only if the ball faces outward and the wall of the cavity inward.
    EXPECT_NEAR(volume(committed()), volume(sphere(10, 3)) * 7 / 8, 0.1);
    EXPECT_TRUE(log.contains("Turned 2 closed pieces")) << log.lines().join("\n").toStdString();
}

TEST_F(Load, AFailedLoadKeepsTheMeshAndItsSettingsAndSaysWhy)
{
    // The first file holds a valid mesh and fails for its ending alone: `.stl` and `.STL` are
    // taken, a mixture is not. `hidesProgress` is compared with a count of messages, so true means
    // exactly one.
    const struct {
        QString path;
        unsigned error;
        bool hidesProgress;
    } files[] = {
        {fileWith(sphere(1, 1), "mixed.Stl"), EC_InvalidParameter, false},
        {tempPath("missing.obj"), EC_PPRunningError, false},
        {fileWithText("cut.ply", "ply\nformat ascii 1.0\nelement vertex 3\n"), EC_PPIllegalInput, false},
        {tempPath("missing.p3"), 0x1400002E, true},
        {fileWithText("words.asc", "no numbers\n"), 0x1400002F, true},
    };
    commit(brick);
    dat()->setProperty("brightness", 20.0);
    for (const auto& file : files) {
        SCOPED_TRACE(file.path.toStdString());
        // Otherwise an error left by the previous file could pass for the one expected here.
        VelmErrorCodeTool::getInstance()->clearLastError();
        EXPECT_EQ(codeOf("load", {{"filePath", file.path}}), 1);
        EXPECT_EQ(count("finishMesh") + count("finishPointCloud"), 0);
        EXPECT_EQ(count("hideProgress"), file.hidesProgress);
        EXPECT_EQ(lastError(), file.error);
        expectSameGeometry(committed(), brick);
        EXPECT_TRUE(dat()->hasProperty("brightness"));
    }
}

TEST_F(Load, ObjKeepsItsVertexColoursUnlessItNamesATextureThatIsMissing)
{
    // Each vertex line holds a position and then a colour; the second vertex is pure green.
    const QByteArray square = "v 0 0 0 1 0 0\nv 2 0 0 0 1 0\nv 2 2 0 0 0 1\nv 0 2 0 1 1 1\n";
    const QByteArray library = "newmtl a\nKd 1 1 1\nmap_Kd missing.png\n";
    fileWithText("a.mtl", library);
    const struct {
        const char* name;
        QByteArray text;
        bool coloured;
    } files[] = {
        {"plain.obj", square + "f 1 2 3 4\n", true},
        {"mapped.obj", "mtllib a.mtl\n" + square + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n", false},
        {"named.obj", "mtllib a.mtl\nusemtl a\n" + square + "f 1 2 3 4\n", false},
    };
    // The library names an image that is never written. Naming a texture takes either coordinates
    // on the faces, as in the second file, or a material in use, as in the third; each alone is
    // enough to drop the vertex colours.
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        request("load", {{"filePath", fileWithText(file.name, file.text)}});
        EXPECT_EQ(last("finishMesh")["hasColorData"], file.coloured);
        EXPECT_EQ(last("finishMesh")["hasTexture"], false);
        // Stops before the colours are indexed if there are fewer than expected.
        ASSERT_EQ(committed().vColors.size(), file.coloured ? 4U : 0U);
        if (file.coloured) {
            EXPECT_EQ(committed().vColors[1], Eigen::Vector3f(0, 1, 0));
        }
    }
}

TEST_F(Load, ObjColoursAreTakenToTheNearestByte)
{
    const QByteArray rest = "v 2 0 0 0 0 0\nv 2 2 0 0 0 0\nv 0 2 0 0 0 0\nf 1 2 3 4\n";
    // Colours may run to 1 or to 255, and both lines come to the same bytes: 0.48627 * 255 =
    // 123.999 and 123.6 both go to 124, 127.5 goes to 128, and 254.97 and 254.5 go to 255. Cutting
    // off the fraction would give 123, 127 and 254.
    for (const char* first : {"v 0 0 0 0.48627 0.5 0.9999\n", "v 0 0 0 123.6 127.5 254.5\n"}) {
        SCOPED_TRACE(first);
        request("load", {{"filePath", fileWithText("in.obj", first + rest)}});
        request("save", saveKeys("00001"));
        const BaseTriMesh saved = meshIn(tempPath("out.ply"));
        ASSERT_TRUE(saved.has_colors());
        // Looked up by position, so the test does not depend on the order in which vertices are
        // saved.
        const auto corner = std::find(saved.vCoords.begin(), saved.vCoords.end(), Eigen::Vector3f::Zero());
        ASSERT_NE(corner, saved.vCoords.end());
        const Eigen::Vector3f color = saved.vColors[static_cast<size_t>(corner - saved.vCoords.begin())];
        EXPECT_EQ((255 * color).array().round().cast<int>().matrix(), Eigen::Vector3i(124, 128, 255));
    }
}

TEST_F(Load, PointsAndMarkersReplaceTheModel)
{
    commit(brick);
    request("load", {{"filePath", fileWithText("a.Asc", "0 0 0 1 0 0 0 0 1\n1 0 0 0 1 0 0 0 1\n")}});
    EXPECT_GT(count("pointCloudDataReady"), 0);
    EXPECT_EQ(last("finishPointCloud")["vertexs"], 2);
    EXPECT_EQ(last("finishPointCloud")["hasTexture"], true);
    EXPECT_EQ(dat()->getModelType(), PointCloudModel);
    EXPECT_TRUE(committed().faces.empty());

    // Markers are reported by the same closing message as points, and loading them empties the
    // cloud loaded before.
    request("load", {{"filePath", fileWithText("a.P3", "1 2 3 0 0 1 3\n")}});
    EXPECT_GT(count("frameMarkerDataReady"), 0);
    EXPECT_EQ(last("finishPointCloud")["markersCount"], 1);
    EXPECT_TRUE(dat()->getFrameMarker()->loadP3());
    EXPECT_TRUE(dat()->getAscPointCloud()->vCoords.empty());
}

class Deletion : public EditFixture {
public:
    // The selection is one run of ints cut into portions: first how many faces follow, then their
    // numbers, so {1, 0} is the single face 0. `position` is the index in that run of the last int
    // already sent, or -1 at the start.
    void portion(const std::vector<int>& numbers, int position, bool finish)
    {
        select("PostProcess.Faces", numbers);
        request("applyEdit", {{"action", "faceDataReady"}, {"lastFaceIndex", position}, {"finish", finish}});
    }
};

TEST_F(Deletion, PortionsAddUpAndTheRestKeepsItsTexture)
{
    const BaseTriMesh mesh = withColors(withTexture(sheet(10, 2)));
    commit(mesh);
    // Announces five numbers and brings two, 7 and -3. The last int has index 2, which the next
    // portion gives as its position.
    portion({5, 7, -3}, -1, false);
    EXPECT_EQ(names(), (QStringList{"meshing", "meshing", "faceDataReadFinished"}));
    // Completes the five. Numbers that are no face of the mesh, -3 and 1 << 30, are passed over,
    // and the repeated 6 counts once, so of 8 faces only 6 and 7 go.
    portion({1 << 30, 6, 6}, 2, true);
    EXPECT_EQ(valuesOf("meshing", "progress"), (QVariantList{30, 55, 63, 90, 98}));
    EXPECT_EQ(last("finishMesh")["triangles"], 6);

    expectSound(committed());
    // The sheet had 3 * 3 = 9 vertices; the corner that no remaining face uses goes as well.
    EXPECT_EQ(committed().vCoords.size(), 8U);
    EXPECT_TRUE(committed().has_colors());
    // The remaining faces keep their order, so face by face they can be compared with the first
    // six of the original.
    for (size_t face = 0; face < 6; ++face) {
        EXPECT_EQ(centreOf(committed(), face), centreOf(mesh, face));
        EXPECT_EQ(textureColorOf(committed(), face), textureColorOf(mesh, face));
    }
}

TEST_F(Deletion, ALostPortionDropsTheSelection)
{
    commit(brick);
    portion({3, 1}, -1, false);
    // An empty portion at the right position is accepted and does not disturb the count.
    portion({}, 1, false);
    EXPECT_EQ(count("faceDataReadFinished"), 1);
    // Only the ints at 0 and 1 have arrived, so position 2 shows that one is missing. Nothing is
    // deleted, not even the face named before.
    portion({2}, 2, true);
    EXPECT_EQ(last("finishMesh")["triangles"], 48);
}

TEST_F(Deletion, ALaserProjectLosesTheFacesOfTheLaserDataObjectIfThereIsOne)
{
    struct LaserProject : VelmProjectsManager {
        // Answers the same for every project, so whatever project is asked about is a laser scan.
        QVariantMap getProjUuidList(const QString&) override { return {{"uuid", "scan"}}; }
        QVariantMap getProjConfig(const QString&, const QVariantMap&) override
        {
            return {{"xmlData", QVariantMap{{"ScanMode", 4}}}};
        }
    };
    addHostObject("VelmProjectsManager", std::make_shared<LaserProject>());
    commit(brick);
    // No laser data object exists yet, so the face goes from the brick.
    portion({1, 0}, -1, true);

    registerPostProcessObject(ObjectName::laserDat, std::make_unique<PostProcessDat>());
    getPostProcessObject<PostProcessDat>(ObjectName::laserDat)->commitMesh(sheet(1, 1));
    portion({1, 0}, -1, true);
    EXPECT_EQ(last("finishMesh")["triangles"], 1);
    // The 47 are from the first deletion; the second took its face from the sheet, leaving 1 of 2
    // there, and did not touch the brick.
    EXPECT_EQ(committed().faces.size(), 47U);
}

TEST_F(Deletion, FromAnEmptyMeshFailsAndShowsNothing)
{
    // Once with no model at all, once with points, which have no faces either.
    for (const bool points : {false, true}) {
        SCOPED_TRACE(points);
        if (points)
            request("load", {{"filePath", fileWithText("a.asc", "0 0 0\n1 0 0\n0 1 0\n")}});
        select("PostProcess.Faces", {1, 0});
        EXPECT_EQ(codeOf("applyEdit", {{"action", "faceDataReady"}, {"lastFaceIndex", -1}, {"finish", true}}), 1);
        EXPECT_EQ(count("finishMesh"), 0);
        EXPECT_EQ(count("hideProgress"), 1);
    }

    // The failures above must leave nothing behind that hinders a later deletion.
    commit(brick);
    portion({1, 0}, -1, true);
    EXPECT_EQ(last("finishMesh")["triangles"], 47);
}

TEST_F(Deletion, EveryFaceLeavesAnEmptyMeshOfNoSize)
{
    commit(sheet(10, 1));
    // Two faces, 0 and 1, are the whole sheet.
    portion({2, 0, 1}, -1, true);
    EXPECT_EQ(last("finishMesh")["vertexs"], 0);
    EXPECT_EQ(last("finishMesh")["modelLength"], 0);
}

using Save = EditFixture;

TEST_F(Save, WritesEveryFormatInOrderAndLeavesTheMeshAlone)
{
    const BaseTriMesh ball = sphere(10, 2);
    commit(ball);
    // Each character of the format switches one kind of file on. The text given for `hideProgress`
    // is no boolean, which shows that the reply returns the value just as it came.
    request("save", saveKeys("11111111", {{"zoom", 50}, {"hideProgress", "as sent"}}));

    QStringList files;
    for (const char* ending : {"asc", "stl", "obj", "ply", "las", "3mf"}) {
        files << tempPath("out.") + ending;
        EXPECT_GT(QFileInfo(files.last()).size(), 0);
    }
    EXPECT_EQ(last("saveMeshFinished"), (QVariantMap{{"method", "saveMeshFinished"},
                                                     {"code", 0},
                                                     {"finish", true},
                                                     {"hasTexture", true},
                                                     {"hideProgress", "as sent"},
                                                     {"saveFiles", files}}));
    // Leaves out the first 18 values and checks the rest, in which 80 comes twice.
    EXPECT_EQ(valuesOf("saveMeshState", "progress").mid(18), (QVariantList{29, 30, 40, 50, 60, 70, 80, 80, 90}));
    // Half of the radius of 10.
    EXPECT_LT(sphereError(meshIn(tempPath("out.stl")), 5), 1e-4);
    expectSameGeometry(committed(), ball);
    // The scaled copy must not stay in memory once the files are written.
    EXPECT_TRUE(dat()->getMesh(ScratchSlot)->faces.empty());
}

TEST_F(Save, AFailedFileIsNotListedAndTheOthersAreStillWritten)
{
    commit(brick);
    // A directory of that name makes writing the STL file fail, whatever the rights of the user.
    QDir().mkpath(tempPath("out.stl"));
    request("save", saveKeys("00101"));
    EXPECT_EQ(last("saveMeshFinished")["code"], 1);
    EXPECT_EQ(last("saveMeshFinished")["saveFiles"], QStringList{tempPath("out.ply")});
    expectSameGeometry(meshIn(tempPath("out.ply")), brick);
}

TEST_F(Save, AFullDiskIsNamedInTheLastError)
{
    commit(brick);
    const QString earlier = fileWith(brick, "out.stl");
    // A used-up quota counts as a full disk. Other failures, such as EIO, fail the save but leave
    // the last error at 0.
    const std::pair<int, unsigned> failures[] = {{ENOSPC, EC_NoSpaceLeft}, {EDQUOT, EC_NoSpaceLeft}, {EIO, 0}};
    for (const auto& [failure, error] : failures) {
        VelmErrorCodeTool::getInstance()->clearLastError();
        VelmAlgorithm::OutputFile::failWritesWith(failure);
        request("save", saveKeys("00111"));
        // Switched off before the checks, so that the failure does not reach writes made later.
        VelmAlgorithm::OutputFile::failWritesWith(0);
        EXPECT_EQ(last("saveMeshFinished")["code"], 1);
        EXPECT_EQ(last("saveMeshFinished")["saveFiles"], QStringList());
        EXPECT_EQ(lastError(), error);
        expectSameGeometry(meshIn(earlier), brick);
        // Hidden files have to be asked for, or a leftover temporary file whose name starts with a
        // dot would go unseen.
        EXPECT_EQ(QDir(tempPath()).entryList({"*.tmp"}, QDir::Hidden | QDir::Files), QStringList());
    }
}

TEST_F(Save, WithoutAMeshOnlyMarkersAreWritten)
{
    const QString earlier = fileWith(brick, "out.ply");
    request("load", {{"filePath", fileWithText("a.p3", "1 2 3 0 0 1 3\n")}});
    request("save", saveKeys("10111111"));
    // The save counts as failed because formats that need a mesh were asked for, yet the marker
    // file is written and listed.
    EXPECT_EQ(last("saveMeshFinished")["code"], 1);
    EXPECT_EQ(last("saveMeshFinished")["saveFiles"], QStringList{tempPath("out.p3")});
    expectSameGeometry(meshIn(earlier), brick);
}

TEST_F(Save, MarkersOfScansComeBeforeThoseOfProjectsAndAreMoved)
{
    const auto savedMarker = [&] {
        request("save", saveKeys("000001"));
        FrameMarker markers;
        Reader::getInst()->readP3(tempPath("out.p3"), &markers);
        return markers.points.at(0);
    };
    dat()->getAllMarkers() = {{MarkerPtCloud{{1, 0, 0}, {0, 0, 1}, 3}}};
    dat()->getModelRigidMatrix() = motion({0, 0, 1}, 90, {0, 0, 5});
    // The quarter turn about z takes (1, 0, 0) to (0, 1, 0), and the shift lifts it by 5.
    EXPECT_LT((savedMarker() - Eigen::Vector3f(0, 1, 5)).norm(), 1e-5);

    RangeData scan;
    scan.refPts = {RefPtsData{{2, 0, 0}, {0, 0, 1}}};
    scan.RT.translation = {0, 7, 0};
    // The empty entry must be skipped. The scan's marker is moved by the scan's own motion, (2, 0,
    // 0) + (0, 7, 0), and not by that of the model, which would give (-7, 2, 5).
    dat()->getAllTempRangeData() = {nullptr, &scan};
    EXPECT_LT((savedMarker() - Eigen::Vector3f(2, 7, 0)).norm(), 1e-5);
}

TEST_F(Save, AThirdPartyGetsTheFormatThatSuitsTheMesh)
{
    // Asks for STL and OBJ together. Policy 0 writes just one of them, OBJ if there is a texture
    // to keep and STL if not; policy 1 writes both.
    const auto saved = [&](const BaseTriMesh& mesh, int policy) {
        commit(mesh);
        request("save", saveKeys("0011", {{"from", "thirdparty"}, {"policy", policy}}));
        return last("saveMeshFinished")["saveFiles"].toStringList();
    };
    EXPECT_EQ(saved(brick, 0), QStringList{tempPath("out.stl")});
    EXPECT_EQ(saved(withTexture(brick), 0), QStringList{tempPath("out.obj")});
    EXPECT_EQ(saved(brick, 1).size(), 2);
}

TEST_F(Save, AResolutionRatioScalesTheTextureInPlaceOfTheModel)
{
    commit(withTexture(brick, 64));
    dat()->setProperty("resolutionRatio", 0.25);
    // The ratio in the request wins over the stored 0.25, which would give a width of 16. Ratios
    // that are no number, zero or far too large leave the 64 as they are.
    const std::pair<double, int> widths[] = {{0.5, 32}, {NAN, 64}, {0, 64}, {1e9, 64}};
    for (const auto& [ratio, width] : widths) {
        request("save", saveKeys("0001", {{"resolutionRatio", ratio}, {"zoom", 50}}));
        const BaseTriMesh saved = meshIn(tempPath("out.obj"));
        EXPECT_EQ(saved.textureImage.width(), width) << ratio;
        // The zoom of 50 is ignored beside a ratio; otherwise the volume would be 6.
        EXPECT_NEAR(volume(saved), 48, 1e-4);
    }
}

TEST_F(Save, OverlappingSavesRunOneAfterTheOther)
{
    commit(sphere(10, 4));
    // Each save has a zoom of its own, so saves that got into each other's scaled copy would show
    // as a wrong radius.
    for (int i = 1; i <= 4; ++i)
        post("MeshPost", requestFor("save", saveKeys("001", {{"fileName", QString::number(i)}, {"zoom", 100 * i}})));
    waitUntilIdle();
    for (int i = 1; i <= 4; ++i)
        EXPECT_LT(sphereError(meshIn(tempPath(QString("%1.stl").arg(i))), 10 * i), 1e-3);
}

using Queries = EditFixture;

TEST_F(Queries, MeshDataDescribesTheCurrentModel)
{
    request("getMeshData");
    // The reply carries the address of the committed mesh as a number, so it is valid only within
    // this process.
    EXPECT_EQ(last("getMeshData")["data"].value<long>(), reinterpret_cast<long>(&committed()));

    dat()->getModelType() = RangeDataModel;
    request("getMeshData");
    EXPECT_EQ(last("getMeshData")["data"].value<long>(), -1);
    EXPECT_FALSE(last("getMeshData").contains("dataList"));

    BaseTriMesh project;
    dat()->getModelType() = ProjectMeshesModel;
    dat()->getAllTriMeshs() = {&project};
    dat()->getAllMatrixs() = {{Eigen::Matrix3d{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {5, 6, 7}}};
    request("getMeshData");
    const QVariantMap reply = last("getMeshData");
    EXPECT_EQ(reply["dataList"].toList().value(0), reinterpret_cast<qlonglong>(&project));
    // The rotation is listed column by column, followed by the shift: the first column of the
    // matrix is 0, 1, 0.
    EXPECT_EQ(reply["rtsList"].toList().value(0).toList(), (QVariantList{0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7}));
}

TEST_F(Queries, ModelMotionsAccumulateForTheCurrentModelTypeOnly)
{
    // Four columns of four, with the shift in the last one; `turn` is a quarter turn about z.
    const QVariantList shift{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const QVariantList turn{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    dat()->getModelType() = PointCloudModel;
    EXPECT_EQ(codeOf("updateModelRt", {{"dataType", 1}, {"matrixRT", shift}}), 0);
    // Neither a motion for another type of model nor one of 15 numbers may change what has
    // accumulated.
    EXPECT_EQ(codeOf("updateModelRt", {{"dataType", 4}, {"matrixRT", shift}}), 1);
    EXPECT_EQ(codeOf("updateModelRt", {{"dataType", 1}, {"matrixRT", shift.mid(1)}}), 1);
    EXPECT_EQ(codeOf("updateModelRt", {{"dataType", 1}, {"matrixRT", turn}}), 0);
    // The later motion is applied last: the shift gives (6, 6, 7), and the turn makes that (-6, 6,
    // 7). The other way round it would be (5, 7, 7).
    EXPECT_EQ(dat()->getModelRigidMatrix().apply(Eigen::Vector3d(1, 0, 0)), Eigen::Vector3d(-6, 6, 7));
}

using TextureMapper = EditFixture;

TEST_F(TextureMapper, NegotiatesBeforeItExports)
{
    request("launch", {{"appName", "mapper"}});
    EXPECT_EQ(last("launch")["cmd"], "isInstallTexMapper");
    request("launch", {{"needInstall", false}, {"isInstall", true}});
    EXPECT_EQ(names(), QStringList{"installTexMapper"});
    request("launchResult", {{"appName", "mapper"}, {"isInstall", false}, {"launchRet", 3}});
    EXPECT_EQ(last("launchResult")["launchRet"], 3);

    EXPECT_EQ(codeOf("launch", {{"isInstall", true}}), 1) << "no mesh";
    EXPECT_TRUE(names().empty());

    commit(brick);
    dat()->getSlnFullPath() = "scans/.hidden";
    // The export takes its name from the project path. A directory in its place makes it fail,
    // which is reported as 7.
    QDir().mkpath(CommonLib::StateFolder::resolve("./temp/.hidden.obj"));
    request("launchResult", {{"isInstall", true}});
    EXPECT_EQ(last("launchResult")["launchRet"], 7);
}

TEST_F(TextureMapper, GetsTheModelWhereItWasScanned)
{
    commit(brick);
    // Backslashes separate folders here too, and only the last ending is dropped, so the name is
    // `part.b`.
    dat()->getSlnFullPath() = "C:\\scans\\part.b.sln";
    placePlane({0, 0, -3}, {0, 0, 1});
    planeStep("alignPlane");
    request("confirm");
    placePlane({1, 1, 1}, {0, 1, 0});
    planeStep("alignPlane"); // Not confirmed, so the committed mesh has not been through it.

    const QString workingDirectory = QDir::currentPath();
    request("launchResult", {{"isInstall", true}});
    const QVariantMap notice = last("launchTexMapper");
    EXPECT_TRUE(notice["modelPath"].toString().endsWith("/temp/part.b.obj"));
    // The confirmed alignment has moved the committed mesh, and the export has to undo it.
    expectSameGeometry(meshIn(notice["modelPath"].toString()), brick, 1e-5F);
    const QStringList rt = notice["rt"].toString().split(';');
    // `value` gives an empty string for a missing entry, so a text that is too short fails here
    // instead of stopping the run.
    EXPECT_EQ((QStringList{rt.value(1), rt.value(3), rt.value(11)}), (QStringList{"-1", "1", "3"}));
    EXPECT_EQ(QDir::currentPath(), workingDirectory);
}

} // namespace
} // namespace VelmTest
