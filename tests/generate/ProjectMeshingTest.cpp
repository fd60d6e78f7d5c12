/*
 * Meshes small synthetic shapes as projects and checks the result by topology, area, volume and
 * distance from the ideal shape. A test stores shapes with addProject, which keeps each in its own
 * frame beside its placement, and markers follow through addMarker. A job then runs by message,
 * and the mesh is read back from the committed slot. Projects stay in the data object between the
 * jobs of a test, so runs that differ only in their options can be compared.
 */
#include "tests/generate/GenerateFixture.h"

#include "Generate/MeshingSteps.h"
#include "Generate/PostCloud.h"

#include <QDir>

namespace VelmTest {
namespace {

using VelmAlgorithm::MarkerPtCloud;

class ProjectMeshing : public GenerateFixture {
protected:
    /// Gives the last project a marker, at a place of the common frame.
    MarkerPtCloud& addMarker(const Eigen::Vector3d& position)
    {
        // Needs an earlier addProject: the last placement's inverse takes the common-frame
        // position into the project's own frame, where markers are stored.
        const RigidMatrix toProject = dat()->getAllMatrixs().back().inverse();
        // Brings the marker lists level with the placements, so that back() belongs to the last
        // project; a second marker for it joins the first.
        dat()->getAllMarkers().resize(dat()->getAllMatrixs().size());
        MarkerPtCloud& marker = dat()->getAllMarkers().back().emplace_back();
        marker.position = toProject.apply(position);
        marker.normal = toProject.rotate(Eigen::Vector3d(0, 0, 1));
        marker.radius = 3;
        return marker;
    }

