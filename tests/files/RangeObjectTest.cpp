/*
 * Exercises a scan object from filling its grid through transformations to saving and loading. The
 * fixture gives scan and loaded the same folder and name, so whatever scan saves is what loaded
 * reads. Tests compare the two to learn what the file holds.
 */
#include "tests/support/PluginFixture.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"
#include "velmRangeData/velmRangeData.h"

#include <gtest/gtest.h>

using namespace velmScan;
using namespace VelmTest;

namespace {

/// A scan of four points on a wall, whose file lies in a temporary folder.
class RangeObject : public testing::Test {
protected:
    RangeObject()
    {
        scan.setData(2, 2, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 1, 1}, {300, 300, 300, 300});
        for (velmRangeData* object : {&scan, &loaded}) {
            object->setDirectory(AsciiToText((folder.path(".") + '/').c_str()).c_str());
            // One letter outside ASCII and one character beyond 16 bits test the conversion of the
            // file name.
            object->setName(L"St\u00FCck \U0001F600");
        }
    }

    // Declared before the scans, so it is destroyed after them.
    TempFolder folder;
    velmRangeData scan, loaded;
};

TEST_F(RangeObject, GridWithBadIdsGivesTheRest)
{
    EXPECT_EQ(scan.getValidFN(), 4);
    const LogCapture log;
    // Three rows of two cells need 6 ids but only 5 are given; -1 and the out-of-range 5 yield no
    // point. Cell 0 names point 1 and cell 2 names point 0, so the points come out in cell order.
    // Blue is one value short, and point 1 gets 0 for it.
    velmRangeData::RangeDataInfo info{2, 3, {1, -1, 0, 5, -1}, {10, 20}, {0, 0}, {300, 300}, {0, 255}, {51, 0}, {255}};
    ASSERT_EQ(scan.setData(info), 0);
    ASSERT_TRUE(scan.is_legal());
    EXPECT_EQ(scan.vCoords, (std::vector<Eigen::Vector3f>{{20, 0, 300}, {10, 0, 300}}));
    EXPECT_EQ(scan.vColors, (std::vector<Eigen::Vector3f>{{1, 0, 0}, {0, 0.2f, 1}}));
    EXPECT_EQ(std::tuple(scan.vUVs[1].u, scan.vUVs[1].v, scan.getValidFN()), std::tuple(1, 0, 0));
    EXPECT_TRUE(log.contains("<::setData> index:  5x.size(): 2y.size(): 2z.size(): 2"));
    // The last cell has u = 2 and v = 1, so its index 2 * 2 + 1 = 5 lies just past the list.
    EXPECT_TRUE(log.contains("<::setData>[Failed]  (u*width + v) >= idList.size() 5 5"));

    info.b.clear();
    EXPECT_EQ(scan.setData(info), 0);
    EXPECT_FALSE(scan.vColorEnabled);
    info.z.clear();
    EXPECT_EQ(scan.setData(info), -1);
}

TEST_F(RangeObject, TransformsGoByRowAndMoveTheReferencePoints)
{
    // The -2 makes the matrix non-orthogonal, so its transpose is not its inverse.
    const std::array<double, 9> rotation{0, -2, 0, 1, 0, 0, 0, 0, 1};
    const std::array<double, 3> translation{10, 20, 30};
    // Without a translation the call changes nothing.
    scan.setTransformation(rotation.data(), nullptr);
    EXPECT_TRUE(scan.RT.is_identity());
    scan.setTransformation(rotation.data(), translation.data());
    std::array<double, 9> r{};
    std::array<double, 3> t{};
    scan.getTransformation(r.data(), t.data());
    EXPECT_EQ(std::tie(r, t), std::tie(rotation, translation));

    scan.refPts = {{{1, 2, 3}, {1, 0, 0}, 0, 1, 4}};
    scan.RefPt();
    // x is -2 * 2 + 10 = 6 and y is 1 + 20 = 21. Going back needs the true inverse: the transpose
    // would give y = 8.
    EXPECT_TRUE(scan.refPts[0].position == Eigen::Vector3d(6, 21, 33) && scan.refPts[0].normal.y() == 1);
    scan.inverseRefPt();
    EXPECT_TRUE(scan.refPts[0].position.isApprox(Eigen::Vector3d(1, 2, 3)));
}

