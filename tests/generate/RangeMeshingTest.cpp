/*
 * Writes simulated scans of a known object to range files, runs meshing or registration jobs on
 * them and compares the outcome with the object and the true poses. Since jobs read the files, a
 * test changes scans before setScans and damages files after it. Registration reports through its
 * own notices, and "confirm" then hands the poses to the host. The last test drives the worker's
 * steps directly instead of sending a request.
 */
#include "tests/generate/GenerateFixture.h"

#include "Generate/PostRangeData.h"

#include <QFile>

namespace VelmTest {
namespace {

using VelmAlgorithm::RangeData;

class RangeMeshing : public GenerateFixture {
protected:
    /// Moves all scans but the first out of place.
    static std::vector<RangeData> displaced(std::vector<RangeData> scans)
    {
        // The first scan stays as the reference that registration aligns the others to. Each other
        // scan gets its own axis, a turn of 2 and a shift of about 0.71, half the axis length of
        // sqrt(2). Nothing is random, so a second call gives the same poses.
        for (std::size_t i = 1; i < scans.size(); ++i) {
            const Eigen::Vector3d axis(std::sin(i), std::cos(i), 1);
            scans[i].RT = motion(axis, 2, axis.reverse() * 0.5) * scans[i].RT;
        }
        return scans;
    }

    /// Keeps `points` of each scan, spread over it.
    static std::vector<RangeData> thinned(std::vector<RangeData> scans, std::size_t points)
    {
        for (RangeData& scan : scans) {
            VelmAlgorithm::Cloud few;
            for (std::size_t i = 0; i < points; ++i) {
                // Even steps through the scan: 8 points out of 800 are those at 0, 100, 200 and so
                // on.
                const std::size_t k = i * scan.vCoords.size() / points;
                few.vCoords.push_back(scan.vCoords[k]);
                few.vNrvs.push_back(scan.vNrvs[k]);
            }
            few.vNrvEnabled = true;
            scan.set_scan(std::move(few));
        }
        return scans;
    }

    QString path(std::size_t scan) { return dat()->getAllRangeDataFullPath().at(scan); }
    // The file still exists but is cut short, which tests a failed read rather than a missing
    // file. Call it after setScans, which writes the files anew.
    void damage(std::size_t scan) { ASSERT_TRUE(QFile::resize(path(scan), 100)); }

    /// Returns the "ret" of the registration, which "meshResult" never tells.
    int registerScans()
    {
        EXPECT_EQ(apply(kRange, {{"globalRegistration", true}}), 0);
        EXPECT_EQ(story(), QStringList({"postProcessStarted", "globalRegistrationFinished", "hideProgress",
                                        "postProcessFinished", "meshResult"}));
        const QVariant result = last("globalRegistrationFinished")["ret"];
        // Both notices must carry the same result, as the code of "meshResult" is 0 even for a
        // failed registration.
        EXPECT_EQ(last("postProcessFinished")["errorCode"], result);
        return result.toInt();
    }

    /// The transforms that "confirm" sends, by path.
    QMap<QString, RigidMatrix> confirmedPoses()
    {
        request(kRange, "confirm", {{"globalRegistration", true}});
        QMap<QString, RigidMatrix> poses;
        for (const QVariantMap& notice : messages("updateRT")) {
            const QVariantMap addresses = notice["rangeDataMap"].toMap();
            // The notice carries addresses of scans as integers, so the pose is copied out at
            // once, while the scans are still loaded.
            for (auto entry = addresses.begin(); entry != addresses.end(); ++entry)
                poses[entry.key()] = reinterpret_cast<const RangeData*>(entry->value<long>())->RT;
        }
        return poses;
    }

