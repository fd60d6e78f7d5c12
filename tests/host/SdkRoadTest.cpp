// What an SDK client does, from the scans to the file, through the real loader and the real controllers.

#include "host/OpenSolution.h"
#include "platform/formats/MeshFile.h"
#include "platform/projects/SampleSolution.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/TempFolder.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

namespace VelmTest {
namespace {

using namespace VelmHost;
using namespace VelmProjects;

constexpr char kRoleVariable[] = "VELM_SDK_ROLE_ID";
constexpr char kRoleId[] = "{ABCDEF01-2345-6789-ABCD-EF0123456789}";
constexpr float kRadius = 15;

/// Copies one array of "setMeshPtr", and releases it.
template <class Element>
std::vector<Element> takeArray(const QVariantMap& notice, const QString& key)
{
    // The notice carries the array's address as an integer, and the unique_ptr takes ownership of
    // it. The result is copied out before the pointer goes out of scope and frees the array, so a
    // key may be taken once per notice.
    const std::unique_ptr<char[]> array(reinterpret_cast<char*>(notice[key].toLongLong()));
    const auto* first = reinterpret_cast<const Element*>(array.get());
    // The length travels beside the address under its own key, for example "vertexsCount" for
    // "vertexs". A count of zero gives an empty vector, which the last check of the test relies
    // on.
    return {first, first + notice[key + "Count"].toInt()};
}

BaseTriMesh takeMesh(const QVariantMap& notice)
{
    BaseTriMesh mesh;
    mesh.vCoords = takeArray<Eigen::Vector3f>(notice, "vertexs");
    mesh.vNrvs = takeArray<Eigen::Vector3f>(notice, "normals");
    mesh.faces = takeArray<VelmAlgorithm::BaseTriFace>(notice, "faces");
    return mesh;
}

TEST(SdkRoad, MeshIsMadeUnseenThenFetchedSavedAndCleared)
{
    qputenv(kRoleVariable, kRoleId);
    // The guard also runs when an ASSERT leaves the test early, so the role does not leak into
    // other tests of the same process.
    const auto unset = qScopeGuard([] { qunsetenv(kRoleVariable); });
    const TempFolder folder;
    SampleOptions scans;
    scans.kind = ScanKind::Infrared;
    scans.shape = sampleBall(kRadius);
    scans.pointDistance = 1;
    // Twelve views with twelve frames to a project put the whole scan into a single project.
    scans.views = scans.framesPerProject = 12;
    scans.photographs = false;

    int chunks = 0;
    BaseTriMesh fetched;
    Session session;
    session.listen([&](const Message& message) {
        chunks += message.is("meshDataReady");
        if (message.is("setMeshPtr"))
            fetched = takeMesh(message.data);
    });
    openSolution(session, writeSampleSolution(folder.qPath("scans"), scans));
    const auto command = [&](const char* name, QVariantMap keys, const char* expect) {
        keys["cmd"] = name;
        return session.runStep("VelmSDKPluginTopic", keys, expect).failure.toStdString();
    };

    QVariantMap apply{{"role", "sdk"}, {"roleid", "{other}"}, {"scanType", "handhold"}, {"watertight", true}};
    // A foreign role id must get no reaction, which shows as the step's complaint about the
    // message that stayed out. The same request is then sent again with nothing but the id
    // changed.
    EXPECT_EQ(command("apply", apply, "postProcessStarted"), "postProcessStarted did not come");
    apply["roleid"] = kRoleId;
    ASSERT_EQ(command("apply", apply, "meshResult"), "");
    EXPECT_EQ(chunks, 0);

    // No render has computed normals, without which the SDK would get no arrays at all.
    ASSERT_EQ(command("getMeshPtr", {}, "setMeshPtr"), "");
    ASSERT_FALSE(fetched.faces.empty());
    ASSERT_EQ(fetched.vNrvs.size(), fetched.vCoords.size());
    expectClosed(fetched);
    // On a ball around the origin, a point times its outward unit normal is the radius, here 15.
    // Normals that pointed inwards would give -15, and unnormalised ones some other value.
    for (std::size_t i = 0; i < fetched.vCoords.size(); ++i)
        ASSERT_NEAR(fetched.vCoords[i].dot(fetched.vNrvs[i]), kRadius, 0.5);

    const QVariantMap save{{"folderPath", folder.qPath("./")}, {"fileName", "ball"}, {"format", QStringList{"ply"}}};
    ASSERT_EQ(command("save", save, "saveMeshFinished"), "");
    BaseTriMesh saved;
    ASSERT_EQ(VelmAlgorithm::read_mesh(folder.path("ball.ply"), saved), 0);
    expectSameGeometry(saved, fetched, 1e-3F);

    ASSERT_EQ(command("clear", {}, ""), "");
    // The answer still comes after the clearing, and the listener overwrites the earlier mesh with
    // what it brings.
    ASSERT_EQ(command("getMeshPtr", {}, "setMeshPtr"), "");
    EXPECT_TRUE(fetched.vCoords.empty());
}

} // namespace
} // namespace VelmTest
