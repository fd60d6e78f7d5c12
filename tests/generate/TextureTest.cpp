/*
 * Textures meshes from photographs and compares the colours with the paint that the photographs
 * were made from. Texturing::open writes a sample solution of a painted ball, puts a manager in
 * place that can spoil photographs, and announces the solution's models to the plug-in. Jobs then
 * run through messages with apply, or straight on a worker with run; both leave their mesh in the
 * committed slot. Since the paint is fixed to the unaligned ball, an aligned mesh is moved back
 * before its colours are compared.
 */
#include "Generate/JBPostCloud.h"
#include "Generate/PostTextureRangeData.h"
#include "Optimization/Preview.h"
#include "km_common/src/ProjectTexture.h"
#include "platform/data/Frames.h"
#include "platform/formats/ImageFile.h"
#include "platform/projects/SampleSolution.h"
#include "platform/projects/SolutionModels.h"
#include "platform/projects/VelmProjectsManager.h"
#include "tests/generate/GenerateFixture.h"
#include "tests/support/Photographs.h"
#include "tests/support/SharedFrame.h"

#include <QFile>
#include <gmock/gmock.h>

namespace VelmTest {
namespace {

using namespace VelmAlgorithm;
using namespace VelmProjects;
using Eigen::Vector3f;

constexpr float kRadius = 12;
const QVariantMap kClosed{{"watertight", kWatertightMode}};
const QVariantMap kTextureOnly{{"textureMap", true}};

/// The colours of sampleBall().
Vector3f gradient(const Vector3f& point)
{
    // Maps -12..12 on each axis to 0..1: x = -12 gives 0, the centre 0.5 and x = 12 gives 1.
    return 0.5F + point.array() / (2 * kRadius);
}

/// A project manager whose photographs a test can spoil.
struct Manager : VelmProjectsManager {
    using VelmProjectsManager::VelmProjectsManager;

    int readFrameData(const QString& project, Frames& frames, int& count, unsigned long& cursor, int flags) override
    {
        // The photographs are spoiled after a normal read and the read's result is passed on
        // unchanged, so a job meets the damage only when it uses the pictures.
        const int result = VelmProjectsManager::readFrameData(project, frames, count, cursor, flags);
        for (const auto& frame : frames)
            if (spoil)
                spoil(frame->tex);
        return result;
    }

    // Left empty, it changes nothing. It gets the pointer by reference, so a test can also take a
    // photograph away altogether.
    std::function<void(std::shared_ptr<RealTexData>&)> spoil;
};

class Texturing : public GenerateFixture {
protected:
    void open(ScanKind kind, const std::function<void(Solution&)>& change = {})
    {
        SampleOptions options;
        options.kind = kind;
        options.shape = sampleBall(kRadius);
        options.pointDistance = 0.6;
        options.views = 14;
        // With 14 views this makes seven projects of two photographs each.
        options.framesPerProject = 2;
        Solution solution = writeSampleSolution(tempPath("solution"), options);
        if (change)
            change(solution);
        manager = std::make_shared<Manager>(solution);
        addHostObject("VelmProjectsManager", manager);
        models = std::make_unique<SolutionModels>(solution, tempPath());
        for (const QVariantMap& announcement : models->announcements())
            send(SolutionModels::kTopic, announcement);
    }

    /// Runs the worker for a kind of data directly.
    int run(ScanKind kind, const QVariantMap& request)
    {
        // The worker is a temporary, so whatever a test checks afterwards must have been left in
        // the data object.
        return kind == ScanKind::Range ? PostTextureRangeData().execute(dat(), request)
                                       : PostCloud().execute(dat(), request);
    }

    QString photographOf(size_t scan)
    {
        // Scan and photograph are paired by file name: "scan.part2.rge", used below, goes with
        // "scan.bmp".
        return PostTextureRangeData::photographPath(dat()->getAllRangeDataFullPath().at(scan));
    }

    void expectColouredOnly()
    {
        EXPECT_FALSE(committed().textureEnabled);
        EXPECT_TRUE(committed().has_colors());
    }

