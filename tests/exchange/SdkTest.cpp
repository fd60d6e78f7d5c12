/*
 * Sends SDK commands to a subscriber and checks what becomes of them. Most are translated into a
 * request for a controller, which Recorder stands in for and keeps, so command() can return it.
 * "getMeshPtr" is answered with a message instead, whose arrays belong to the receiver. The
 * fixture sets the role identifier in the environment for the length of each test, since "apply"
 * is checked against it.
 */
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "Exchange/SdkSubscriber.h"
#include "tests/support/Arrivals.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/Shapes.h"

namespace VelmTest {
namespace {

using namespace VelmPostProcess;

constexpr char kRoleId[] = "{ABCDEF01-2345-6789-ABCD-EF0123456789}";

// Keeps just the latest request. The topic is written into the map after the data, so it replaces
// a "topic" that the data might hold.
struct Recorder : PostProcessController {
    QString controllerName() const override { return "recorder"; }
    int controllerType() const override { return PostKind; }
    int onSubscribeData(QString topic, QString, QString, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject>) override
    {
        request = data;
        request["topic"] = topic;
        return 0;
    }

    QVariantMap request;
};

class Sdk : public PluginFixture {
public:
    Sdk() { qputenv(kSdkRoleIdVariable, kRoleId); }
    // The environment belongs to the whole process, so the variable must not outlast the test.
    ~Sdk() override { qunsetenv(kSdkRoleIdVariable); }

    /// The request that the command becomes, with its "topic"; empty when there is none.
    QVariantMap command(const char* name, QVariantMap data = {}, ScanLightType light = ScanLightType::Infrared)
    {
        data["cmd"] = name;
        // Cleared first, so that a refused command yields an empty map and not the request of the
        // command before it.
        controller.request.clear();
        createSubscriber("VelmSDKPluginTopic", &controller, light)->subscribe(data);
        return controller.request;
    }

    QVariantMap apply(QVariantMap data)
    {
        // Inserting a map overwrites equal keys, so a role or roleid passed in by a test is
        // replaced. Tests of refusal therefore call command() directly.
        data.insert({{"role", "sdk"}, {"roleid", kRoleId}});
        return command("apply", data);
    }

