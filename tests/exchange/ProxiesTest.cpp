/*
 * Drives the exchange proxies with messages and checks what they leave in dat() and what they send
 * back. announce() and move() put a message on a topic; the proxies then change the shared data
 * object, hand new transformations to the projects manager that the fixture registers, and answer
 * with messages that last() and names() read. A few tests call subscribe() on a proxy directly.
 * State carries over from one message to the next within a test, so the order of its steps
 * matters.
 */
#include "Core/FrameMarker.h"
#include "Core/PostProcessDat.h"
#include "Exchange/ProjectManagerProxy.h"
#include "Exchange/SettingsProxies.h"
#include "platform/data/RangeData.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/VelmProjectsManager.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/Shapes.h"

#include <thread>

namespace VelmTest {
namespace {

using namespace VelmPostProcess;
using Eigen::Vector3d;
using Eigen::Vector3f;
using VelmAlgorithm::MarkerPtCloud;
using VelmAlgorithm::RangeData;

const QVariantList kUnturned{1, 0, 0, 0, 1, 0, 0, 0, 1};
// Given by row, so (x, y, z) becomes (-y, x, z). Read by column it would be the opposite turn, so
// unlike kUnturned it exposes a mix-up of the two orders.
const QVariantList kQuarterTurn{0, -1, 0, 1, 0, 0, 0, 0, 1};
/// The quarter turn about z, then (10, 20, 30), column by column.
const QVariantList kMove{0, 1, 0, 9, -1, 0, 0, 9, 0, 0, 1, 9, 10, 20, 30, 9};
const QString kFirstId = "11111111-1111-1111-1111-111111111111";
const QString kSecondId = "22222222-2222-2222-2222-222222222222";

// Element has to be named wherever a braced list is passed, since it cannot be deduced from one.
// The variant holds exactly a std::vector<Element>.
template <typename Element>
QVariant listOf(std::vector<Element> elements)
{
    return QVariant::fromValue(elements);
}

// The static type is lost, but the variant shares ownership and keeps the object alive after the
// caller's pointer is gone.
QVariant pointerTo(std::shared_ptr<void> object)
{
    return QVariant::fromValue(object);
}

struct RecordingProjects : VelmProjectsManager {
    bool writeProjectRt(const QString& id, const QVariantList& rotation, const QVariantList& translation) override
    {
        // Nine values followed by three. A second write for the same id replaces the first, so the
        // map shows which projects were written and with what last.
        written[id] = rotation + translation;
        return true;
    }

    QVariantMap written;
};

class Proxies : public PluginFixture {
public:
    Proxies()
    {
        dat();
        create(ObjectName::meshGenerate);
        // The default member initializers have run before this body, so projects already exists
        // although it is declared further down.
        addHostObject("VelmProjectsManager", projects);
    }

    void announce(const QVariantMap& data) { send("VelmProjectsManager", data); }

    // The nines in kMove fill the bottom row of the 4x4 matrix; none of the expected results may
    // show a trace of them.
    void move(const QStringList& models, const QVariantList& matrix = kMove)
    {
        send("MeshGenerate", {{"method", "model_matrix_change"}, {"matrixRT", matrix}, {"models", models}});
    }

    /// The first has no mesh.
    QVariantMap twoProjects() const
    {
        // The lists run in step by index, and the null mesh holds index 0 for the first project.
        // rotList has one entry more than there are projects, which must not produce a third
        // matrix.
        return {{"cmd", "setMeshData"},
                {"meshList", listOf<std::shared_ptr<void>>({nullptr, mesh})},
                {"uuidList", listOf<QUuid>({QUuid(kFirstId), QUuid(kSecondId)})},
                {"pathList", listOf<QString>({"/a", "/b"})},
                {"rotList", listOf<QVariantList>({kQuarterTurn, kUnturned, kUnturned})},
                {"tranList", listOf<QVariantList>({{0, 0, 0}, {1, 0, 0}})},
                {"textureFlags", listOf<bool>({true, false})},
                {"markersList", listOf<std::vector<MarkerPtCloud>>({{}, markers})},
                {"solutionMeshPointDis", 0.25},
                {"scanType", 7}};
    }

