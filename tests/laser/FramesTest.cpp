#include "LaserScan/src/inner/LaserFrames.h"
#include "platform/formats/Ply.h"
#include "platform/framework/StateFolder.h"
#include "platform/projects/ProjectFiles.h"
#include "tests/laser/LaserFixture.h"

#include <QFile>

#include <gmock/gmock.h>

using namespace VelmAlgorithm;
using namespace VelmTest;
using namespace VelmPostProcess::BoundingBoxDevideNs;
using Eigen::Vector3f;

namespace {

using LaserFrames = LaserFixture;

void expectOnBall(const Cloud& cloud, float radius)
{
    ASSERT_TRUE(cloud.has_normals());
    EXPECT_LT(sphereError(cloud, radius), 0.15);
    for (std::size_t i = 0; i < cloud.vCoords.size(); ++i)
        ASSERT_GT(cloud.vNrvs[i].dot(cloud.vCoords[i].normalized()), 0.9F);
}

QString diagnostic(const QString& name)
{
    return CommonLib::StateFolder::resolve("./res/" + name);
}

Cloud readPoints(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    Cloud cloud;
    cloud.vNrvEnabled = true;
    while (file.isOpen() && !file.atEnd()) {
        const auto words = file.readLine().trimmed().split(' ');
        cloud.vCoords.emplace_back(words.value(0).toFloat(), words.value(1).toFloat(), words.value(2).toFloat());
        cloud.vNrvs.emplace_back(words.value(3).toFloat(), words.value(4).toFloat(), words.value(5).toFloat());
    }
    return cloud;
}

} // namespace

TEST_F(LaserFrames, HoleCloudsSurroundTheHolesThatNoMarkerLeft)
{
    VelmProjects::Solution solution = openBall(8, 8);
    solution.projects[0].frames[0].detail = true;
    solution.detailPointDistance = 0.2;
    open(solution);
    const RigidMatrix toProject = solution.projects[0].placement.inverse();
    const Vector3f hole(kRadius, 0, 0);
    const BaseTriMesh holed = withHole(withHole(sphere(kRadius, 5), hole, 3), {0, kRadius, 0}, 0.8F);
    const MarkerPtCloud marker{toProject.apply(Eigen::Vector3d(0, 0, kRadius)),
                               toProject.rotate(Eigen::Vector3d(0, 0, 1)), 3};
    delivery["meshList"] = QVariant::fromValue(Meshes{std::make_shared<BaseTriMesh>(moved(holed, toProject))});
    delivery["markersList"] = QVariant::fromValue(std::vector<std::vector<MarkerPtCloud>>{{marker}});
    set("vq_is_open_smooth_mesh_feature_boundary_new", true);
    set("test_save_temp_hole_data", true);
    set("vq_hole_meas_cube_width", 2);

    const LogCapture log;
    meshed();
    EXPECT_TRUE(log.contains("getHoleNeighborClouds_Recs 1"));
    const Cloud around = readPoints(diagnostic("prj_cloud_data_0.asc"));
    expectOnBall(around, kRadius);
    EXPECT_LT(sphereError(around, 0, hole), 3 + 7);

    VelmProjectsManager manager(solution);
    ProjectDataInner project(manager, "scan00");
    project.readFrames(manager);
    EXPECT_EQ(project.normal.clouds.size(), 7U);
    const SharedClouds perFrame = collectHoleClouds(
        "", project, {readPoints(diagnostic("prj_cloud_data_hole0.asc")).vCoords}, HoleGrid::PerFrame);
    expectOnBall(*perFrame.at(0), kRadius);
    EXPECT_LT(sphereError(*perFrame[0], 0, hole), 3 + 14);
}

TEST_F(LaserFrames, AllFramesAreJoinedInTheCommonFrame)
{
    const VelmProjects::Solution solution = openBall(6, 3);
    set("vq_is_open_smooth_mesh_feature_boundary", true);
    set("vq_is_open_save_temp_data", true);
    meshed();

    Cloud all;
    ASSERT_EQ(read_ply_cloud(diagnostic("prj_cloud_data.tbd").toStdString(), all), 0);
    expectOnBall(all, kRadius);
    EXPECT_EQ(all.vCoords.size(), 6 * VelmProjects::readScan(solution.projects[0].frames[0]).vCoords.size());
    EXPECT_TRUE(QFile::exists(diagnostic("mesh_data.stl")));
}

TEST_F(LaserFrames, ProjectWithoutANormalMeshHasNoHoles)
{
    openBall(2, 2);
    auto& laser = dynamic_cast<LaserMeshData&>(*dat());
    laser.loadProjectsData({{"projectData", QVariant::fromValue(TotalLasePrjDataToMesh{{{"scan00", {}}}})}});
    SharedClouds clouds(3);
    laser.getHoleNeighborClouds(clouds);
    EXPECT_TRUE(clouds.empty());
}

TEST_F(LaserFrames, GridOverAHugeBoxKeepsItsHolesApart)
{
    // 2^16 cubes along x and y: in 32 bits every slice would have the same ids.
    BoundingBoxDevide grid(Vector3f::Zero(), {262'143, 262'143, 400});
    EXPECT_EQ(grid.getCubeCount(), (std::int64_t{1} << 32) * 101);
    grid.calcuHoleIDsInCubes({{{50, 50, 50}}, {{50, 50, 300}, {54, 50, 50}}});

    Cloud cloud;
    cloud.vCoords = {{50, 50, 301}, {51, 50, 50}, {50, 50, 150}, {1, 1, 1}, {NAN, 0, 0}};
    IndexLists indices;
    grid.getCloudIndex(&cloud, indices, 2, true, {});
    EXPECT_EQ(indices, (IndexLists{{1}, {0, 1}}));
    EXPECT_EQ(cloud.vCoords[2], Vector3f::Zero()) << "near no hole";
    EXPECT_EQ(cloud.vCoords[3], Vector3f::Ones()) << "in the outermost cubes";
}

TEST_F(LaserFrames, ExperimentalSearchGivesTheSixthToTenthLargestHoles)
{
    BaseTriMesh mesh = sheet(100, 100);
    for (int i = 0; i < 6; ++i)
        mesh = withHole(mesh, {15.0F * static_cast<float>(i) - 40, 0, 0}, static_cast<float>(i) + 1.2F);
    HalfedgeLists holes;
    PointLists rims;
    find_hole_to_opt_test(&mesh, holes, rims);
    EXPECT_EQ(holes.size(), 7U);
    ASSERT_EQ(rims.size(), 2U);

    std::vector<BoundingBox> boxes;
    BoundingBoxDevide::getHoleBoundingBoxVec({rims[1], {}}, boxes);
    EXPECT_TRUE(boxes.at(0).min.isApprox(Vector3f(-45, -5, -4)));
    EXPECT_TRUE(boxes.at(1).empty());
}

TEST_F(LaserFrames, SpeckleFramesAreThinnedToOrientedPoints)
{
    BaseTriMesh points;
    EXPECT_FALSE(ScanProjectMesh::GenerateSpecklePointCloud(dat(), ScanProjectMesh::Off, points, "scan00"));

    const VelmProjects::Solution solution = openBall(8, 8);
    EXPECT_TRUE(
        ScanProjectMesh::GenerateSpecklePointCloud(dat(), ScanProjectMesh::Off, {&points, nullptr}, {"scan00"}));
    expectOnBall(moved(points, solution.projects[0].placement), kRadius);
    EXPECT_NEAR(points.vCoords.size() * 0.8 * 0.8 / area(sphere(kRadius)), 1, 0.6);
}
