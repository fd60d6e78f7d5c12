/*
 * Builds scans, markers, images and numbers in memory and checks that writing and reading them
 * back keeps their values, and that damaged bytes are refused. slope() makes the scan from which
 * the scan, point file and range file tests start, while the other tests make their own data.
 * Files live in a TempFolder local to the test, so no state passes between tests. The range and
 * image tests cut a valid file at many lengths, and the range and marker tests also check that a
 * refused read leaves the earlier result in place.
 */
#include "platform/data/Result.h"
#include "platform/formats/ImageFile.h"
#include "platform/formats/MarkerFile.h"
#include "platform/formats/NumberText.h"
#include "platform/formats/Ply.h"
#include "platform/formats/RangeFile.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>

using namespace VelmAlgorithm;
using namespace VelmTest;

namespace {

// The slope is the plane z = 300 + 0.5x, so its normal is along (0.5, 0, -1), about (0.447, 0,
// -0.894) at unit length. The negative z points back to the scanner.
const Eigen::Vector3f kSlopeNormal = Eigen::Vector3f(0.5f, 0, -1).normalized();

/// A slope in front of the scanner whose right half lies `step` further back.
RangeData slope(int size, float step, bool withGrid)
{
    Cloud points;
    std::vector<RangeData::UVCoord> cells;
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
            // With size 12 and step 40, column 5 lies at 302.5 and column 6 at 343: neighbours
            // differ by 0.5 except across the step, where they differ by 40.5.
            points.add_vCoord(Eigen::Vector3f(col, row, 300 + 0.5f * col + (col < size / 2 ? 0 : step)));
            cells.push_back({row, col});
        }
    }
    RangeData scan;
    // An empty cell list of the same type stands for a scan without a grid.
    scan.set_scan(points, std::vector<float>(cells.size(), 0.5f), withGrid ? cells : decltype(cells)());
    return scan;
}

TEST(RangeData, NormalsFaceTheScannerAndDoNotBendAtAStep)
{
    for (const bool withGrid : {true, false}) {
        const RangeData scan = slope(12, 40, withGrid);
        EXPECT_EQ(scan.has_grid(), withGrid);
        ASSERT_TRUE(scan.is_legal() && scan.has_normals());
        // A normal that took in a neighbour from across the step would tilt far beyond this
        // tolerance, so the points beside the step decide the test.
        for (const Eigen::Vector3f& normal : scan.vNrvs)
            EXPECT_LT((normal - kSlopeNormal).norm(), 1e-3);
    }
    // A single point has no neighbours to span a plane, so its normal falls back to the direction
    // towards the scanner.
    EXPECT_EQ(slope(1, 0, true).vNrvs[0], Eigen::Vector3f(0, 0, -1));
}

TEST(RangeData, ListsStayInStepWithThePoints)
{
    RangeData scan = slope(3, 0, true);
    scan.vDirEnabled = true;
    scan.vDirs.assign(9, Eigen::Vector3f::UnitX());
    scan.enable_vFlag();
    // The index of the new point is returned, which is the former count of 3 * 3 points.
    EXPECT_EQ(scan.add_vCoord({1, 2, 3}), 9);
    // The list of directions must grow along with the points, here by a default that faces the
    // scanner.
    EXPECT_EQ(scan.vDirs.back(), Eigen::Vector3f(0, 0, -1));
    EXPECT_TRUE(scan.is_legal());

    // Removes the corner (0, 0, 300) and the added point (1, 2, 3). Other points still reach x =
    // 0, y = 0 and z = 300, so the box begins at (10, 0, 300) after the shift; had the added point
    // counted, z would be 3.
    scan.vFlags[0] = scan.vFlags[9] = kDeletedFlag;
    scan.RT.translation = {10, 0, 0};
    Eigen::Vector3f min, max;
    scan.get_global_boundBox(min, max);
    EXPECT_EQ(min, Eigen::Vector3f(10, 0, 300));
    scan.squeeze(true);
    // Squeezing leaves 8 of the 10 points. Repairing drops the one that is not a number, which
    // leaves 7.
    scan.vCoords[0].x() = NAN;
    EXPECT_FALSE(scan.is_legal());
    scan.repair_illegal();
    ASSERT_TRUE(scan.is_legal() && scan.has_grid());
    ASSERT_EQ(scan.vCoords.size(), 7u);
    // In slope() x is the column and y the row, so a point whose cell still belongs to it has x
    // equal to v and y equal to u. A list that was not compacted with the points would fail here.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(scan.vCoords[i].head<2>(), Eigen::Vector2f(scan.vUVs[i].v, scan.vUVs[i].u));

    scan.resize_vn(20);
    EXPECT_TRUE(scan.is_legal());
    // Normals, directions and weights described the old points, so replacing the points must drop
    // them.
    scan.set_vCoords(std::vector<Eigen::Vector3f>(5, Eigen::Vector3f::Zero()));
    EXPECT_TRUE(scan.is_legal() && !scan.vNrvEnabled && !scan.vDirEnabled && scan.vWeights.empty());
}

