// The steps of which the paths are made: parameters, markers, and the three ways in which frames arrive.

#include "Generate/Infrared/IrEngineParams.h"
#include "Generate/Infrared/IrMarkers.h"
#include "Generate/Infrared/KRMultiProjGenProvider.h"
#include "tests/infrared/InfraredFixture.h"

#include <gmock/gmock.h>

#include <numeric>

namespace VelmTest {
namespace {

using namespace VelmAlgorithm;
using testing::IsEmpty;

using Steps = InfraredFixture;

TEST_F(Steps, RequestsBecomeEngineParameters)
{
    configure(infrared(), "nwtRemoveBoundaryRing", 5);
    configure(infrared(), "watertightMaxMem32", 24);
    configure(infrared(), "vq_opentest_set_optstg_of__smooth_feature_line__to_low", true);
    setMemory(32ULL << 30, 16ULL << 30);

    using Mode = MeshingMode;
    struct Expected {
        Mode meshingType;
        float minCurvature;
        int boundaryRings;
        int material;
        int subdivision;
        unsigned maxMem;
    };
    const struct {
        int mode, depth, projects, scanType;
        float pointDistance, resolution;
        Expected ir, km;
    } cases[] = {
        {kOpenMode, 2, 1, 1, 0.0F, 0.5F, {Mode::Open, 0, 2, 0, 0, 24}, {Mode::Open, 0, 2, 0, 0, 0}},
        {kOpenMode, 0, 2, 1, 0.6F, 0.6F, {Mode::Open, 0.04F, 2, 0, 0, 0}, {Mode::OpenOfSeveral, 0.04F, 2, 0, 0, 0}},
        {kSemiWatertightMode, 0, 1, 2, 0.25F, 0.25F, {Mode::Open, 0, 5, 0, 0, 0}, {Mode::Trimmed, 0.16F, 2, 0, 0, 0}},
        {kSemiWatertightMode, 0, 1, 0, 0.2F, 0.2F, {Mode::Open, 0.1F, 0, 3, 1, 0}, {Mode::Trimmed, 0.1F, 0, 3, 0, 0}},
        {kWatertightMode, 0, 1, 0, 0.5F, 0.4F, {Mode::Open, 0.08F, 2, 3, 0, 0}, {Mode::Closed, 0.08F, 2, 0, 0, 0}},
        {kWatertightMode, 2, 1, 1, 0.5F, 0.7F, {Mode::Open, 0.04F, 2, 0, 0, 0}, {Mode::Closed, 0.04F, 2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        dat()->getAllUUIDs() = QStringList{"a", "b"}.mid(0, c.projects);
        dat()->getScanType() = c.scanType;
        dat()->getSolutionMeshPointDis() = c.pointDistance;
        const QVariantMap request{{"watertight", c.mode}, {"depth", c.depth}, {"filter", 1}};
        for (const bool km : {false, true}) {
            SCOPED_TRACE(testing::Message() << "case " << &c - cases << (km ? ", KM" : ""));
            OrvenixPostParam post;
            TriMeshMergeParam merge;
            km ? configureKMEngine(*dat(), MeshingChoice(request), post, merge)
               : configureIrEngine(*dat(), MeshingChoice(request), false, post, merge);
            const Expected& e = km ? c.km : c.ir;
            EXPECT_EQ(std::tie(post._meshingType, post._poissonMinCurv, post._poissonRemoveBoundaryRing, post._mtlType,
                               post._subdivideLevel, post._maxMem),
                      std::tie(e.meshingType, e.minCurvature, e.boundaryRings, e.material, e.subdivision, e.maxMem));
            EXPECT_FLOAT_EQ(post._pointDist, c.resolution);
            EXPECT_EQ(post._optStg, km ? 4 : 1);
            EXPECT_EQ(post._maxFillParam, !km && c.mode == kWatertightMode ? 10000 : 0);
        }
    }
}

TEST_F(Steps, AConfiguredPointDistanceServesOneKMRequest)
{
    configure(infrared(), "solutionPointDis", 0.8);
    for (const float expected : {0.8F, 0.5F}) {
        OrvenixPostParam post;
        TriMeshMergeParam merge;
        configureKMEngine(*dat(), MeshingChoice({}), post, merge);
        EXPECT_EQ(post._pointDist, expected);
    }
}

TEST_F(Steps, MarkersArePlacedWithTheirNormals)
{
    dat()->getAllMatrixs() = {{}, motion({0, 0, 1}, 90, {0, 0, 5})};
    const MarkerPtCloud withoutNormal{{1, 1, 1}, {0, 0, 0}, 6.0};
    const MarkerPtCloud excluded{{2, 2, 2}, {0, 0, 1}, 3.0, 0, MarkerPtCloud::kExcludedFlag};
    const MarkerPtCloud plain{{1, 0, 0}, {1, 0, 0}, 6.0};
    dat()->getAllMarkers() = {{withoutNormal, excluded}, {plain}};

    const auto sized = getMarkerData(*dat(), [](float size) { return size + 1; });
    const auto usable = getUsableMarkerData(*dat());
    ASSERT_EQ(sized.size(), 2U);
    ASSERT_EQ(usable.size(), 2U);
    EXPECT_EQ(sized[0].position, excluded.position);
    EXPECT_EQ(sized[0].radius, 4.0F);
    EXPECT_EQ(usable[0].position, withoutNormal.position);
    for (const RefPtsData& marker : {sized[1], usable[1]}) {
        EXPECT_TRUE(marker.position.isApprox(Eigen::Vector3d(0, 1, 5)));
        EXPECT_TRUE(marker.normal.isApprox(Eigen::Vector3d(0, 1, 0)));
        EXPECT_EQ(marker.corrId, 1);
        EXPECT_EQ(marker.radius, 7.0F);
    }
}

TEST(DepthFrames, BecomeTheirMeasuredPoints)
{
    const auto project = std::make_shared<FrameProject>();
    project->calibration.left = {1000, 2000, 639.5, 511.5};
    project->imageSize = {2, 2};
    IrFrame frame;
    frame.project = project;
    frame.depthImage = std::make_shared<DepthImage>();
    frame.depthImage->width = frame.depthImage->height = 2;
    frame.depthImage->depths = {100, 0, 100, 100};
    frame.depthImage->flags = {0, 0, kDeletedFlag};

    const auto points = pointsFromDepths(frame);
    ASSERT_EQ(points->vCoords.size(), 2U);
    EXPECT_LT((points->vCoords[0] - Eigen::Vector3f(-32, -12.8F, 100)).norm(), 0.1F);
    EXPECT_LT((points->vCoords[1] - Eigen::Vector3f(32, 12.8F, 100)).norm(), 0.1F);

    project->imageSize = {};
    EXPECT_THAT(pointsFromDepths(frame)->vCoords, IsEmpty());
}

/// Projects without files. A project's name is its number of frames, and frame i lies at x = i.
class CountedProjects : public VelmProjectsManager {
public:
    int framesMissing = 0; ///< From the end of each project, whatever "FRAMES" says.
    std::atomic<int> served{0};

    QVariantMap getProjConfig(const QString& project, const QVariantMap&) override
    {
        return {{"xmlData", QVariantMap{{"FRAMES", project.toInt()}}}};
    }

    bool readCameraParam(const QString& project, tagCALIPARAM& calibration, RigidMatrix&) override
    {
        calibration.texture.fx = project.toInt();
        return true;
    }

    bool readFrames(const QString& project, FrameRecords& frames, int first, int count, bool, bool, bool, bool,
                    const QVariantMap&, bool, bool) override
    {
        for (int i = first; i < std::min(first + count, project.toInt() - framesMissing); ++i, ++served)
            frames.push_back(new VxScanFramework::FrameData{{}, poseOf(i), {}, false});
        return true;
    }

    int readFrameData(const QString& project, Frames& frames, int& count, unsigned long& cursor, int) override
    {
        if (project == "throws")
            throw std::bad_alloc();
        count = std::min(count, project.toInt() - static_cast<int>(cursor));
        for (int i = 0; i < count; ++i, ++served)
            frames.emplace_back(std::make_shared<ProjParser::InfraredFrameInfoV2>())->rt =
                poseOf(static_cast<int>(cursor++));
        return 1;
    }

private:
    static std::shared_ptr<RigidMatrix> poseOf(int frame)
    {
        return std::make_shared<RigidMatrix>(Eigen::Matrix3d::Identity(), Eigen::Vector3d(frame, 0, 0));
    }
};

/// Placements that make the x of the frames of "150", "0" and "30" run from 0 to 179.
const QStringList kCounted{"150", "0", "30"};
const std::vector<RigidMatrix> kEndToEnd{{}, {}, motion({0, 0, 1}, 0, {150, 0, 0})};

std::vector<int> range(int begin, int end)
{
    std::vector<int> numbers(end - begin);
    std::iota(numbers.begin(), numbers.end(), begin);
    return numbers;
}

std::vector<int> served(KRMultiProjGenProvider& provider, int begin, int end)
{
    KRMultiProjGenProvider::Frames frames;
    provider.init_frames(begin, end, frames);
    std::vector<int> places;
    for (const VxScanFramework::FrameData* frame : frames) {
        places.push_back(static_cast<int>(frame->pose->translation.x()));
        delete frame;
    }
    return places;
}

TEST(Provider, ServesAllProjectsAsOneSequenceAndStartsOver)
{
    CountedProjects projects;
    KRMultiProjGenProvider provider(&projects, kCounted, kEndToEnd);
    EXPECT_EQ(served(provider, 0, 60), range(0, 60));
    EXPECT_EQ(projects.served, 100);
    for (const int begin : {0, 60, 120})
        EXPECT_EQ(served(provider, begin, begin + 60), range(begin, begin + 60));
    // Any range is the one asked for, also out of turn.
    for (const auto& [begin, end] : {std::pair(150, 170), std::pair(10, 160), std::pair(170, 180)})
        EXPECT_EQ(served(provider, begin, end), range(begin, end));
    for (const auto& [begin, end] : {std::pair(0, 181), std::pair(-1, 5), std::pair(5, 5)})
        EXPECT_THAT(served(provider, begin, end), IsEmpty());
}

TEST(Provider, ServesNothingOfARangeThatIsNotAllThere)
{
    CountedProjects projects;
    KRMultiProjGenProvider unplaced(&projects, kCounted, {{}});
    EXPECT_THAT(served(unplaced, 0, 10), IsEmpty());
    projects.framesMissing = 1;
    KRMultiProjGenProvider provider(&projects, kCounted, kEndToEnd);
    EXPECT_THAT(served(provider, 0, 180), IsEmpty());
}

TEST(FrameQueue, KeepsOrderCamerasAndBatchesAndHoldsTheReaderBack)
{
    const struct {
        FramePace pace;
        int batches;
        int mostAhead;
    } cases[] = {{{10, 7, true}, 26, 30}, {{0, 0, true}, 180, 3}, {{2, 50, true}, 4, 6}, {{10, 5, false}, 36, 180}};
    for (const auto& c : cases) {
        CountedProjects projects;
        std::vector<int> places;
        int batches = 0;
        const auto take = [&](const IrFrame& frame) {
            EXPECT_LE(projects.served - static_cast<int>(places.size()), c.mostAhead);
            EXPECT_EQ(frame.project->calibration.texture.fx, places.size() < 150 ? 150 : 30);
            places.push_back(static_cast<int>(frame.worldPose().translation.x()));
        };
        const FrameSource source{&projects, kCounted, kEndToEnd, FrameKind::Infrared, kInfraredContent};
        const QueueReport report = runFrameQueue(source, c.pace, {take, [&] { ++batches; }});
        EXPECT_EQ(report.result, 0);
        EXPECT_EQ(places, range(0, 180));
        EXPECT_EQ(batches, c.batches);
        EXPECT_THAT(report.summary(4).toStdString(),
                    testing::ContainsRegex("frames: 180, texture.P.: 4, frameIndex. 180, appendIndex: 180$"));
    }
}

TEST(FrameQueue, AnExceptionOnEitherThreadEndsBoth)
{
    CountedProjects projects;
    FrameSource source{&projects, kCounted, kEndToEnd, FrameKind::Infrared, kInfraredContent};
    const FramePace pace{10, 5, true};
    EXPECT_EQ(runFrameQueue(source, pace, {[](IrFrame&) { throw std::runtime_error("sink"); }, {}}).result, 3);
    EXPECT_LE(projects.served, 30);
    source.projects[1] = "throws";
    EXPECT_EQ(runFrameQueue(source, pace, {[](IrFrame&) {}, {}}).result, 7);
}

} // namespace
} // namespace VelmTest