TEST_F(RangeObject, OnlyAZeroRotationMeansNoSecondCamera)
{
    const RigidMatrix first = motion({0, 0, 1}, 10);
    // A valid rotation without translation whose entries sum to -1; it must still count as a
    // second camera.
    const RigidMatrix halfTurn(Eigen::Vector3d(1, -1, -1).asDiagonal(), {0, 0, 0});
    scan.setCameraTransformation(first, RigidMatrix(Eigen::Matrix3d::Zero(), {1, 2, 3}));
    EXPECT_EQ(scan.cameraRT2.rotation, first.rotation);
    scan.setCameraTransformation(first, halfTurn);
    ASSERT_EQ(scan.saveData(), 0);
    ASSERT_EQ(loaded.loadData(true), 0);
    EXPECT_EQ(loaded.cameraRT2.rotation, halfTurn.rotation);
}

TEST_F(RangeObject, LoadTurnsOrRecomputesTheNormals)
{
    EXPECT_EQ(velmRangeData().getFullPath(), L"./Object.rge");
    EXPECT_NE(loaded.loadData(true), 0);
    // The last two normals deliberately disagree with the flat wall, which tells stored normals
    // from recomputed ones.
    scan.vNrvs = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
    ASSERT_EQ(scan.saveData(), 0);
    EXPECT_EQ(folder.names(), QStringList{QString::fromUtf8("St\u00FCck \U0001F600.rge")});
    // Nothing is saved after this, so the 7 read back below shows that updateRT also changes the
    // file.
    ASSERT_EQ(scan.updateRT(motion({0, 0, 1}, 0, {7, 0, 0})), 0);

    ASSERT_EQ(loaded.loadData(true), 0);
    // Loading with true reverses the stored normals; loading with false computes them from the
    // points and gives (0, 0, -1).
    EXPECT_EQ(loaded.vNrvs[2], Eigen::Vector3f(-1, 0, 0));
    EXPECT_TRUE(loaded.has_flags() && loaded.RT.translation.x() == 7);
    ASSERT_EQ(loaded.loadData(false), 0);
    EXPECT_TRUE(loaded.vNrvs[2].isApprox(Eigen::Vector3f(0, 0, -1)));

    ASSERT_EQ(scan.saveAsc(AsciiToText(folder.path("a.asc").c_str()).c_str()), 0);
    // The coordinates are written without the translation of 7.
    EXPECT_EQ(folder.read("a.asc").rfind("0.000000 0.000000 300.000000 0.000000 0.000000 1.000000\n1.0", 0), 0u);
}

TEST_F(RangeObject, CodePointsAreDroppedFromTheNextSave)
{
    // 100001 survives beside 5 or 100000, but 100001 and 200000 are both dropped, so the list is
    // judged as a whole. updateBySample still stores both points; it is the saveData of loaded
    // that removes them.
    for (const auto& [secondId, keptCount] : {std::pair(5, 2u), {100000, 2u}, {200000, 0u}}) {
        SCOPED_TRACE(secondId);
        ASSERT_EQ(scan.saveData(), 0);
        scan.refPts.resize(2);
        scan.refPts[0].corrId = 100001;
        scan.refPts[1].corrId = secondId;
        ASSERT_EQ(scan.updateBySample(), 0);
        ASSERT_EQ(loaded.loadData(true), 0);
        EXPECT_EQ(loaded.refPts.size(), 2u);
        ASSERT_EQ(loaded.saveData(), 0);
        ASSERT_EQ(scan.loadData(true), 0);
        EXPECT_EQ(scan.refPts.size(), keptCount);
    }
}

} // namespace