TEST(PointFile, KeepsNormalsColorsWeightsAndCells)
{
    const TempFolder folder;
    RangeData scan = slope(4, 0, true);
    scan.enable_vColor();
    // Each channel is a whole multiple of 1/255 (0.2 is 51/255), so the comparison below can be
    // exact even for channels of one byte.
    scan.vColors[6] = {1, 0.2f, 0};
    ASSERT_EQ(write_ply_cloud(folder.path("scan.ply"), scan, {scan.vWeights, scan.vUVs}), kSuccess);

    Cloud back;
    PointColumns columns;
    ASSERT_EQ(read_ply_cloud(folder.path("scan.ply"), back, &columns), kSuccess);
    EXPECT_EQ(back.vCoords, scan.vCoords);
    EXPECT_EQ(back.vNrvs, scan.vNrvs);
    EXPECT_EQ(back.vColors, scan.vColors);
    EXPECT_EQ(columns.weights, scan.vWeights);
    // Point 6 of a grid four cells wide lies in row 1, column 2.
    EXPECT_EQ(std::pair(columns.cells.at(6).u, columns.cells.at(6).v), std::pair(1, 2));

    // back and columns still hold 16 points here, so the empty result shows that reading replaces
    // their content instead of adding to it.
    ASSERT_EQ(write_ply_cloud(folder.path("scan.ply"), Cloud()), kSuccess);
    ASSERT_EQ(read_ply_cloud(folder.path("scan.ply"), back, &columns), kSuccess);
    EXPECT_TRUE(back.vCoords.empty() && columns.cells.empty());
}

TEST(RangeFile, KeepsTheScanAndRefusesAnyOtherLength)
{
    const TempFolder folder;
    const std::string path = folder.path("scan.rge");
    RangeData scan = slope(3, 0, true);
    scan.enable_vFlag();
    scan.vFlags[4] = kDeletedFlag;
    scan.cameraRT2 = motion({0, 1, 0}, 10, {1, 2, 3});
    ASSERT_EQ(CRangeDataIO::write_rge(path, scan), kSuccess);
    // Set after the file was written, so only the update of the reference points can bring it into
    // the file. The pose likewise reaches the file only through its own update, and the second
    // update must keep what the first one wrote.
    scan.refPts = {{{1, 2, 3}, {0, 0, -1}, 17, 0.5f, 4}};
    const RigidMatrix pose = motion({1, 1, 0}, 30, {4, 5, 6});
    ASSERT_EQ(CRangeDataIO::update_rge_refpoints(path, scan), kSuccess);
    ASSERT_EQ(CRangeDataIO::update_rge_transform(path, pose), kSuccess);

    RangeData back;
    ASSERT_EQ(CRangeDataIO::read_rge(path, back), kSuccess);
    EXPECT_EQ(std::tie(back.vCoords, back.vNrvs, back.vFlags, back.vValid, back.vWeights, back.width, back.height),
              std::tie(scan.vCoords, scan.vNrvs, scan.vFlags, scan.vValid, scan.vWeights, scan.width, scan.height));
    EXPECT_TRUE(back.has_normals() && back.is_removed(4) && !back.vColorEnabled && back.vUVs[5].v == 2);
    EXPECT_TRUE(back.RT.rotation == pose.rotation && back.cameraRT2.translation == scan.cameraRT2.translation);
    ASSERT_EQ(back.refPts.size(), 1u);
    EXPECT_TRUE(back.refPts[0].position.z() == 3 && back.refPts[0].corrId == 17 && back.refPts[0].radius == 4);

    const std::string bytes = folder.read("scan.rge");
    // Tries each shorter length, from no bytes to one byte too few.
    for (std::size_t size = 0; size < bytes.size(); ++size)
        ASSERT_EQ(CRangeDataIO::read_rge(folder.write("cut.rge", bytes.substr(0, size)), back), kIllegalInput) << size;
    EXPECT_EQ(CRangeDataIO::read_rge(folder.write("long.rge", bytes + 'x'), back), kIllegalInput);
    EXPECT_EQ(CRangeDataIO::read_rge(folder.write("new.rge", std::string(bytes).replace(8, 1, "\2")), back),
              kIllegalInput);
    // After all the refusals, back still holds the scan from the last read that succeeded.
    EXPECT_EQ(back.vCoords, scan.vCoords);
    // A file that is not there gives another code than one whose content is bad.
    EXPECT_EQ(CRangeDataIO::update_rge_transform(folder.path("missing.rge"), pose), kRunningError);
}