    const std::shared_ptr<RecordingProjects> projects = std::make_shared<RecordingProjects>();
    const std::shared_ptr<BaseTriMesh> mesh = std::make_shared<BaseTriMesh>(sphere(1, 0));
    const std::vector<MarkerPtCloud> markers{{{1, 0, 0}, {1, 0, 0}, 3.0, 42}};
};

TEST_F(Proxies, ProjectWithoutAMeshKeepsItsPlace)
{
    announce(twoProjects());
    // The first project's texture flag is set but counts for nothing without a mesh, so hasTexture
    // is false. The 12 vertices and the markers belong to the second project.
    EXPECT_EQ(last("pointCloudMeshDataChanged"), (QVariantMap{{"method", "pointCloudMeshDataChanged"},
                                                              {"hasTexture", false},
                                                              {"hasMarkers", true},
                                                              {"vertexsCount", 12}}));

    // This reports 0 vertices but leaves the stored model alone: the checks below still find both
    // projects from the first message.
    announce({{"cmd", "setMeshData"}, {"empty", true}});
    EXPECT_EQ(last("pointCloudMeshDataChanged")["vertexsCount"], 0);
    EXPECT_EQ(dat()->getModelType(), ProjectMeshesModel);
    EXPECT_EQ(dat()->getAllTriMeshs(), (std::vector<BaseTriMesh*>{nullptr, mesh.get()}));
    EXPECT_EQ(dat()->getAllUUIDs(), (QStringList{kFirstId, kSecondId}));
    ASSERT_EQ(dat()->getAllMatrixs().size(), 2U);
    // Entry (0, 1) is -1 only if the nine values are taken by row; by column it would be 1.
    EXPECT_EQ(dat()->getAllMatrixs()[0].rotation(0, 1), -1);
    EXPECT_EQ(dat()->getSolutionMeshPointDis(), 0.25F);
    EXPECT_EQ(dat()->getScanType(), 7);

    // SCAN_OPTION wins over the scanType 7 in the same message: 0x12 gives 0, 0x10 gives 2 and 0
    // gives 1. As the message lists no meshes, it also empties the model.
    for (const auto& [option, scanType] : {std::pair{0x12, 0}, {0x10, 2}, {0, 1}}) {
        announce({{"cmd", "setMeshData"}, {"scanType", 7}, {"SCAN_OPTION", option}});
        EXPECT_EQ(dat()->getScanType(), scanType);
        EXPECT_TRUE(dat()->getAllTriMeshs().empty());
    }
}

TEST_F(Proxies, OnlyTheNamedProjectsMoveAndAreStored)
{
    announce(twoProjects());
    QVariantList notFinite = kMove;
    notFinite[12] = qQNaN();
    // Matrices of 15 and 17 values and one with a NaN in the x translation are ignored as a whole.
    // Had one been applied, the first project would appear in written.
    for (const QVariantList& bad : {kMove.mid(1), kMove + QVariantList{0}, notFinite})
        move({kFirstId, kSecondId}, bad);
    // The move is applied on top of the project's own placement: (1, 0, 0) turns into (0, 1, 0),
    // and adding (10, 20, 30) gives (10, 21, 30).
    move({kSecondId});
    EXPECT_EQ(projects->written, (QVariantMap{{kSecondId, kQuarterTurn + QVariantList{10, 21, 30}}}));
    EXPECT_EQ(dat()->getAllMatrixs()[0].translation, Vector3d(0, 0, 0));
    EXPECT_EQ(dat()->getAllMatrixs()[1].translation, Vector3d(10, 21, 30));

    // Without projects there is no placement to combine with, so the bare move is stored under the
    // empty id.
    announce({{"cmd", "setMeshData"}});
    move({});
    EXPECT_EQ(projects->written[""], QVariant(kQuarterTurn + QVariantList{10, 20, 30}));
}

TEST_F(Proxies, ModelIsNotReplacedUnderARunningRequest)
{
    {
        const MeshSlotLock request;
        // The join returns only if neither post waits for the lock, which this thread holds until
        // the end of the block. A post that waited would hang the test here.
        std::thread([&] {
            post("MeshGenerate", {{"method", "meshDataReadFinshed"}}); // so this thread must not wait
            post("VelmProjectsManager", twoProjects());
        }).join();
        EXPECT_TRUE(dat()->getAllTriMeshs().empty());
    }
    // The lock is released by now, so the postponed model can be taken over.
    waitUntilIdle();
    EXPECT_EQ(dat()->getAllTriMeshs().size(), 2U);
}

TEST_F(Proxies, MarkersAreAnnouncedByWhereTheyCameFrom)
{
    // The reference is taken before the first message and used to the end, so the checks rely on
    // this same object being refilled.
    const FrameMarker& record = *dat()->getFrameMarker();
    announce({{"cmd", "setMeshData"},
              {"hasFrameMarker", true},
              {"slnPath", "/solution"},
              {"frameMarkersList", listOf(markers)},
              {"rotList", listOf<QVariantList>({kQuarterTurn})},
              {"tranList", listOf<QVariantList>({{0, 0, 5}})}});
    EXPECT_EQ(dat()->getModelType(), FrameMarkerModel);
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the translation adds 5 to z.
    EXPECT_EQ(record.points, std::vector{Vector3f(0, 1, 5)});
    EXPECT_EQ(last("pointCloudMeshDataChanged")["markersCount"], 1);
    move({});
    const QVariantMap handheld = last("updateHandheldRt");
    EXPECT_EQ(handheld["prjFullPath"], "/solution");
    // "rt" is the move alone, while "data" holds the moved markers: (0, 1, 5) turns into (-1, 0,
    // 5) and ends at (9, 20, 35).
    EXPECT_EQ(handheld["rt"].value<RigidMatrix>().translation, Vector3d(10, 20, 30));
    EXPECT_EQ(handheld["data"].value<std::vector<MarkerPtCloud>>().at(0).position, Vector3d(9, 20, 35));

    clearMessages();
    // Without p3Data there is nothing to take over. The list of names expected below has
    // pointCloudMeshDataChanged just once.
    announce({{"cmd", "curPrjP3Data"}});
    announce({{"cmd", "curPrjP3Data"}, {"p3Data", pointerTo(std::make_shared<std::vector<MarkerPtCloud>>(markers))}});
    move({});
    EXPECT_EQ(names(), (QStringList{"pointCloudMeshDataChanged", "updateRt"}));
    EXPECT_FALSE(last("updateRt").contains("rt"));
    // Computed from the new marker at (1, 0, 0), not from the earlier one, which had already been
    // turned and moved.
    EXPECT_EQ(record.points, std::vector{Vector3f(10, 21, 30)});
    EXPECT_EQ(record.ids, std::vector{42});
    EXPECT_TRUE(projects->written.isEmpty());
}

TEST_F(Proxies, RangeDataAreListedInStepCountedAndMoved)
{
    const auto plain = std::make_shared<RangeData>();
    plain->resize_vn(100);
    plain->enable_vFlag();
    // A deleted point is not counted: 99 from this scan and 5 from the other give the pointCount
    // of 104.
    plain->vFlags[3] = VelmAlgorithm::kDeletedFlag;
    const auto marked = std::make_shared<RangeData>();
    marked->resize_vn(5);
    marked->refPts.resize(2);
    const auto entry = [](std::shared_ptr<void> scan, const char* path) {
        return QVariantMap{{"point_data", pointerTo(scan)}, {"data_path", path}};
    };
    // QVariantMap iterates by key, so the scans arrive as a, b, c. The null scan b is dropped
    // together with its path, which keeps the lists in step.
    announce({{"cmd", "allPrjData"},
              {"type", "rangeData"},
              {"data", QVariantMap{{"c", entry(plain, "/c")}, {"b", entry({}, "/b")}, {"a", entry(marked, "/a")}}}});

    EXPECT_EQ(names(), (QStringList{"finishRangeData", "pointCloudMeshDataChanged"}));
    EXPECT_EQ(last("finishRangeData"), (QVariantMap{{"method", "finishRangeData"},
                                                    {"code", 0},
                                                    {"hasMarker", true},
                                                    {"hasPointCloud", true},
                                                    {"pointCount", 104},
                                                    {"markersCount", 2},
                                                    {"hasTexture", false}}));
    EXPECT_EQ(dat()->getAllRangeDataFullPath(), (std::vector<QString>{"/a", "/c"}));

    // b is unknown after being dropped and is passed over. The message maps the path of each moved
    // scan to its address as an integer, which carries no ownership.
    move({"b", "c"});
    EXPECT_EQ(last("updateRT")["rangeDataMap"].toMap(), (QVariantMap{{"/c", qlonglong(quintptr(plain.get()))}}));
    EXPECT_EQ(plain->RT.translation, Vector3d(10, 20, 30));
    EXPECT_TRUE(marked->RT.is_identity());

    announce({{"cmd", "deleteAll"}, {"type", "rangeData"}});
    EXPECT_TRUE(dat()->getAllRangeDataUUIDs().isEmpty());
    // Deleting empties the list of ids, yet both scans are still held as temporary range data.
    EXPECT_EQ(dat()->getAllTempRangeData().size(), 2U);

    // With no scans in the next message, the markers already present decide the model type and the
    // announced count.
    dat()->getFrameMarker()->points.resize(12);
    announce({{"cmd", "allPrjData"}, {"type", "rangeData"}});
    EXPECT_EQ(dat()->getModelType(), FrameMarkerModel);
    EXPECT_EQ(last("pointCloudMeshDataChanged")["markersCount"], 12);
}

TEST_F(Proxies, KmProxyRaisesTheReadyFlagAndTakesRangeDataByKey)
{
    KMPostProcessDat km;
    // No mesh is needed for the ready flag to be raised.
    KMMultiProjectManagerProxy(&km).subscribe({{"cmd", "setMeshData"}, {"devSubType", 3}});
    EXPECT_TRUE(km.getDataReadyOnce());
    EXPECT_EQ(km.devSubType(), 3);

    // Here the key is itself the path and the value the bare pointer, without the point_data and
    // data_path entries used above. The invalid variant under "/b" is left out.
    const QVariantMap scans{{"/a", pointerTo(std::make_shared<RangeData>())}, {"/b", QVariant()}};
    KMMultiProjectManagerProxy(&km).subscribe({{"cmd", "allPrjData"}, {"type", "rangeData"}, {"rangeData", scans}});
    EXPECT_EQ(km.getAllRangeDataUUIDs(), QStringList("/a"));
    EXPECT_EQ(last("finishRangeData"), (QVariantMap{{"method", "finishRangeData"}, {"code", 0}, {"hasMarker", false}}));
}

TEST_F(Proxies, EachCalibrationTopicHasItsOwnOrderAndABadRecordChangesNothing)
{
    // fx tells which record was picked. The values 1 to 9 are no real rotation, but being distinct
    // they reveal the order: the first row is (1, 4, 7) by column and (1, 2, 3) by row.
    const auto camera = [](double fx) {
        return QVariant::fromValue(
            VelmAlgorithm::CalibParam{0, fx, 2, 3, 4, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7, 8, 9}});
    };
    const auto byColumn = [&](const QVariantMap& cameras, bool hasData = true) {
        send("VelmCalibDataTopic", {{"cmd", "SETcalibCCFData"}, {"hasData", hasData}, {"calibData", cameras}});
    };
    const auto byRow = [&](const QVariantMap& cameras) {
        send("VelmCalibrateData", {{"cmd", "setCalibCCFData"}, {"CCF", cameras}});
    };
    // The intrinsics come as cx, cy, fx, fy, so {3, 4, 17, 2} is stored with fx 17 and fy 2.
    const auto fromProject = [&](const QVector<double>& rotation, const QVector<double>& intrinsics) {
        announce({{"cmd", "prjTexCalibData"},
                  {"texRot", QVariant::fromValue(rotation)},
                  {"texTran", QVariant::fromValue(QVector<double>{7, 8, 9})},
                  {"texCCFC", QVariant::fromValue(intrinsics)}});
    };
    const auto expectStored = [&](double fx, const Vector3d& firstRow) {
        const VelmAlgorithm::CameraInParam& stored = dat()->getCaliParam().texture;
        EXPECT_EQ((std::vector{stored.fx, stored.fy, stored.cx, stored.cy}), (std::vector<double>{fx, 2, 3, 4}));
        EXPECT_EQ(Vector3d(dat()->getCameraRt().rotation.row(0)), firstRow) << fx;
        EXPECT_EQ(dat()->getCameraRt().translation, Vector3d(7, 8, 9));
    };