    Recorder controller;
};

TEST_F(Sdk, ApplyNeedsTheRoleAndItsIdentifierWhichIsNeverLogged)
{
    const LogCapture log;
    // Both the role and the identifier match regardless of case.
    const QVariantMap taken = command("apply", {{"role", "SDK"}, {"roleid", QString(kRoleId).toLower()}});
    EXPECT_EQ(taken["method"], "apply");
    EXPECT_FALSE(taken.contains("roleid"));
    // One lacks the identifier, one has the right identifier under another role, and one has the
    // right role with a different identifier.
    for (const QVariantMap& refused : QList<QVariantMap>{
             {{"role", "sdk"}}, {{"role", "user"}, {"roleid", kRoleId}}, {{"role", "sdk"}, {"roleid", "{other}"}}})
        EXPECT_EQ(command("apply", refused), QVariantMap());
    // The search ignores case because the accepted request spelled the identifier in lower case.
    EXPECT_FALSE(log.lines().join('\n').contains("ABCDEF01", Qt::CaseInsensitive));

    // Once the variable is unset, even the right role yields no request.
    qunsetenv(kSdkRoleIdVariable);
    EXPECT_EQ(command("apply", {{"role", "sdk"}, {"roleid", ""}}), QVariantMap());
}

TEST_F(Sdk, ApplyIsTranslatedAndAddressedByScanType)
{
    const QVariantMap request = apply({{"faceLimit", 5000}, {"meshType", 1}});
    EXPECT_EQ(request["topic"], "MeshGenerate");
    EXPECT_EQ(request["maxTrianglesNum"], 5000);
    EXPECT_EQ(request["watertight"], 1);
    EXPECT_TRUE(request.contains("filter"));
    // The separate flag raises the value: meshType 1 alone gives 1, and together with watertight
    // it gives 2.
    EXPECT_EQ(apply({{"meshType", 1}, {"watertight", true}})["watertight"], 2);

    // The scan type is compared by exact case, so "Handhold" and "handhold" reach different
    // controllers. A controller named in the request overrides both the scan type and the branch.
    EXPECT_EQ(apply({{"scanType", "Handhold"}})["controller"], "$$genenalGen");
    EXPECT_EQ(apply({{"scanType", "handhold"}})["controller"], "$$irMeshGenKM");
    EXPECT_EQ(apply({{"scanType", "handhold"}, {"_SB", "LaserBranch"}, {"controller", "mine"}})["controller"], "mine");
}

TEST_F(Sdk, SaveMarksOneFormatAndClearTakesAll)
{
    // The mask has one place per choice, and two formats still mark only one: obj with stl marks
    // the third place, ply with asc the first. Upper-case "STL" is not recognised and marks none.
    const std::pair<QStringList, const char*> masks[] = {
        {{"obj", "stl"}, "00100000"}, {{"ply", "asc"}, "10000000"}, {{"las"}, "00000001"}, {{"STL"}, "00000000"}};
    for (const auto& [formats, mask] : masks)
        EXPECT_EQ(command("save", {{"format", formats}})["format"], mask);
    EXPECT_EQ(command("save")["controller"], "$$meshPost");
    EXPECT_EQ(command("save", {}, ScanLightType::Laser)["controller"], "$$LaserMeshPost");
    EXPECT_EQ(command("clear"), (QVariantMap{{"topic", "MeshPost"},
                                             {"cmd", "clear"},
                                             {"method", "clear"},
                                             {"controller", "$$meshPost"},
                                             {"all", true}}));
}

/// Checks and releases one array of "setMeshPtr".
void expectCopy(const QVariantMap& notice, const char* key, const std::vector<char>& bytes)
{
    // Takes ownership and frees with delete[], so the sender must allocate with new char[]. Call
    // this just once per key and notice; a second call would free the same array again.
    const std::unique_ptr<char[]> array(reinterpret_cast<char*>(notice[key].toLongLong()));
    ASSERT_TRUE(array) << key;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), array.get())) << key;
}

TEST_F(Sdk, MeshIsCopiedForTheReceiverWithTheTextureOnlyWhenThatIsWhole)
{
    BaseTriMesh& mesh = *dat()->getMesh(CommittedSlot);
    // The three geometry arrays are already freed when the notice is returned. Texture arrays, if
    // present, are left to the caller.
    const auto fetch = [&] {
        command("getMeshPtr");
        const QVariantMap notice = last("setMeshPtr");
        expectCopy(notice, "vertexs", bytesOf(mesh.vCoords));
        expectCopy(notice, "normals", bytesOf(mesh.vNrvs));
        expectCopy(notice, "faces", bytesOf(mesh.faces));
        return notice;
    };
    // An empty mesh is announced by its address alone. fetch() would fail here for want of arrays.
    command("getMeshPtr");
    EXPECT_EQ(last("setMeshPtr"), (QVariantMap{{"cmd", "setMeshPtr"}, {"mesh", qlonglong(quintptr(&mesh))}}));

    mesh = withTexture(sphere(1, 1));
    // Unequal height and width make swapped dimensions visible.
    mesh.textureImage = speckledImage(3, 13);
    mesh.update_VNrv();
    const QVariantMap whole = fetch();
    EXPECT_EQ(whole["hasTexture"], true);
    EXPECT_EQ(whole["imageWidth"], 13);
    expectCopy(whole, "image", asDisplayed(mesh.textureImage));
    expectCopy(whole, "tids", bytesOf(mesh.fTexIds));
    expectCopy(whole, "uvs", bytesOf(mesh.uvCoords));

    // Without the coordinates neither the image nor the ids are sent, although the mesh still has
    // both.
    mesh.uvCoords.clear();
    const QVariantMap partial = fetch();
    EXPECT_EQ(partial["hasTexture"], false);
    EXPECT_FALSE(partial.contains("image") || partial.contains("tids") || partial.contains("uvs"));
}

} // namespace
} // namespace VelmTest
