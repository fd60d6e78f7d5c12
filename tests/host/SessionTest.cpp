// Through the real loader: these tests do not link the plug-in.

#include "host/Session.h"
#include "host/Viewer.h"
#include "platform/formats/MeshFile.h"
#include "platform/framework/AbstractSerializableObject.h"
#include "platform/projects/MessageTypes.h"
#include "tests/support/Arrivals.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <algorithm>

namespace VelmTest {
namespace {

using namespace VelmHost;
using Eigen::Vector3f;

class LoadedPlugin : public ::testing::Test {
public:
    // Both subscriptions are in place before a test sends its first request, so that no answer to
    // it is missed.
    LoadedPlugin()
    {
        session.subscribeEditing();
        session.listen([this](const Message& message) { heard.push_back(message); });
    }

    void request(const char* method, QVariantMap keys, const char* expect)
    {
        keys.insert({{"controller", "$$meshPost"}, {"method", method}});
        // The step's failure text is compared with an empty string, so that a failing test prints
        // the reason instead of a bare false.
        EXPECT_EQ(session.runStep("MeshPost", keys, expect).failure.toStdString(), "");
    }

    /// Returns the mesh as its file holds it, with the normals that a viewer gets.
    BaseTriMesh load(const char* name, BaseTriMesh mesh)
    {
        EXPECT_EQ(VelmAlgorithm::write_mesh(folder.path(name), mesh), 0);
        // Reading back over the same variable gives the expected mesh the rounding that the file
        // format causes. The plug-in loads that same file, so the two can be compared closely.
        EXPECT_EQ(VelmAlgorithm::read_mesh(folder.path(name), mesh), 0);
        mesh.update_VNrv();
        request("load", {{"filePath", folder.qPath(name)}}, "finishMesh");
        return mesh;
    }

    const ChunkReader* shown(ResultKind kind) const { return session.viewer().shown(kind).get(); }

    const TempFolder folder;
    std::vector<Message> heard;
    // Declared last, so the session is destroyed first: its listener writes to the list of heard
    // messages, which must outlive it.
    Session session{{{}, false, false, true}};
};

TEST_F(LoadedPlugin, TexturedMeshArrivesInSeveralChunksAndThroughThePayload)
{
    BaseTriMesh source = withTexture(sphere(30, 6));
    // The image is large enough that the load has to split the result, which the count of at least
    // three messages confirms.
    source.textureImage = speckledImage(901, 2103);
    const BaseTriMesh mesh = load("ball.obj", source);
    ASSERT_TRUE(mesh.textureEnabled);
    EXPECT_GE(std::count_if(heard.begin(), heard.end(), [](const Message& each) { return each.is("meshDataReady"); }),
              3);
    expectArrived(shown(ResultKind::Mesh), mesh);

    heard.clear();
    // The controller is called directly and synchronously, so its single message is already in the
    // emptied list on the next line.
    session.create("PostProcessRemoteRenderController")
        ->onSubscribeData({}, {}, {}, {{"controller", "$$meshRender"}, {"method", "render"}, {"sync", true}}, nullptr);
    ASSERT_EQ(heard.size(), 1U);
    ASSERT_TRUE(heard[0].is("meshDataReady") && heard[0].payload);
    ChunkReader reader(layoutOf(ResultKind::Mesh, true), true);
    // The odd size makes it unlikely that a piece ends on the boundary of an element, so the
    // reader has to join elements cut in two.
    std::vector<char> buffer(1'000'001);
    // The payload is asked for pieces as long as it answers 0x28000004. Starting with that value
    // makes the loop run at least once, and the piece that comes with a different answer is still
    // read.
    for (int answer = 0x28000004; answer == 0x28000004;) {
        answer = heard[0].payload->serializeData(buffer.data(), int(buffer.size()));
        ASSERT_TRUE(reader.read(buffer.data(), buffer.size()));
    }
    expectArrived(&reader, mesh);
}

TEST_F(LoadedPlugin, MarkersAndACloudArrive)
{
    const std::vector<Vector3f> points{{1, 2, 3}, {4, 5, 6.5}};
    const std::vector<Vector3f> normals{{0, 0, 1}, {0, 1, 0}};
    const std::vector<Vector3f> colours{{0.25, 0.5, 1}, {0, 1, 0}};

    folder.write("markers.p3", "1 2 3 0 0 1 1.5\n4 5 6.5 0 1 0 3\n");
    request("load", {{"filePath", folder.qPath("markers.p3")}}, "frameMarkerDataReady");
    // The seventh column arrives as doubles, while points and normals are floats; the literals 1.5
    // and 3.0 matter, because the comparison is by bytes.
    expectSections(shown(ResultKind::Markers), {bytesOf(points), bytesOf(normals), bytesOf(std::vector{1.5, 3.0})});

    folder.write("cloud.asc", "1 2 3 0.25 0.5 1 0 0 1\n4 5 6.5 0 1 0 0 1 0\n");
    request("load", {{"filePath", folder.qPath("cloud.asc")}}, "pointCloudDataReady");
    // The file has the colour before the normal, but the sections arrive as points, normals,
    // colours.
    expectSections(shown(ResultKind::PointCloud), {bytesOf(points), bytesOf(normals), bytesOf(colours)});
}

TEST_F(LoadedPlugin, PatchThatArrivesIsTheOneThatClosesTheHole)
{
    // The mesh from before the filling is kept because its number of faces tells where the added
    // ones begin.
    const BaseTriMesh holed = load("holed.ply", withHole(sphere(30), {30, 0, 0}, 10));
    const auto fill = [&](QVariantMap keys, const char* expect) {
        keys["optimization"] = "manualFillHole";
        request("apply", keys, expect);
    };
    fill({{"action", "start"}}, "finishHoles");
    fill({{"action", "fillHole"}, {"holeid", 0}, {"smooth", 1}}, "holeFilledDataReady");
    fill({{"action", "refillHoles"}, {"holes", QVariantList{0}}}, "finishMesh");

    // A patch is sent as three corners a face.
    const auto vertices = shown(ResultKind::Mesh)->values<Vector3f>(kVertices);
    const auto indices = shown(ResultKind::Mesh)->values<std::uint32_t>(kFaces);
    std::vector<Vector3f> corners;
    // Three indices make a face, so after 100 old faces the patch would start at index 300. This
    // counts on the filling to append its faces and leave the old ones in front.
    for (std::size_t i = 3 * holed.faces.size(); i < indices.size(); ++i)
        corners.push_back(vertices.at(indices[i]));
    const ChunkReader* patch = shown(ResultKind::HolePatch);
    ASSERT_TRUE(patch && !corners.empty());
    expectSections(patch, {bytesOf(corners)});
    EXPECT_EQ(patch->count(kNormals), patch->count(kVertices));
    EXPECT_EQ(patch->count(kFaces) * 3, patch->count(kVertices));
}

TEST_F(LoadedPlugin, StepEndsOnlyWithTheThreadsAndMessagesThatItCaused)
{
    load("ball.ply", sphere(30));
    bool answered = false;
    session.listen([&](const Message& message) {
        // The further request is posted from inside the running step, which must last until the
        // awaited marker message has come. The exchange lets the first finishMesh through and no
        // later one, so the listener cannot go on triggering itself.
        if (message.is("finishMesh") && !std::exchange(answered, true))
            session.post("MeshPost", {{"controller", "$$meshRender"}, {"method", "render"}, {"renderType", 3}});
    });
    request("cancel", {{"sync", false}}, "frameMarkerDataReady");
}

} // namespace
} // namespace VelmTest
