/*
 * Exercises the shared post-processing data object and the conversions around it, from mesh slots
 * and clearing to half-edge write-back, hole points and marker output. Fixture tests reach the
 * object through dat(), while plain ones build what they need on the stack. Meshes are single
 * triangles told apart by height, so a wrong copy shows as a wrong number. Statements in a test
 * build on the state left by earlier ones, so their order matters.
 */
#include "Core/AscPointCloud.h"
#include "Core/Conversions.h"
#include "Core/FrameMarker.h"
#include "Core/PostProcessDat.h"
#include "Core/TransMesh.h"
#include "Exchange/ClusterLocker.h"
#include "km_common/src/MeshHoleInfo.h"
#include "platform/data/RangeData.h"
#include "platform/framework/StateFolder.h"
#include "platform/mesh/TriMesh.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/VelmProjectsManager.h"
#include "tests/support/PluginFixture.h"

#include <QFile>

#include <stdexcept>

using namespace VelmAlgorithm;
using namespace VelmPostProcess;
using namespace VelmTest;

namespace {

/// One triangle, told from others by its height.
BaseTriMesh triangle(float z)
{
    BaseTriMesh mesh;
    mesh.vCoords = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
    mesh.faces = {{0, 1, 2}};
    return mesh;
}

float heightOf(const BaseTriMesh* mesh)
{
    // An empty mesh reads as 0, so a 0 in an expected row means a cleared slot.
    return mesh->vCoords.empty() ? 0 : mesh->vCoords[0].z();
}

using DataObject = PluginFixture;

// Rows list the heights expected in slots 1, 2 and 4. Cloning to 3 or 4 puts slot 1's mesh into
// slot 4, while a null rewrite of 2 and the rewrite of 4 bring that slot's mesh into slot 1.
TEST_F(DataObject, SlotOperationsMoveMeshesAndOnlyCommitsAdvanceTheRevision)
{
    using Heights = std::array<float, 3>;
    BaseTriMesh callers = triangle(9);
    const struct {
        std::function<void()> operation;
        Heights after;
    } cases[] = {
        {[&] { EXPECT_EQ(dat()->cloneMesh(1), dat()->getMesh(1)); }, {1, 2, 4}},
        {[&] { dat()->cloneMesh(2); }, {1, 1, 4}},
        {[&] { dat()->cloneMesh(3); }, {1, 2, 1}},
        {[&] { dat()->cloneMesh(4); }, {1, 2, 1}},
        {[&] { dat()->rewriteMesh(1, &callers); }, {9, 2, 4}},
        {[&] { dat()->rewriteMesh(1, nullptr); }, {1, 2, 4}},
        {[&] { dat()->rewriteMesh(2, new BaseTriMesh(triangle(7))); }, {1, 7, 4}},
        {[&] { dat()->rewriteMesh(2, dat()->getMesh(2)); }, {1, 2, 4}},
        {[&] { dat()->rewriteMesh(2, nullptr); }, {2, 2, 4}},
        {[&] { dat()->rewriteMesh(4, &callers); }, {4, 2, 4}},
        {[&] { dat()->commitMesh(triangle(8)); }, {8, 2, 4}},
        {[&] { dat()->clearMesh(2); }, {1, 0, 4}},
        {[&] { dat()->clearMesh(3); }, {1, 2, 4}},
        {[&] { dat()->clearMesh(5); }, {0, 0, 0}},
        {[&] { EXPECT_FALSE(dat()->getMesh(3) || dat()->cloneMesh(5) || dat()->rewriteMesh(3, &callers)); }, {1, 2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        // Refilled for each row so that rows stay independent, and before the revision is read,
        // which is the base for the comparison below.
        for (const int slot : {1, 2, 4})
            *dat()->getMesh(slot) = triangle(static_cast<float>(slot));
        const quint64 revision = dat()->meshRevision();

        c.operation();
        EXPECT_EQ((Heights{heightOf(dat()->getMesh(1)), heightOf(dat()->getMesh(2)), heightOf(dat()->getMesh(4))}),
                  c.after);
        // Slot 1 starts at height 1, so any other height means its content changed, and exactly
        // then the revision must differ: committing 8 advances it, cloning into slot 2 does not.
        EXPECT_EQ(dat()->meshRevision() != revision, c.after[0] != 1);
    }
    EXPECT_EQ(heightOf(&callers), 9);
}

TEST_F(DataObject, ClearAllDestroysOnlyWhatItOwnsAndKeepsTheSettings)
{
    struct Watched : RangeData {
        std::shared_ptr<int> alive;
    };
    auto* const owned = new Watched;
    // Assigned from right to left, which leaves the member as sole owner; the weak pointer expires
    // once clearAll deletes the scan.
    const std::weak_ptr<int> alive = owned->alive = std::make_shared<int>();
    RangeData hostsScan;
    BaseTriMesh hostsMesh = triangle(1);

    PostProcessDat& d = *dat();
    // Deleting from this list has to cope with a null entry. The next two lists hold addresses of
    // stack objects, which must be dropped without being deleted.
    d.getAllRangeData() = {owned, nullptr};
    d.getAllTempRangeData() = {&hostsScan};
    d.setAllTriMeshs({&hostsMesh});
    d.getAllRangeDataFullPath() = {"a", "b"};
    d.getModelType() = RangeDataModel;
    d.getScanType() = 3;
    d.getFinalAlignMatrix().translation.x() = d.getModelRigidMatrix().translation.x() =
        d.getCameraRt().translation.x() = 5;
    d.getFrameMarker()->loadhd(true);
    d.getAscPointCloud()->add_vCoord({1, 2, 3});
    d.setProperty("brightness", 2);
    EXPECT_TRUE(d.lock());

    d.clearAll();
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(d.getAllRangeData().empty() && d.getAllTempRangeData().empty() && d.getAllTriMeshs().empty());
    EXPECT_TRUE(d.getFinalAlignMatrix().is_identity() && d.getModelRigidMatrix().is_identity());
    EXPECT_FALSE(d.getFrameMarker()->loadhd() || d.hasProperty("brightness"));
    EXPECT_TRUE(d.getAscPointCloud()->vCoords.empty());
    EXPECT_EQ(d.getScanType(), 1);

    EXPECT_EQ(heightOf(&hostsMesh), 1);
    EXPECT_EQ(d.getAllRangeDataFullPath().size(), 2U);
    EXPECT_EQ(d.getModelType(), RangeDataModel);
    EXPECT_FALSE(d.getCameraRt().is_identity());
    // The lock taken before clearAll is still held, so a second attempt fails until unlock is
    // called.
    EXPECT_FALSE(d.lock());
    d.unlock();
    EXPECT_TRUE(d.lock());
}

TEST_F(DataObject, ReadingAPropertyNeverAddsIt)
{
    dat()->setProperty(nullptr, 1);
    EXPECT_FALSE(dat()->hasProperty(nullptr) || dat()->hasProperty(""));
    EXPECT_EQ(dat()->getDoubleValue("gama"), 0.0);
    EXPECT_FALSE(dat()->hasProperty("gama"));
}

TEST_F(DataObject, MeshIdsAreSharedByAllDataObjects)
{
    PostProcessDat other;
    // Later ids are compared with this reading because the counter is shared and may already have
    // advanced. False reads the current id; true advances it and returns the new one.
    const quint64 id = other.getId(false);
    EXPECT_EQ(dat()->getId(true), id + 1);
    EXPECT_EQ(other.getId(false), id + 1);
}

TEST_F(DataObject, TopicsAreRoutedWithoutRegardToCase)
{
    ClusterLocker::getInstance()->expectAcknowledgement();
    ClusterLocker::getInstance()->expectAcknowledgement();
    for (const char* const topic : {"meshGENERATE", "MeshPost"})
        dat()->onSubscribeData(topic, {}, {}, {{"method", "meshDataReadFinshed"}}, nullptr);
    EXPECT_EQ(ClusterLocker::getInstance()->permits(), 1);
}

TEST_F(DataObject, ReadsThroughTheProjectManagerWhenThereIsOne)
{
    struct Manager : VelmProjectsManager {
        QVariantMap getProjConfig(const QString&, const QVariantMap&) override { return {{"xmlData", settings}}; }
        bool readFrameDataForMesh(FrameRecords&, const QString& project) override { return project == "second"; }
        QVariantMap settings;
    };
    VelmProjectsManager::FrameRecords frames;
    dat()->getSolutionMeshPointDis() = 0.5F;
    EXPECT_FALSE(dat()->readFrameData(frames, "second"));

    const auto manager = std::make_shared<Manager>();
    addHostObject("VelmProjectsManager", manager);
    EXPECT_TRUE(dat()->readFrameData(frames, "first", "second"));
    // Without a DIS setting the 0.5 stays. Once the setting is there, the next call of the getter
    // converts the string and returns 0.25.
    EXPECT_EQ(dat()->getSolutionMeshPointDis(), 0.5F);
    manager->settings["DIS"] = "0.25";
    EXPECT_EQ(dat()->getSolutionMeshPointDis(), 0.25F);
}

TEST(KMDataObject, ReadyFlagIsConsumedOnceAndAbsentKeysChangeNothing)
{
    KMPostProcessDat dat;
    // The setter returns whether the flag was already set, hence false and then true; two settings
    // still allow just one successful read.
    EXPECT_FALSE(dat.setDataReady());
    EXPECT_TRUE(dat.setDataReady());
    EXPECT_TRUE(dat.getDataReadyOnce());
    EXPECT_FALSE(dat.getDataReadyOnce());

    dat.setCommonInfo({{"scanTypeEnum", 4}});
    EXPECT_EQ(std::pair(dat.devSubType(), dat.scanTypeEnum()), std::pair(10, 4));
}

TEST(HalfEdgeScope, WritesBackUnlessSomethingWentWrong)
{
    const auto lift = [](const TransMesh& scope) { scope.triMesh->point(OpenMesh::VertexHandle(0))[2] += 1; };
    BaseTriMesh mesh = triangle(1);
    // The temporary dies at the end of this statement, and its destructor writes the raised point
    // back, so the height is 2 on the next line.
    lift(TransMesh(&mesh));
    EXPECT_EQ(heightOf(&mesh), 2);

    // Here the destructor runs during unwinding and must discard the change, or the height would
    // become 3.
    EXPECT_THROW(
        {
            const TransMesh scope(&mesh);
            lift(scope);
            throw std::bad_alloc();
        },
        std::bad_alloc);
    mesh.faces.emplace_back(0, 1, 99);
    // Braces are needed: with parentheses this statement would declare a reference named mesh.
    EXPECT_THROW(TransMesh{&mesh}, std::runtime_error);
    EXPECT_EQ(heightOf(&mesh), 2);

    EXPECT_EQ(TransMesh(nullptr).triMesh->n_vertices(), 0U);
}

TEST(HolePoints, FollowTheBoundaryAndSkipHolesOfOnePoint)
{
    const BaseTriMesh mesh = triangle(1);
    TriMesh halfedges;
    ASSERT_EQ(BaseTriMesh_convert_to_TriMesh(mesh, halfedges), 0);
    const auto edge = [&](int from, int to) -> OpenMesh::HalfedgeHandle {
        return halfedges.find_halfedge(OpenMesh::VertexHandle(from), OpenMesh::VertexHandle(to));
    };
    MeshHoleInfo info;
    // The face runs 0, 1, 2, so its boundary runs 0 to 2, 2 to 1, 1 to 0. Each half-edge yields
    // the point it ends at, giving 2, 1, 0, the coordinates in reverse. Handle 99 is out of range,
    // as a triangle has six half-edges, so the first hole keeps one point and is skipped.
    info.holeHalfedges = {{edge(0, 2), OpenMesh::HalfedgeHandle(99)}, {edge(0, 2), edge(2, 1), edge(1, 0)}};

    find_hole_to_opt_without_marker(&mesh, info);
    ASSERT_EQ(info.holePoints.size(), 1U);
    EXPECT_EQ(info.holePoints[0], std::vector(mesh.vCoords.rbegin(), mesh.vCoords.rend()));
}

using Conversions = PluginFixture;

TEST_F(Conversions, EachListLayoutKeepsItsOrderAndPrecision)
{
    const QVariantList rotation = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const QVariantList translation = {0.1, 11, 12};
    // The flag tells whether the nine numbers come row by row; if not, the first row is 1, 4, 7.
    // The list written out puts the translation first.
    EXPECT_EQ(toVariantList(cvtRT(rotation, translation, true)), translation + rotation);
    EXPECT_EQ(cvtRT(rotation, translation, true).rotation.row(0), Eigen::RowVector3d(1, 2, 3));
    EXPECT_EQ(cvtRT(rotation, translation, false).rotation.row(0), Eigen::RowVector3d(1, 4, 7));

    const RigidMatrix narrowed = RigidMatrixUtils::fromVariantList(rotation, translation);
    EXPECT_EQ(narrowed.rotation.row(0), Eigen::RowVector3d(1, 2, 3));
    // This reader goes through float, so 0.1 loses digits that cvtRT keeps.
    EXPECT_EQ(narrowed.translation.x(), double{0.1F});

    // A list of the wrong length, here eight or no numbers, gives the identity.
    EXPECT_TRUE(cvtRT(rotation.mid(1), translation, true).is_identity());
    EXPECT_TRUE(RigidMatrixUtils::fromVariantList(rotation, {}).is_identity());
}

TEST_F(Conversions, MovedMarkersReachTheMessageAndTheWorkingFile)
{
    FrameMarker marker;
    marker.points = marker.normals = {{1, 0, 0}};
    marker.ids = {7};
    marker.transform.translation = {2, 0, 0};
    // Maps (x, y, z) to (-y, x, z + 5), so the translation (2, 0, 0) becomes (0, 2, 5). The point
    // (1, 0, 0) becomes (0, 1, 5), and its normal turns to (0, 1, 0) without the lift.
    const RigidMatrix quarterTurnAndLift = cvtRT({0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 5}, true);
    RigidMatrixUtils::frameMarkerRigidRotationTransform(marker, quarterTurnAndLift);
    EXPECT_EQ(marker.transform.translation, Eigen::Vector3d(0, 2, 5));

    QVariantMap message;
    QFile file(CommonLib::StateFolder::resolve("./post.p3"));
    VariantsUtils::variantFromFrameMarkers(message, marker);
    EXPECT_TRUE(message.isEmpty() && !file.exists()) << "the radius is missing";

    marker.radii = {3};
    VariantsUtils::variantFromFrameMarkers(message, marker);
    EXPECT_STREQ(message["data"].typeName(), "std::vector<VelmAlgorithm::MarkerPtCloud>");
    EXPECT_EQ(message["data"].value<std::vector<MarkerPtCloud>>().at(0).id, 7);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The row holds point, normal and radius; the id travels in the message but is absent here.
    EXPECT_TRUE(file.readAll().endsWith("\n0 1 5 0 1 0 3\n"));
}

} // namespace