    byColumn({{"leftCCF", camera(10)}, {"textCCF", camera(11)}});
    expectStored(11, {1, 4, 7});
    // With only two cameras the left one is used, even though texCCF is there; with three, texCCF
    // is.
    byRow({{"leftCCF", camera(12)}, {"texCCF", camera(13)}});
    expectStored(12, {1, 2, 3});
    byRow({{"leftCCF", camera(14)}, {"rightCCF", camera(15)}, {"texCCF", camera(16)}});
    expectStored(16, {1, 2, 3});
    // 0.1 has no exact binary form, so a detour through float would fail the exact comparison.
    fromProject({0.1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 4, 17, 2});
    expectStored(17, {0.1, 2, 3});

    // None of these may change the stored record: hasData is false, the value is of another type,
    // the three cameras lack texCCF, and the vectors are too short.
    byColumn({{"leftCCF", camera(18)}}, false);
    byColumn({{"textCCF", "no record"}});
    byRow({{"leftCCF", camera(19)}, {"rightCCF", camera(20)}, {"other", camera(21)}});
    fromProject({1, 2}, {3});
    expectStored(17, {0.1, 2, 3});
}

TEST_F(Proxies, SettingsAreConvertedAndThoseLeftOutBecomeZero)
{
    VelmMeasurementProxy(dat()).subscribe({{"cmd", "setActivateCdsMesh"}, {"patchIDs", QVariantList{"3", 7, "x"}}});
    // A command without patchIDs leaves the faces as they were. The text "x" in the first command
    // converts to 0.
    VelmMeasurementProxy(dat()).subscribe({{"cmd", "SetActivateCdsMesh"}});
    EXPECT_EQ(dat()->getCdsFaces(), (std::vector{3, 7, 0}));

    GenerateDataProcessProxy(dat()).subscribe({{"cmd", "SETMultiFusionParams"}, {"treeDepth", 7}, {"ptDis", "0.25"}});
    const auto& params = dat()->getMultiFusionParams();
    EXPECT_EQ(params.treeDepth, 7);
    EXPECT_EQ(params.ptDis, 0.25F);
    EXPECT_EQ(params.tsdfWeightThr, 0);
    EXPECT_FALSE(params.useCylinder);
}

} // namespace
} // namespace VelmTest