    /// How far the vertices stray from the plane z = 0: the root mean square.
    static double roughness(const BaseTriMesh& mesh)
    {
        // Expects a mesh with vertices: without any, 0 / 0 gives NaN, and the comparisons that use
        // it fail.
        double sum = 0;
        for (const Eigen::Vector3f& vertex : mesh.vCoords)
            sum += vertex.z() * vertex.z();
        return std::sqrt(sum / static_cast<double>(mesh.vCoords.size()));
    }
};

TEST_F(ProjectMeshing, TheModeDecidesWhatBecomesOfAnUnseenSide)
{
    // Two overlapping parts of a ball, neither of which has its underside, and a project without a mesh.
    const BaseTriMesh seen = withHole(sphere(10, 5), {0, 0, -10}, 6);
    // Each part covers the side hole of the other, while the underside is missing from both. One
    // border loop is therefore left, and the merged area is that of `seen`, with the overlap
    // counted once.
    addProject(withHole(seen, {10, 0, 0}, 7));
    addProject(withHole(seen, {-10, 0, 0}, 7));
    // The null mesh gets a matrix too, as meshes and placements are paired by index.
    dat()->getAllTriMeshs().push_back(nullptr);
    dat()->getAllMatrixs().emplace_back();

    for (const int mode : {kOpenMode, kSemiWatertightMode}) {
        SCOPED_TRACE(mode);
        const BaseTriMesh mesh = meshed(kCloud, {{"watertight", mode}, {"scanType", mode}});
        expectSound(mesh);
        EXPECT_EQ(topologyOf(mesh).borderLoops, 1);
        EXPECT_NEAR(area(mesh) / area(seen), 1, 0.04);
        EXPECT_LT(sphereError(mesh, 10), 0.15);
    }
    const BaseTriMesh closed = meshed(kCloud, {{"watertight", kWatertightMode}});
    expectClosed(closed);
    EXPECT_NEAR(volume(closed) / volume(sphere(10, 5)), 1, 0.03);
}

TEST_F(ProjectMeshing, TrimmingKeepsTheInsideOfLargeFaces)
{
    addProject(box({24, 24, 4}));
    expectClosed(meshed(kCloud, {{"watertight", kSemiWatertightMode}}));
}

TEST_F(ProjectMeshing, DepthSimplificationAndLimitSetTheTriangleCount)
{
    addProject(sphere(10, 5));
    const auto triangles = [&](QVariantMap options) {
        options["watertight"] = kWatertightMode;
        const BaseTriMesh mesh = meshed(kCloud, options);
        expectClosed(mesh);
        EXPECT_LT(sphereError(mesh, 10), 0.15);
        return static_cast<double>(mesh.faces.size());
    };
    // The simplify and limit values come without their "isNeed" switches, so they must change
    // nothing here.
    const double fine = triangles({{"depth", 0}, {"simplify", 60}, {"maxTrianglesNum", 100}});
    // The triangle count falls with the square of the point distance. At the 0.5 of addProject the
    // factors 0.8, 1.4 and 2.0 give 0.4, 0.7 and 1.0, so depth 1 leaves (0.4 / 0.7)^2, about 0.33,
    // and depth 2 leaves 0.16.
    EXPECT_NEAR(triangles({{"depth", 1}}) / fine, std::pow(0.8 / 1.4, 2), 0.03);
    EXPECT_NEAR(triangles({{"depth", 2}}) / fine, std::pow(0.8 / 2.0, 2), 0.03);
    EXPECT_NEAR(triangles({{"isNeedSimplify", true}, {"simplify", 60}}) / fine, 0.4, 0.02);
    const double limited = triangles({{"isNeedMaxTriangles", true}, {"maxTrianglesNum", 12000}});
    EXPECT_LE(limited, 11980);
    EXPECT_GT(limited, 11500);
}

TEST_F(ProjectMeshing, SmallPartsAndSmallHolesGoWhenAsked)
{
    const BaseTriMesh holed = withHole(withHole(sheet(40, 80), {-10, 0, 0}, 1), {10, 0, 0}, 5);
    addProject(joined(holed, moved(sheet(2, 4), motion({0, 0, 1}, 0, {0, 0, 8}))));

    const Topology untouched = topologyOf(meshed(kCloud, {{"smallHolePerimeter", 15}}));
    EXPECT_EQ(untouched.pieces, 2);
    // The loops are the outlines of sheet and speck and the two holes. The holes measure about 6.3
    // and 31.4 around, so a limit of 15 fills only the first, and only once the switch is on.
    EXPECT_EQ(untouched.borderLoops, 4);
    // The reference area is about 33 mm2, and the speck has 4.
    EXPECT_EQ(topologyOf(meshed(kCloud, {{"removeSmall", 10}})).pieces, 2);
    // 20 percent of 33 is 6.6, more than the speck's 4, whereas 10 percent is 3.3 and spares it.
    const Topology tidied =
        topologyOf(meshed(kCloud, {{"removeSmall", 20}, {"isNeedFillSmallHole", true}, {"smallHolePerimeter", 15}}));
    EXPECT_EQ(tidied.pieces, 1);
    EXPECT_EQ(tidied.borderLoops, 2);
}

TEST_F(ProjectMeshing, MarkerHolesAreFilledUnlessTheMarkerIsExcluded)
{
    addProject(withHole(withHole(sheet(40, 80), {-10, 0, 0}, 3), {10, 0, 0}, 3));
    addMarker({-10, 0, 0});
    addMarker({10, 0, 0}).markerFlag = MarkerPtCloud::kExcludedFlag;

    // The sheet's outline and two holes make three loops; filling closes the first marker's hole
    // and leaves the excluded one's.
    EXPECT_EQ(topologyOf(meshed(kCloud)).borderLoops, 3);
    EXPECT_EQ(topologyOf(meshed(kCloud, {{"isNeedFillMarkerHole", true}})).borderLoops, 2);
}

TEST_F(ProjectMeshing, FilterSmoothingAndSpikeRemovalCalmTheSurface)
{
    addProject(withNoise(sheet(30, 60), 0.03F));
    const double raw = roughness(meshed(kCloud));
    EXPECT_LT(roughness(meshed(kCloud, {{"filter", 2}})), 0.8 * raw);
    EXPECT_LT(roughness(meshed(kCloud, {{"smooth", 2}})), 0.8 * raw);

    BaseTriMesh spiked = sheet(30, 60);
    spiked.vCoords[spiked.vCoords.size() / 2].z() = 3;
    clearProjects();
    addProject(spiked);
    // Shows that plain meshing keeps the spike, without which the next check would prove nothing.
    EXPECT_GT(meshed(kCloud).bounds().max.z(), 2.9);
    EXPECT_LT(meshed(kCloud, {{"isNeedRemoveSpike", true}}).bounds().max.z(), 0.5);
}

TEST_F(ProjectMeshing, AnEngineFailureBecomesTheLastError)
{
    EXPECT_EQ(apply(kCloud, {{"watertight", kWatertightMode}}), 1);
    EXPECT_EQ(lastError(), EC_PPEmptyData);
}

TEST_F(ProjectMeshing, SavedProjectsAreReplayed)
{
    addProject(sheet(5, 10));
    dat()->getAllTriMeshs()[0] = nullptr; // Leaves a gap in the numbers.
    addProject(moved(sphere(10, 4), motion({0, 0, 1}, 0, {30, 0, 0})));
    addMarker({30, 0, 10});
    addMarker({30, 0, -10}).markerFlag = MarkerPtCloud::kExcludedFlag;
    // QString::arg would take the "%2" for a placeholder, so this prefix catches file names put
    // together by substitution in the wrong order.
    const QString prefix = tempPath("100%2");
    PostCloud worker;
    worker.execute(dat(), {});
    worker.saveProjectData(prefix);
    // The exact list also shows that the project without a mesh leaves no files and that the other
    // keeps its number 1.
    EXPECT_EQ(QDir(tempPath()).entryList(QDir::Files), QStringList({"100%2_mesh_1.stl", "100%2_p3_1", "100%2_rt_1"}));

    clearProjects();
    // A replay commits its mesh but answers 1 and sends no "finishMesh", so meshed(), which
    // expects 0, cannot be used.
    EXPECT_EQ(apply(kCloud, {{"watertight", kWatertightMode}, {"loadPrjFrom", prefix}}), 1);
    EXPECT_EQ(count("finishMesh"), 0);
    expectClosed(committed());
    EXPECT_LT(sphereError(committed(), 10, {30, 0, 0}), 0.2);
    ASSERT_EQ(dat()->getAllMarkers().size(), 1U);
    EXPECT_EQ(dat()->getAllMarkers()[0].size(), 1U);
    EXPECT_LT(sphereError(meshed(kCloud), 10, {30, 0, 0}), 0.2) << "the loaded projects outlive the job";
}

TEST_F(ProjectMeshing, TheEngineIsTunedToThePointDistance)
{
    // A distance of 0 counts as 0.5, hence 0.5 * 1.4 = 0.7. For 0.2 the factor 0.8 would give
    // 0.16, yet the engine still gets 0.2.
    const struct {
        float pointDistance;
        int depth;
        QStringList lines;
    } cases[] = {
        {0.0F, 1, {"_pointDist 0.7\n", "_markerRadius 4.73\n"}},
        {0.2F, 0, {"_pointDist 0.2\n", "_markerRadius 4.63\n", "_poissonRemoveBoundaryRing 0\n"}},
        {0.5F, 0, {"_pointDist 0.4\n", "_poissonRemoveBoundaryRing 2\n", "_maxFillParam 0\n"}},
        {1.5F, 2, {"_pointDist 3\n", "_markerRadius 5.64\n"}},
    };
    for (const auto& [pointDistance, depth, lines] : cases) {
        const LogCapture log;
        dat()->getSolutionMeshPointDis() = pointDistance;
        // No project is present and the result is ignored: the settings are logged even so. The
        // line ends in the expected texts keep 0.7 from matching a longer number.
        apply(kCloud, {{"watertight", 2}, {"depth", depth}, {"isNeedFillSmallHole", true}, {"smallHolePerimeter", 30}});
        for (const QString& line : lines)
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << " for " << pointDistance;
    }
}

TEST(MarkerHoleRadius, FollowsMarkerSizeAndPointDistance)
{
    EXPECT_FLOAT_EQ(getHoleRadius(0.2F, 3, true), 4.2F);
    EXPECT_FLOAT_EQ(getHoleRadius(1.0F, 6, false), 6.175F);
    EXPECT_FLOAT_EQ(getHoleRadius(2.0F, 6, false), 6.9F);
    EXPECT_FLOAT_EQ(getHoleRadius(3.0F, 12, true), 15.66F);
    // A marker size of 4 yields 0, unlike the sizes 3, 6 and 12.
    EXPECT_EQ(getHoleRadius(0.5F, 4, true), 0);
}

} // namespace
} // namespace VelmTest
