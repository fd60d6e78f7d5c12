/*
 * Writes a small sample solution of a ball into a temporary folder, reads its manifest back and
 * checks what the project manager and the solution models serve from it. Tests that need odd input
 * overwrite the manifest, a scan or a photograph with their own bytes before the read under test.
 * Since the shape, its colours and its placements are known, served points and pixels can be
 * checked against the ball itself. Frame records and compressed images arrive as raw pointers,
 * which the tests wrap in owners.
 */
#include "platform/formats/CompressedImage.h"
#include "platform/formats/Ply.h"
#include "platform/formats/RangeFile.h"
#include "platform/projects/ProjectFiles.h"
#include "platform/projects/SampleSolution.h"
#include "platform/projects/SolutionModels.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/ScanRecords.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace VelmAlgorithm;
using namespace VelmProjects;
using namespace VelmTest;
using testing::HasSubstr;

namespace {

// Shared by the sampled ball and the checks on it, which must agree.
constexpr double kRadius = 10;

// gtest builds a new fixture for each test, so each one starts with an empty folder and may damage
// its files freely.
class Projects : public testing::Test {
protected:
    /// Two projects of three frames, as read back from their manifest.
    Solution ball(ScanKind kind)
    {
        SampleOptions options;
        options.kind = kind;
        options.shape = sampleBall(kRadius);
        options.pointDistance = 1;
        // Without noise the points lie on the ball closely enough for the tight distance check on
        // laser frames.
        options.noise = 0;
        // Six views at three frames a project make the two projects, scan00 and scan01.
        options.views = 6;
        options.framesPerProject = 3;
        writeSampleSolution(folder.path(), options);
        return readSolution(folder.path());
    }