    std::shared_ptr<Manager> manager;
    std::unique_ptr<SolutionModels> models;
};

class TexturingEither : public Texturing, public testing::WithParamInterface<ScanKind> {};
INSTANTIATE_TEST_SUITE_P(, TexturingEither, testing::Values(ScanKind::Range, ScanKind::Cloud),
                         [](const auto& kind) { return kind.param == ScanKind::Range ? "Range" : "Cloud"; });

TEST_P(TexturingEither, PhotographsReplaceTheVertexColoursAndAnAlignedMeshStaysPut)
{
    open(GetParam());
    const LogCapture log(0);
    ASSERT_EQ(run(GetParam(), kClosed), 0);
    EXPECT_LT(worstColourError(committed(), gradient), 12);
    EXPECT_FALSE(committed().vColorEnabled);
    // Must come before the second run, which does log this text into the same capture.
    EXPECT_FALSE(log.contains("atlas_generation"));

    const RigidMatrix alignment = motion({1, 1, 0}, 70, {30, -8, 12});
    committed().rigid_transformation(alignment);
    dat()->getFinalAlignMatrix() = alignment;
    // Takes the first run's texture away, so that the colours found below can only come from the
    // second run.
    committed().disable_texture();
    const BaseTriMesh aligned = committed();

    ASSERT_EQ(run(GetParam(), {{"textureMap", true}, {"hightQualityExtend", true}}), 0);
    expectSameGeometry(committed(), aligned);
    EXPECT_LT(worstColourError(moved(committed(), alignment.inverse()), gradient), 12);
    EXPECT_TRUE(log.contains("VelmAlgorithm::atlas_generation=0"));
}

// The camera's place beside the scanner says nothing where the scanner's place is unknown: from the shared origin, in
// front of the ball here, the photographs would paint it wrongly.
TEST_P(TexturingEither, PhotographsOfScansExportedIntoOneFrameAreLeftOutAndTheMeshKept)
{
    for (const Vector3f& origin : {Vector3f(0, 0, 0), Vector3f(0, 0, -60)}) {
        open(GetParam(), [&](Solution& solution) { intoOneFrame(solution, origin); });
        const LogCapture log(1);
        // Leaving all photographs out is no failure: the job still succeeds and the mesh keeps its
        // vertex colours.
        ASSERT_EQ(run(GetParam(), kClosed), 0) << origin.transpose();
        EXPECT_GT(committed().faces.size(), 1000U);
        expectColouredOnly();
        EXPECT_TRUE(log.contains("the photographs of frames 0, 1") && log.contains(" are left out"));
    }
}

TEST_F(Texturing, RetexturingUndoesOnlyTheAlignmentsOfTheCommittedMesh)
{
    open(ScanKind::Cloud);
    const RigidMatrix alignment = motion({1, 1, 0}, 70, {3, -1, 2});
    Preview preview(*dat());
    const auto expectRetextured = [&](const RigidMatrix& moves) {
        ASSERT_EQ(apply(kCloud, kTextureOnly), 0);
        EXPECT_LT(worstColourError(moved(committed(), moves.inverse()), gradient), 12);
    };
    ASSERT_EQ(apply(kCloud, kClosed), 0);
    preview.restart();
    preview.align(alignment);
    // The alignment was previewed but never committed, so the mesh must be textured as if it had
    // not been moved.
    expectRetextured({});

    preview.restart();
    preview.align(alignment);
    preview.commit();
    // This job fails and leaves the mesh alone, so it must not forget the committed alignment
    // either.
    EXPECT_EQ(apply(kCloud, {{"watertight", 3}}), 1);
    expectRetextured(alignment);
    // The second pass shows that retexturing neither uses up the alignment nor applies it twice.
    expectRetextured(alignment);

    // A new mesh starts unaligned, so the earlier alignment no longer counts.
    ASSERT_EQ(apply(kCloud, kClosed), 0);
    expectRetextured({});
}

TEST_P(TexturingEither, RetexturingNeedsAMesh)
{
    open(GetParam());
    EXPECT_EQ(run(GetParam(), kTextureOnly), 1);
    EXPECT_EQ(lastError(), EC_NoMesh);
}

TEST_F(Texturing, FailedFusionFailsTheJobAndKeepsTheMesh)
{
    open(ScanKind::Cloud);
    manager->spoil = [](std::shared_ptr<RealTexData>& tex) {
        // Three bytes marked as compressed cannot be decoded, so the fusion is left without a
        // usable picture.
        tex->compressed = RealTexData::kCompressed;
        tex->compressedBytes = {1, 2, 3};
    };
    EXPECT_EQ(apply(kCloud, kClosed), 1);
    EXPECT_EQ(lastError(), EC_PPEmptyData);
    expectColouredOnly();

    // With an alignment set, a failed retexturing that left the mesh in the unaligned frame would
    // show in the comparison.
    dat()->getFinalAlignMatrix() = motion({0, 1, 0}, 5, {1, 0, 0});
    const BaseTriMesh before = committed();
    EXPECT_EQ(apply(kCloud, kTextureOnly), 1);
    expectSameGeometry(committed(), before);
    expectColouredOnly();
}

TEST_F(Texturing, ColouredScansWithoutFramesKeepTheirColours)
{
    open(ScanKind::Range);
    // Through this controller the scans are meshed with their vertex colours only; a request for
    // texture alone therefore fails, and the mesh keeps what it has.
    EXPECT_EQ(apply(kRange, kClosed), 0);
    expectColouredOnly();
    EXPECT_EQ(apply(kRange, kTextureOnly), 1);
    expectColouredOnly();
}

TEST_F(Texturing, RawFramesAndFramesWithoutAPhotographPairWithTheRightCameras)
{
    open(ScanKind::Cloud);
    // The lambda keeps its own count of photographs across calls. It turns each into raw,
    // uncompressed pixels, then removes the second and cuts the seventh short.
    manager->spoil = [frame = 0](std::shared_ptr<RealTexData>& tex) mutable {
        ColorImage image;
        ASSERT_EQ(decode_rgb_image(tex->compressedBytes.data(), tex->compressedBytes.size(), image), 0);
        // Raw pixels are expected in the transposed order of the decoded image.
        image.pixels.transposeInPlace();
        tex->pixels.assign(image.data(), image.data() + image.byte_count());
        tex->compressed = '0';
        if (++frame == 2)
            tex.reset();
        if (frame == 7)
            tex->pixels.resize(10);
    };
    ASSERT_EQ(apply(kCloud, kClosed), 0);
    // If the pictures after a dropped one moved up by one camera, the colours would be far off.
    EXPECT_LT(worstColourError(committed(), gradient), 12);
}

TEST_F(Texturing, UnreadablePhotographsAreLoggedAndLeftOut)
{
    open(ScanKind::Range);
    const LogCapture log(0);
    ASSERT_TRUE(QFile::remove(photographOf(1)) && QFile::resize(photographOf(6), 5000));
    ASSERT_EQ(run(ScanKind::Range, kClosed), 0);
    EXPECT_LT(worstColourError(committed(), gradient), 12);
    EXPECT_TRUE(log.contains("file: " + photographOf(1)) && log.contains("file: " + photographOf(6)));

    // The result of remove is ignored, since photograph 1 is already gone.
    for (size_t scan = 0; scan < dat()->getAllRangeDataFullPath().size(); ++scan)
        QFile::remove(photographOf(scan));
    EXPECT_EQ(run(ScanKind::Range, kClosed), 1);
    EXPECT_EQ(lastError(), EC_PPEmptyData);
    expectColouredOnly();
}

TEST_F(Texturing, ARangeScanWithoutPointsIsLeftOut)
{
    open(ScanKind::Range);
    ASSERT_EQ(run(ScanKind::Range, kClosed), 0);
    const BaseTriMesh without = committed();
    const QString empty = tempPath("empty.rge");
    ASSERT_EQ(CRangeDataIO::write_rge(empty.toStdString(), RangeData()), 0);
    auto& paths = dat()->getAllRangeDataFullPath();
    // Placed first, the empty scan would shift every later pairing by index and would be the scan
    // that sets the point distance. The unchanged geometry shows that it has no part in the
    // meshing.
    paths.insert(paths.begin(), empty);
    const LogCapture log(0);
    ASSERT_EQ(run(ScanKind::Range, kClosed), 0);
    EXPECT_TRUE(committed().textureEnabled);
    expectSameGeometry(committed(), without);
    EXPECT_TRUE(log.contains(empty));
}

TEST_F(Texturing, ColumnsFrom960AreMaskedAndTallPhotographsScaleTheCamera)
{
    // The photograph has twice the grid's size, and is red from the grid's column 960 on.
    const Vector3f green(0, 1, 0);
    const Paint paint = [&](const Vector3f& point) { return point.x() < 0 ? green : Vector3f(1, 0, 0); };
    // The top of so large a ball is practically the plane z = 0: at a corner of the sheet, about
    // 14 from the middle, it lies only 200 / 2e6 = 0.0001 lower.
    const Photograph picture =
        photograph({{{{0, 0, -1e6}, 1e6}}}, {0, 0, 1}, paint, {1300, 2560, {1920, 650, 2000, 2000}});
    ASSERT_EQ(write_rgb_image(tempPath("scan.bmp").toStdString(), picture.image), 0);
    auto scan = std::make_unique<RangeData>();
    scan->width = 1280;
    scan->height = 650;
    scan->cameraRT = motion({0, 1, 0}, 10, {3, 0, 0});
    // cameraRT leads from the camera to the scanner and RT from there to the common frame, so RT *
    // cameraRT is the inverse of the photograph's pose.
    scan->RT = picture.pose.inverse() * scan->cameraRT.inverse();
    dat()->getAllRangeData().push_back(scan.release());
    dat()->getAllRangeDataFullPath().push_back(tempPath("scan.part2.rge"));
    // Half the photograph's camera values, for the grid of half its size. At 1300 rows the
    // calibration is scaled by 2, which gives 1920, 650, 2000 and 2000 again.
    dat()->getCaliParam().texture = {960, 325, 1000, 1000};
    committed() = sheet(20, 20);

    dat()->setTextureFusionWithMask(false);
    ASSERT_EQ(run(ScanKind::Range, kTextureOnly), 0);
    EXPECT_LT(worstColourError(committed(), paint), 1);
    // The mask drops the red half of the photograph, and the part of the sheet it showed takes its
    // colour from the green that is left.
    dat()->setTextureFusionWithMask(true);
    ASSERT_EQ(run(ScanKind::Range, kTextureOnly), 0);
    EXPECT_LT(worstColourError(committed(), plain(green)), 1);
}

TEST_F(Texturing, PhotographsReadByProjectPaintOneMeshOrAMergedOne)
{
    open(ScanKind::Cloud);
    const BaseTriMesh ball = sphere(kRadius, 4);
    const std::vector<const BaseTriMesh*> meshes(dat()->getAllTriMeshs().begin(), dat()->getAllTriMeshs().end());
    ProjectPhotographs photographs;
    BaseTriMesh single = ball;
    // A failed read adds no photographs, so the fusion below has nothing to work with and must
    // leave the mesh as it was.
    EXPECT_FALSE(photographs.read(*manager, "no such project", ball, {}));
    EXPECT_EQ(runSingleProjectTextureFusionLegacy(single, photographs, {}, {}), 1);
    expectSameGeometry(single, ball);

    for (int i = 0; i < static_cast<int>(meshes.size()); ++i)
        ASSERT_TRUE(photographs.read(*manager, dat()->getAllUUIDs()[i], ball, dat()->getAllMatrixs()[i]));
    // Each photograph records its project's number in the order of reading. The failed read took
    // no number, so the numbers match the indices of `meshes` and of the face sets used below.
    EXPECT_THAT(photographs.imageProjects, testing::ElementsAre(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6));
    ASSERT_EQ(runSingleProjectTextureFusionLegacy(single, photographs, {}, {}), 0);
    EXPECT_LT(worstColourError(single, gradient), 12);

    BaseTriMesh merged = ball;
    std::vector<BitFlagVec> faces;
    ASSERT_EQ(mapProjectsToMesh(meshes, dat()->getAllMatrixs(), merged, faces), 0);
    ASSERT_EQ(fuseProjects(merged, faces, photographs, {}, {}), 0);
    EXPECT_LT(worstColourError(merged, gradient), 12);
}

TEST(TextureSizes, FollowTheScanner)
{
    // 1300 and 1900 rows are special cases: their direct neighbours tested here give 1 or 3
    // instead of 2.
    for (const auto& [rows, scale] : {std::pair(1299, 1), {1300, 2}, {1301, 3}, {1899, 3}, {1900, 2}})
        EXPECT_EQ(calibration_scale(rows), scale) << rows;
    EXPECT_EQ(PostCloud().getImageHeight(1024), 960);
    EXPECT_EQ(JBPostCloud().getImageHeight(1024), 1024);
}

} // namespace
} // namespace VelmTest