TEST(MarkerFile, EmptyFileHasNoMarkersAndGarbageIsRefused)
{
    const TempFolder folder;
    // One marker to begin with tells the outcomes apart: a refusal keeps it, an empty but legal
    // file removes it.
    std::vector<MarkerPtCloud> markers(1);
    EXPECT_EQ(read_marker_file(folder.write("a.p3", "1 rows\n3 columns\n#\nx y z\n"), markers), kIllegalInput);
    EXPECT_EQ(markers.size(), 1u);
    EXPECT_EQ(read_marker_file(folder.write("a.p3", ""), markers), kSuccess);
    EXPECT_TRUE(markers.empty());
}

TEST(ImageFile, KeepsPixelsAndRefusesACutFile)
{
    const TempFolder folder;
    // A row of 21 pixels takes 63 bytes, which BMP pads to 64, so a reader or writer that forgets
    // the padding shears the picture.
    ColorImage image(37, 21);
    // The largest values are 108 and 80, so they fit a byte, and the smooth gradient keeps the
    // JPEG error small.
    for (int i = 0; i < 37 * 21; ++i)
        image(i / 21, i % 21) = ColorImage::Pixel(3 * (i / 21), 4 * (i % 21), 200);
    // PNG and BMP must return the exact pixels, JPEG only close ones. The upper case ending must
    // work too.
    for (const auto& [name, tolerance] : {std::pair("a.png", 0), {"a.BMP", 0}, {"a.jpeg", 8}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(write_rgb_image(folder.path(name), image), kSuccess);
        const std::string bytes = folder.read(name);
        ColorImage back;
        int rows = 0, cols = 0;
        // The PNG and JPEG bytes carry a wrong ending here, so the format has to be found from the
        // content.
        ASSERT_EQ(read_rgb_image(folder.write("misnamed.bmp", bytes), back), kSuccess);
        ASSERT_EQ(read_image_size(folder.path(name), rows, cols), kSuccess);
        ASSERT_EQ(std::tuple(back.rows(), back.cols(), rows, cols), std::tuple(37, 21, 37, 21));
        for (std::size_t i = 0; i < image.byte_count(); ++i)
            ASSERT_NEAR(back.data()[i], image.data()[i], tolerance);
        for (std::size_t size = 0; size < bytes.size(); size += 53)
            EXPECT_EQ(decode_rgb_image(bytes.data(), size, back), kIllegalInput) << size;
    }
    // A BMP file begins with its bottom left pixel, blue first.
    EXPECT_EQ(folder.read("a.BMP").substr(54, 3), std::string({3 * 36, 0, static_cast<char>(200)}));
}

TEST(NumberText, SixDigitsAreThoseOfPrintf)
{
    // Values at the borders of the format: 1e-4 is the smallest power of ten without an exponent,
    // 100000.5 and 100001.5 are exact ties that round to the even 100000 and 100002, and 999999.5
    // rounds up into 1e+06.
    std::vector<float> values{0,   -0.0f,     1e-5f,     1e-4f,     9.999995e-5f, 0.1f,   0.9999995f,
                              100, 100000.5f, 100001.5f, 999999.4f, 999999.5f,    1234567};
    // A constant seed gives the same values in each run, so a failure can be repeated.
    std::mt19937 random(1);
    // The exponents run from -20 to 23, which covers both notations.
    while (values.size() < 200000)
        values.push_back(
            std::ldexp(std::uniform_real_distribution<float>(-1, 1)(random), static_cast<int>(random() % 44) - 20));
    for (const float value : values) {
        // Both writers return the end of their text, where the terminator for the comparison is
        // put. With general format and precision 6, to_chars gives the text of printf's %g.
        char ours[kMaxNumberLength], theirs[kMaxNumberLength];
        *format_general(ours, value) = '\0';
        *std::to_chars(theirs, theirs + 32, double{value}, std::chars_format::general, 6).ptr = '\0';
        ASSERT_STREQ(ours, theirs);
    }
}

} // namespace