    // Replaces the whole file, which is closed on return and so complete for the next reader. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(Projects, BadManifestSaysWhatIsWrongAndWhere)
{
    // Wraps a project list in an otherwise valid head, so that the complaint can only come from
    // the projects.
    const auto with = [](const QByteArray& projects) {
        return R"({"kind": "range", "pointDistance": 1, "projects": [)" + projects + "]}";
    };
    // Each complaint is a part of the message, not all of it. Of the two bad matrices, the first
    // has a 2 on its diagonal, which stretches x and so is no rotation; the second has its 5 in
    // the thirteenth place, the start of the last row, where a translation lands if the matrix is
    // written by column.
    const std::pair<QByteArray, const char*> cases[] = {
        {"{", "solution.json: unterminated object"},
        {"[]", "solution.json: must be an object"},
        {R"({"kind": "sonar"})", "kind must be one of range, cloud, infrared, laser"},
        {R"({"kind": "laser", "pointDistance": 0})", "pointDistance must be above 0"},
        {with(""), "projects must list a project"},
        {with(R"({"name": "../a"})"), "projects[0].name must be one path component"},
        {with(R"({"name": "a"}, {"name": "a"})"), "projects[1].name is that of an earlier project"},
        {with(R"({"name": "a", "placement": [1, 2]})"), "projects[0].placement must be 16 numbers"},
        {with(R"({"name": "a", "placement": [2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]})"), "must be a rotation"},
        {with(R"({"name": "a", "placement": [1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1]})"), "row by row"},
        {with(R"({"name": "a", "frames": [{"points": "gone.ply"}]})"), "gone.ply: there is no such file"},
        {with(R"({"name": "a", "frames": [{"points": "x", "image": "x"}]})"), "need a \"camera\""},
        {with(R"({"name": "a", "frames": [{"points": "x", "poes": []}]})"),
         R"(projects[0].frames[0].poes is no known key; the nearest is "pose")"},
        {with(R"({"name": "a", "frames": [{"point": "gone.ply"}]})"),
         R"(frames[0].point is no known key; the nearest is "points")"},
        {with(R"({"name": "a", "Placement": []})"),
         R"(projects[0].Placement is no known key; the nearest is "placement")"},
        {R"({"kind": "range", "pointDistance": 1, "camera": {"fromscanner": []}})",
         R"(camera.fromscanner is no known key; the nearest is "fromScanner")"},
        {R"({"kind": "range", "pointDistance": 1, "project": []})",
         R"(project is no known key; the nearest is "projects")"},
    };
    // Cases that name x as their points must not fail for a missing file, so an empty one is
    // there.
    write("x", "");
    for (const auto& [manifest, complaint] : cases) {
        write("solution.json", manifest);
        EXPECT_THAT([&] { readSolution(folder.path()); }, testing::ThrowsMessage<SolutionError>(HasSubstr(complaint)));
    }
    EXPECT_THAT([&] { readSolution(folder.filePath("gone")); },
                testing::ThrowsMessage<SolutionError>(HasSubstr("gone: there is no such folder")));
    // A folder that exists without a manifest gets a different message from a folder that does not
    // exist.
    ASSERT_TRUE(QDir(folder.path()).mkdir("empty"));
    EXPECT_THAT([&] { readSolution(folder.filePath("empty")); },
                testing::ThrowsMessage<SolutionError>(HasSubstr("empty/solution.json: there is no such file")));
    // Sparse: it takes no room, and reading it would take 2 GiB.
    write("solution.json", "{}");
    // The shift is done in 64 bits because 2 << 30 is 2147483648, one more than a 32-bit int
    // holds.
    QFile(folder.filePath("solution.json")).resize(qint64{2} << 30);
    EXPECT_THAT([&] { readSolution(folder.path()); },
                testing::ThrowsMessage<SolutionError>(HasSubstr("solution.json: is larger than 64 MiB")));
}

TEST_F(Projects, AreFoundByAnyOfTheirNames)
{
    const Solution solution = ball(ScanKind::Infrared);
    const Project& second = solution.projects[1];
    VelmProjectsManager manager(solution);
    // A key that finds nothing gives an empty map here, and so an invalid name that equals none of
    // those expected.
    const auto nameOf = [&](const QString& key) { return manager.getProjConfig(key, {})["xmlData"].toMap()["NAME"]; };
    for (const QString& key : {second.name, solution.pathOf(second), second.uuid().toString(),
                               manager.getProjUuidList(second.name)["uuid"].toString()})
        EXPECT_EQ(nameOf(key), second.name);
    // An empty key stands for the first project, while an unknown one finds nothing.
    EXPECT_EQ(nameOf(""), solution.projects[0].name);
    EXPECT_TRUE(manager.getProjConfig("other", {}).isEmpty());
}

TEST_F(Projects, PlacementIsWrittenByRowAndServedByColumn)
{
    VelmProjectsManager manager(ball(ScanKind::Laser));
    // A quarter turn about z, with rows (0, -1, 0), (1, 0, 0) and (0, 0, 1). Read by column it
    // becomes 0, 1, 0, -1, 0, 0, 0, 0, 1, so a missing transposition would show in the signs.
    ASSERT_TRUE(manager.writeProjectRt("scan01", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {4, 5, 6}));
    // Three numbers are no rotation. The placement is read after this refusal, so the checks below
    // also show that the earlier one was kept.
    EXPECT_FALSE(manager.writeProjectRt("scan01", {1, 0, 0}, {4, 5, 6}));
    const QVariantMap placement = manager.getProjConfig("scan01", {{"wantRtData", true}})["RT"].toMap();
    EXPECT_EQ(placement["rot"].toList(), (QVariantList{0, 1, 0, -1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(placement["tran"].toList(), (QVariantList{4, 5, 6}));
}

TEST_F(Projects, FramesComeInBatchesAndLieOnTheObject)
{
    const Solution solution = ball(ScanKind::Laser);
    VelmProjectsManager manager(solution);
    VelmProjectsManager::Frames frames;
    unsigned long cursor = 0;
    // Three frames asked for in twos come as 2, then 1, then 0; reading at the end still counts as
    // success.
    for (const int delivered : {2, 1, 0}) {
        // The count is the number wanted on the way in and the number delivered on the way out, so
        // it is set anew for each batch, while the cursor carries the position on.
        int count = 2;
        ASSERT_TRUE(manager.prepareRW("scan01"));
        ASSERT_EQ(manager.readFrameData("scan01", frames, count, cursor, 0), 1);
        EXPECT_EQ(count, delivered);
    }
    ASSERT_EQ(frames.size(), 3U);
    for (const auto& frame : frames) {
        // A cast to a reference throws if the frame is of another type, where a cast to a pointer
        // would give null.
        Cloud& points = *dynamic_cast<ProjParser::KMLaserFrameInfoV2&>(*frame).cloud;
        // The frame's pose and the project's placement together bring the points into the common
        // frame, where the ball lies about the origin.
        points.rigid_transformation(solution.projects[1].placement * *frame->rt);
        // Keeps a nearly empty cloud from passing on the distance check alone.
        EXPECT_GT(points.vCoords.size(), 200U);
        EXPECT_LT(sphereError(points, kRadius), 1e-3);
    }
}

TEST_F(Projects, DamagedFrameFailsTheReadAndAppendsNothing)
{
    VelmProjectsManager manager(ball(ScanKind::Infrared));
    // The manager already exists when the file is damaged, so the fault has to be found by the
    // read itself.
    write("scan00/2.ply", "ply\n");
    VelmProjectsManager::Frames frames;
    // Starts at a value that cannot be a number of frames, so the 0 expected below must have been
    // set by the failed read.
    int count = -1;
    unsigned long cursor = 0;
    EXPECT_EQ(manager.readFrameData("scan00", frames, count, cursor, 15), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(frames.empty());

    VelmProjectsManager::FrameRecords records;
    EXPECT_FALSE(manager.readAllSpeckleFrame(records, "scan00"));
    // The files of scan01 are whole, so this refusal comes from the range asked for.
    EXPECT_FALSE(manager.readFrames("scan01", records, 2, 2));
    EXPECT_TRUE(records.empty());
}

TEST_F(Projects, AnUnreadablePhotographIsRefusedWhenTheSolutionOpens)
{
    // The solution is read before the photograph is spoilt, so the error can only come from
    // building the models.
    const Solution solution = ball(ScanKind::Cloud);
    write("scan01/1.png", "no image");
    EXPECT_THAT([&] { SolutionModels(solution, folder.path()); },
                testing::ThrowsMessage<SolutionError>(HasSubstr("scan01/1.png")));
}

TEST_F(Projects, WashingDropsOnlyTheStrayPoints)
{
    const Solution solution = ball(ScanKind::Infrared);
    const ScanFrame& frame = solution.projects[0].frames[0];
    Cloud points = readScan(frame);
    const std::size_t onObject = points.vCoords.size();
    // One point added to the file makes the expected counts exact: one more before washing, the
    // old number after.
    points.add_vCoord({30, 0, 60});
    ASSERT_EQ(write_ply_cloud(frame.points.toStdString(), points), 0);

    VelmProjectsManager manager(solution);
    // Reads the frame anew at each call. The record is the caller's to delete, and its owner lives
    // until the size has been taken; if nothing was read, at() throws.
    const auto served = [&] {
        VelmProjectsManager::FrameRecords records;
        manager.readFrames("", records, 0, 1);
        return std::unique_ptr<VxScanFramework::FrameData>(records.at(0))->points()->vCoords.size();
    };
    // Shows that the stray point does reach the reader, so that its absence later is the work of
    // washing.
    EXPECT_EQ(served(), onObject + 1);
    manager.washFrames("scan00", {});
    EXPECT_EQ(served(), onObject);
}

TEST_F(Projects, FramesKeepTheGridOfTheirFileOnEveryRoad)
{
    // The first frame of a project comes with weights, cells and normals, the second with weights only: its reader fits
    // its normals.
    const Solution solution = ball(ScanKind::Infrared);
    const ScanFrame& gridded = solution.projects[0].frames[0];
    const RangeData scan = readScan(gridded);
    ASSERT_TRUE(scan.has_grid());
    // One weight for each point, and the cells that the scan was read with.
    const PointColumns columns{std::vector<float>(scan.vCoords.size(), 0.5F), scan.vUVs};
    ASSERT_EQ(write_ply_cloud(gridded.points.toStdString(), scan, columns), 0);
    const ScanFrame& bare = solution.projects[0].frames[1];
    RangeData bareScan = readScan(bare);
    // The sample file has normals; they are dropped before writing so that the reader must fit its
    // own.
    bareScan.disable_vNrv();
    const PointColumns bareColumns{std::vector<float>(bareScan.vCoords.size(), 0.5F), {}};
    ASSERT_EQ(write_ply_cloud(bare.points.toStdString(), bareScan, bareColumns), 0);

    VelmProjectsManager manager(solution);
    // The same two frames are checked on each road. Only the weights differ: where `weighted` is
    // false they must be missing, not merely unused. A failed ASSERT ends this lambda alone, so
    // the other roads are still checked.
    const auto expectKept = [&](const Cloud* first, const Cloud* second, bool weighted) {
        const auto* kept = dynamic_cast<const RangeData*>(first);
        ASSERT_TRUE(kept) << "the cells make the grid by which the engine judges the frame";
        EXPECT_TRUE(kept->has_grid());
        EXPECT_EQ(kept->height, scan.height);
        EXPECT_EQ(kept->width, scan.width);
        ASSERT_EQ(kept->vUVs.size(), kept->vCoords.size());
        EXPECT_EQ(kept->vUVs[7].u, scan.vUVs[7].u);
        EXPECT_EQ(kept->vUVs[7].v, scan.vUVs[7].v);
        EXPECT_EQ(kept->vWeights.size(), weighted ? kept->vCoords.size() : 0U);
        EXPECT_FALSE(kept->vNrvFitted);
        const auto* bareKept = dynamic_cast<const RangeData*>(second);
        ASSERT_TRUE(bareKept) << "a plain cloud cannot say how its normals came";
        EXPECT_FALSE(bareKept->has_grid()) << "points without cells are not taken as in their scanner's coordinates";
        EXPECT_EQ(bareKept->vWeights.size(), weighted ? bareKept->vCoords.size() : 0U);
        EXPECT_TRUE(bareKept->vNrvFitted);
        EXPECT_EQ(bareKept->vCoords.size(), bareScan.vCoords.size());
    };
    {
        SCOPED_TRACE("weighted records");
        VelmProjectsManager::FrameRecords records;
        ASSERT_TRUE(manager.readFrames("scan00", records, 0, 2));
        // Takes over the raw records, so they are freed at the end of the block, after the checks
        // have used their points.
        const VxScanFramework::OwnedFrames owned(records.begin(), records.end());
        expectKept(owned[0]->points(), owned[1]->points(), true);
    }
    {
        SCOPED_TRACE("plain records");
        VelmProjectsManager::FrameRecords records;
        ASSERT_TRUE(manager.readFrameDataForMesh(records, "scan00"));
        const VxScanFramework::OwnedFrames owned(records.begin(), records.end());
        expectKept(owned[0]->points(), owned[1]->points(), false);
    }
    {
        SCOPED_TRACE("infrared frames");
        VelmProjectsManager::Frames frames;
        int count = -1;
        unsigned long cursor = 0;
        ASSERT_EQ(manager.readFrameData("scan00", frames, count, cursor, 15), 1);
        const auto pointsOf = [&](std::size_t f) {
            // The pointer is only borrowed from the frame, so `frames` must outlive its use.
            return dynamic_cast<const ProjParser::InfraredFrameInfoV2&>(*frames.at(f)).speckleCloudWithWeight.get();
        };
        expectKept(pointsOf(0), pointsOf(1), true);
    }
}

TEST_F(Projects, RangeScansStoreOnlyTheNormalsThatTheirFramesBrought)
{
    // Normals fitted to a frame's points, stored as a range file's normals, would be read back as measured ones.
    const Solution solution = ball(ScanKind::Range);
    const ScanFrame& bare = solution.projects[0].frames[0];
    const RangeData scan = readScan(bare);
    ASSERT_TRUE(scan.has_grid());
    // Only the positions are copied, so the file gets cells but no normals.
    Cloud points;
    points.vCoords = scan.vCoords;
    ASSERT_EQ(write_ply_cloud(bare.points.toStdString(), points, {{}, scan.vUVs}), 0);
    const RangeData measured = readScan(solution.projects[0].frames[1]);
    ASSERT_TRUE(measured.has_normals());

    // Declared before the models, so that the folder is removed only after they are gone.
    const QTemporaryDir work;
    const SolutionModels models(solution, work.path());
    // Reads back what the models stored when they were built. The number is padded to eight
    // digits, so scan 1 is scan00000001.rge.
    const auto stored = [&](int scan) {
        RangeData read;
        EXPECT_EQ(
            CRangeDataIO::read_rge(
                QDir(work.path()).filePath(QString("scan%1.rge").arg(scan, 8, 10, QChar('0'))).toStdString(), read),
            0);
        return read;
    };
    const RangeData first = stored(0);
    EXPECT_EQ(first.vCoords.size(), scan.vCoords.size());
    EXPECT_FALSE(first.has_normals()) << "a reader fits them, and knows them for fitted";
    const RangeData second = stored(1);
    ASSERT_TRUE(second.has_normals());
    // Compared exactly: normals that came with a frame must be stored unchanged.
    EXPECT_EQ(second.vNrvs, measured.vNrvs);
}

TEST_F(Projects, LaserFramesSayWhetherTheirNormalsWereFitted)
{
    // The first frame brings its normals, the second none, so that its reader fits them to its points.
    const Solution solution = ball(ScanKind::Laser);
    const ScanFrame& bare = solution.projects[0].frames[1];
    RangeData scan = readScan(bare);
    scan.disable_vNrv();
    // The cells are still written, so the missing grid expected below is not for want of them in
    // the file.
    ASSERT_EQ(write_ply_cloud(bare.points.toStdString(), scan, {{}, scan.vUVs}), 0);

    VelmProjectsManager manager(solution);
    VelmProjectsManager::Frames frames;
    int count = -1;
    unsigned long cursor = 0;
    ASSERT_EQ(manager.readFrameData("scan00", frames, count, cursor, 0), 1);
    // Both frames looked at below must be there before they are indexed.
    ASSERT_GE(frames.size(), 2U);
    for (const auto& [index, isFitted] : {std::pair{0, false}, std::pair{1, true}}) {
        SCOPED_TRACE(index);
        const Cloud& points = *dynamic_cast<ProjParser::KMLaserFrameInfoV2&>(*frames.at(index)).cloud;
        ASSERT_TRUE(points.has_normals());
        const auto* kept = dynamic_cast<const RangeData*>(&points);
        ASSERT_TRUE(kept) << "a plain cloud cannot say how its normals came";
        EXPECT_EQ(kept->vNrvFitted, isFitted);
        EXPECT_FALSE(kept->has_grid()) << "a laser frame is a few lines, which the engine judges by no grid";
        EXPECT_TRUE(kept->vWeights.empty());
    }
}

TEST_F(Projects, ViewMatricesTakeTheCommonFrameIntoThePhotographs)
{
    Solution solution = ball(ScanKind::Laser);
    VelmProjectsManager manager(solution);
    std::vector<RigidMatrix> views;
    std::vector<RigidMatrix> poses;
    std::vector<CameraInParam> cameras;
    std::vector<CompressedImage*> images;
    // The placement passed in is the project's own, so the views start from the common frame and
    // not from the project's.
    ASSERT_TRUE(
        manager.readTextureFrameData("scan01", views, poses, cameras, images, {}, solution.projects[1].placement));
    ASSERT_EQ(images.size(), 3U);

    for (std::size_t i = 0; i < images.size(); ++i) {
        ColorImage image;
        ASSERT_EQ(std::unique_ptr<CompressedImage>(images[i])->uncompress(image), 0);
        // A view takes the common frame into the camera's, so the translation of its inverse is
        // where the camera stands, seen from the ball's centre.
        const Eigen::Vector3d towardsCamera = views[i].inverse().translation.normalized();
        // A point on the ball to one side of the one nearest the camera, where swapped axes or a
        // wrong turn would move the pixel. The shift is about 0.37 long against a unit vector, so
        // it turns the direction by 22 degrees at most and stays on the near side.
        const Eigen::Vector3d point = kRadius * (towardsCamera + Eigen::Vector3d(0.3, 0.2, 0.1)).normalized();
        const Eigen::Vector3d seen = views[i].apply(point);
        // Pinhole projection: divide by depth, scale by the focal length, add the principal point.
        // The image takes the row first, so y comes before x.
        const auto& pixel = image(qRound(cameras[i].cy + cameras[i].fy * seen.y() / seen.z()),
                                  qRound(cameras[i].cx + cameras[i].fx * seen.x() / seen.z()));
        // The pixel holds its channels in the opposite order to the sampled colour. The tolerance
        // of 0.03 is about 8 steps of 255, over the three channels together.
        EXPECT_LT((pixel.reverse().cast<double>() / 255 - sampleBall(kRadius).color(point)).norm(), 0.03);
    }
}