    // Must be declared before `truth`, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    const Balls object;
    const std::vector<RangeData> truth = object.scans(10);
};

TEST_F(RangeMeshing, ScansWithoutNormalsGiveTheSurfaceInEveryMode)
{
    std::vector<RangeData> scans = truth;
    for (RangeData& scan : scans)
        scan.disable_vNrv();
    setScans(scans);
    const BaseTriMesh closed = meshed(kRange, {{"watertight", kWatertightMode}, {"depth", 1}});
    expectClosed(closed);
    EXPECT_LT(object.rmsDistance(closed), 0.05);

    // Three scans leave part of the object unseen, so a mesh that isn't closed must have clearly
    // less area than the closed one.
    scans.resize(3);
    setScans(scans);
    for (const int mode : {kOpenMode, kSemiWatertightMode}) {
        const BaseTriMesh mesh = meshed(kRange, {{"watertight", mode}});
        expectSound(mesh);
        EXPECT_LT(area(mesh), 0.8 * area(closed));
        EXPECT_LT(object.rmsDistance(mesh), 0.06);
    }
}

TEST_F(RangeMeshing, AFirstScanWithoutSpacingLeavesTheFallbackPointDistance)
{
    std::vector<RangeData> scans = truth;
    scans[0].vCoords.assign(scans[0].vCoords.size(), scans[0].vCoords.front());
    setScans(scans);
    const LogCapture log(0);
    expectSound(meshed(kRange));
    // The other scans do have a spacing, so this shows that the point distance is taken from the
    // first scan alone.
    EXPECT_TRUE(log.contains("_pointDist 0.5\n"));
}

TEST_F(RangeMeshing, ScansOfAFewPointsEachAreMeshedNearThem)
{
    // A few points a scan lie as far apart as the object is wide, and tell no pitch to mesh it at.
    setScans(thinned(truth, 8));
    const LogCapture log(0);
    const BaseTriMesh mesh = meshed(kRange, {{"watertight", kWatertightMode}, {"depth", 1}});
    expectClosed(mesh);
    // The fallback of 0.5 times the 1.4 of depth 1.
    EXPECT_TRUE(log.contains("_pointDist 0.7\n"));
    EXPECT_LT(object.rmsDistance(mesh), 1.0);
}

TEST_F(RangeMeshing, TheConfigurationSetsTheResolutionOfAClosedMesh)
{
    setScans(truth);
    const auto triangles = [&](int depth) {
        return static_cast<double>(meshed(kRange, {{"watertight", kWatertightMode}, {"depth", depth}}).faces.size());
    };
    const double medium = triangles(1);
    EXPECT_NEAR(triangles(2) / medium, std::pow(1.4 / 2.0, 2), 0.05);
    // Doubling the 1.4 of depth 1 to 2.8 doubles the point distance, which leaves (1.4 / 2.8)^2 =
    // 0.25 of the triangles.
    configure(general(), "rgeLowQualityRatio", 2.8);
    EXPECT_NEAR(triangles(2) / medium, 0.25, 0.05);

    // From here the configured depths decide instead of the point distance. One level less doubles
    // the cell size and so again leaves a quarter of the triangles.
    configure(general(), "usePointDistInMesh", false);
    configure(general(), "config.stripe_config.poss_depth_m", 5);
    configure(general(), "config.stripe_config.poss_depth_l", 4);
    EXPECT_NEAR(triangles(2) / triangles(1), 0.25, 0.05);
}

TEST_F(RangeMeshing, ColoursComeThroughWhenAllScansHaveThem)
{
    std::vector<RangeData> scans(truth.begin(), truth.begin() + 2);
    const Eigen::Vector3f orange(1, 0.5F, 0);
    for (RangeData& scan : scans) {
        scan.vColorEnabled = true;
        scan.vColors.assign(scan.vCoords.size(), orange);
    }
    setScans(scans);
    const BaseTriMesh mesh = meshed(kRange);
    ASSERT_TRUE(mesh.has_colors());
    EXPECT_LT((mesh.vColors.front() - orange).norm(), 0.01);

    // One scan without colours is enough to leave the whole mesh without them.
    scans[1].disable_vColor();
    setScans(scans);
    EXPECT_FALSE(meshed(kRange).has_colors());
}

TEST_F(RangeMeshing, MarkerHolesAreFilledOutToTheEnlargedRadius)
{
    const Balls ball{{{{0, 0, 0}, 20}}};
    RangeData scan = ball.scan({0, 0, 1});
    VelmAlgorithm::RefPtsData& marker = scan.refPts.emplace_back();
    marker.position = scan.RT.inverse().apply(Eigen::Vector3d(0, 0, 20));
    marker.normal = -marker.position.normalized();
    marker.radius = 3;
    scan.enable_vFlag();
    // Flagged points are left out of the surface. They reach out to 3.5, beyond the marker's
    // radius of 3, so a fill that stopped at the plain radius would not close the hole.
    for (std::size_t i = 0; i < scan.vCoords.size(); ++i)
        scan.vFlags[i] = (scan.vCoords[i].cast<double>() - marker.position).norm() < 3.5;
    setScans({scan});

    EXPECT_EQ(topologyOf(meshed(kRange)).borderLoops, 2);
    EXPECT_EQ(topologyOf(meshed(kRange, {{"isNeedFillMarkerHole", true}})).borderLoops, 1);
    // The enlargement serves the fill only and must not be written back to the scan's marker.
    EXPECT_EQ(dat()->getAllRangeData().at(0)->refPts.at(0).radius, 3);
}

TEST_F(RangeMeshing, AJobStoresItsOptionsAndResetsTheTuning)
{
    setScans({truth[0]});
    // An odd value on purpose: the job has to put its default of 50 back.
    configure(general(), "repeat", 3);
    meshed(kRange, {{"smooth", 2}, {"smallHolePerimeter", 12.5}});
    EXPECT_EQ(setting(general(), "repeat"), 50);
    EXPECT_EQ(setting(general(), "smooth"), 2);
    EXPECT_EQ(setting(general(), "smallHolePerimeter"), 12.5);
}

TEST_F(RangeMeshing, AMissingFileFailsMeshingAndRegistration)
{
    setScans(truth);
    ASSERT_TRUE(QFile::remove(path(1)));
    EXPECT_EQ(registerScans(), 1);
    EXPECT_EQ(lastError(), EC_NoRangeData);
    EXPECT_EQ(apply(kRange, {{"watertight", kOpenMode}}), 1);

    setScans({truth[0]});
    EXPECT_EQ(registerScans(), 0) << "one scan is where it belongs";
    // A single scan registers successfully but has nothing to move, so no pose is sent.
    EXPECT_TRUE(confirmedPoses().isEmpty());
    damage(0);
    EXPECT_EQ(registerScans(), 1);
}

TEST_F(RangeMeshing, RegisteredPosesReachTheHostUnderTheirOwnPaths)
{
    // A frame that the sensor filled with zeros has no surface to register, and stays where it is.
    std::vector<RangeData> scans = displaced(truth);
    scans[4].vCoords.assign(scans[4].vCoords.size(), Eigen::Vector3f::Zero());
    setScans(scans);
    damage(2);
    const LogCapture log(0);
    ASSERT_EQ(registerScans(), 0);
    EXPECT_EQ(lastError(), EC_PPOK);
    EXPECT_TRUE(log.contains(path(4)));

    const auto poses = confirmedPoses();
    // The path list stays whole here, so path(i) still names scan i although scan 2 could not be
    // read. Looking poses up by path would reveal any that slipped to a neighbour's file.
    EXPECT_FALSE(poses.contains(path(2)));
    EXPECT_EQ(poses[path(4)].matrix(), scans[4].RT.matrix());
    for (std::size_t i = 0; i < truth.size(); ++i)
        EXPECT_TRUE(i == 2 || i == 4 || poseError(truth[i], poses[path(i)]) < 0.02) << i;
    EXPECT_TRUE(confirmedPoses().isEmpty()) << "they are sent once";
}

TEST_F(RangeMeshing, ARegistrationThatLeavesGapsIsRejected)
{
    setScans(displaced(truth));
    // Without a single round the scans stay displaced. This rejection leaves the last error at OK,
    // while the one below, with a search distance too short to find partners, sets a running
    // error; the return value is the same for both.
    configure(general(), "repeat", 0);
    EXPECT_EQ(registerScans(), kRegistrationRejected);
    EXPECT_EQ(lastError(), EC_PPOK);
    EXPECT_TRUE(confirmedPoses().isEmpty());

    configure(general(), "repeat", 50);
    configure(general(), "max_distance", 0.01);
    EXPECT_EQ(registerScans(), kRegistrationRejected);
    EXPECT_EQ(lastError(), EC_PPRunningError);
}

TEST_F(RangeMeshing, AJobCanRegisterFirst)
{
    setScans(displaced(truth));
    damage(0);
    const BaseTriMesh mesh = meshed(kRange, {{"watertight", kWatertightMode}, {"isGlobalRegistertion", true}});
    EXPECT_EQ(story().mid(0, 3), QStringList({"postProcessStarted", "updateRT", "80"}));
    // The first readable scan stays where it is, and the others join it.
    const RigidMatrix back = truth[1].RT * displaced(truth)[1].RT.inverse();
    EXPECT_LT(object.rmsDistance(moved(mesh, back)), 0.05);
}

TEST_F(RangeMeshing, UnusableScansAreDroppedWithTheirPaths)
{
    // After the damage there is one unreadable file, one scan without points and one usable scan.
    setScans({truth[0], RangeData(), truth[1]});
    damage(0);
    // Taken before the check, which removes paths and would shift the index.
    const QString usable = path(2);
    PostRangeData worker;
    worker.execute(dat(), {});
    worker.readRangeData();
    worker.checkRangeData();
    EXPECT_EQ(dat()->getAllRangeData().size(), 1U);
    EXPECT_EQ(dat()->getAllRangeDataFullPath(), std::vector<QString>{usable});
}

} // namespace
} // namespace VelmTest
