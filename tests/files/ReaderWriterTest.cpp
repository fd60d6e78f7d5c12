/*
 * Checks the text formats for markers, point clouds, meshes and transformations, in both
 * directions. Most tests put bytes into a single temporary file with holding(), read it, or write
 * to the same path and compare content() to the byte. Reader and Writer are shared instances,
 * while the folder is new for each test. Rejected content generally empties the target, whereas a
 * file that cannot be opened leaves it untouched.
 */
#include "Core/AscPointCloud.h"
#include "Core/FrameMarker.h"
#include "Files/Reader.h"
#include "Files/Writer.h"
#include "platform/data/Camera.h"
#include "platform/data/RangeData.h"
#include "platform/formats/Ply.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace VelmAlgorithm;
using namespace VelmPostProcess;
using namespace VelmTest;

namespace {

using Points = std::vector<Eigen::Vector3f>;

class TextFiles : public testing::Test {
protected:
    /// The path of the one file that a test works on, after giving it this content.
    const QString& holding(std::string_view bytes)
    {
        // Replaces whatever the file held, including the output of an earlier write.
        folder.write("file", bytes);
        return path;
    }
    std::string content() const { return folder.read("file"); }

    // Must stay ahead of path and missing, which are initialized from it.
    TempFolder folder;
    const QString path = folder.qPath("file");
    // The folder "no" does not exist, so opening fails for writing as well as for reading.
    const QString missing = folder.qPath("no/file");
    const Reader& reader = *Reader::getInst();
    const Writer& writer = *Writer::getInst();
};

BaseTriMesh triangle()
{
    BaseTriMesh mesh;
    // Chosen for six significant digits: 1234567 is written as 1.23457e+06 and -0.00001 as -1e-05.
    mesh.vCoords = {{0, 0, 0}, {1234567, 0.1f, 0}, {0, 100, -0.00001f}};
    mesh.faces = {{0, 1, 2}};
    return mesh;
}

const std::string kPlyStart =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
const std::string kPlyColors = "property uchar red\nproperty uchar green\nproperty uchar blue\n";
const std::string kPlyEnd = "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

TEST_F(TextFiles, MarkerColumnsFollowTheLists)
{
    const Points points{{1234567, 0.1f, 1e-5f}}, normals{{0, 0, -1}};
    const auto written = [&](const Points& p, const Points& n, const std::vector<double>& radii) {
        EXPECT_EQ(writer.writeP3(path, p, n, radii), 0);
        return content();
    };
    const std::string rest = " columns\n# velm.example v2\n1.23457e+06 0.1 1e-05";
    // Radii count only beside normals and only with one per point. Hence 3 columns without
    // normals, 6 with two radii for one point, and 7 when all the lists match.
    EXPECT_EQ(written(points, {}, {2.5}), "1 rows\n3" + rest + "\n");
    EXPECT_EQ(written(points, normals, {2.5, 1}), "1 rows\n6" + rest + " 0 0 -1\n");
    EXPECT_EQ(written(points, normals, {2.5}), "1 rows\n7" + rest + " 0 0 -1 2.5\n");
    EXPECT_EQ(written({}, {}, {}), "");
}

TEST_F(TextFiles, FrameMarkerListsStayInStep)
{
    FrameMarker marker;
    // Left over from an earlier load; reading has to reset both.
    marker.ids = {1};
    marker.loadhd(true);
    // The row count in the header does not bind. A line with "#" is skipped, columns after the
    // radius are ignored, and "end" stops the reading before 8 8 8. An incomplete normal becomes
    // zero and a missing radius 3, so the lists stay equally long.
    ASSERT_TRUE(reader.readP3(holding("9 rows\n1 2 3 \r\n \n7 7 7 # no\n4 5 6 a b c\n1 1 1 0 0 1\n2 2 2 0 1 0 4 9\n"
                                      "3 3 3 1\nend\n8 8 8\n"),
                              &marker));
    EXPECT_EQ(marker.points, (Points{{1, 2, 3}, {4, 5, 6}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}));
    EXPECT_EQ(marker.normals, (Points{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}}));
    EXPECT_EQ(marker.radii, (std::vector<double>{3, 3, 3, 4, 3}));
    EXPECT_TRUE(marker.ids.empty() && !marker.loadhd());

    // With bare coordinates only, the radii stay empty instead of being filled with 3.
    ASSERT_TRUE(reader.readP3(holding("1 2 3"), &marker));
    EXPECT_TRUE(marker.points.size() == 1 && marker.radii.empty());
}

TEST_F(TextFiles, MarkerListIsNumberedByLine)
{
    const LogCapture log;
    std::vector<MarkerPtCloud> markers;
    // The first three lines are taken as the header, so 9 9 9 gives no marker. Ids count every
    // line after that, including the blank and the malformed one, which is why the second marker
    // has id 3. The column count of 5 does not keep the seventh column from being read.
    ASSERT_TRUE(reader.readP3(holding("5 columns\r\n2 rows\r\n9 9 9\r\n1 2 3 0 0 1 2.5\r\n\r\n1 1 1 x\r\n4 5 6 0 1 0 "
                                      "4\r\n# end\r\n7 7 7 0 0 1 1"),
                              markers));
    EXPECT_TRUE(log.contains("p3, rows: 2, columns: 5"));
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(std::pair(markers[0].id, markers[1].id), std::pair(0, 3));
    ASSERT_EQ(writer.writeP3(path, markers), 0);
    EXPECT_EQ(content(), "2 rows\n7 columns\n# velm.example v2\n1 2 3 0 0 1 2.5\n4 5 6 0 1 0 4\n");

    // Failure also clears the markers of the previous read.
    EXPECT_FALSE(reader.readP3(holding("rows 2\n"), markers));
    EXPECT_TRUE(markers.empty());
}

TEST_F(TextFiles, FirstAscLineSetsTheLayout)
{
    // The first line fixes how many numbers form a record: 3 or 4 give positions, 6 add normals,
    // and 12 put colors before normals. Later records may run across lines; what follows on the
    // line where one ends is skipped. Reading stops at a value that is not finite, and an
    // incomplete last record is dropped.
    const Points two{{1, 2, 3}, {4, 5, 6}}, up{{0, 0, 1}, {0, 1, 0}}, colors{{255, 128, 0}, {9, 9, 9}};
    const struct {
        std::string text;
        Points normals, colors;
    } cases[] = {
        {"1 2 3\n4 5 6", {}, {}},
        {"1 2 3 77\r\n4 5 6 77\r\n7 nan 9\r\n1 1 1\r\n", {}, {}},
        {"1 2 3 0 0 1\n4 5 6\n0 1 0\n7 8", up, {}},
        {"1 2 3" + std::string(300, ' ') + "0 0 1\n4 5 6 0 1 0\n", up, {}},
        {"1 2 3 255 128 0 0 0 1 7 7 7\n4 5 6 9 9 9 0 1 0 7 7 7\n7 7 7 7 7 7\n", up, colors},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        AscPointCloud cloud;
        ASSERT_TRUE(reader.readASC(holding(expected.text), &cloud));
        EXPECT_EQ(std::tie(cloud.vCoords, cloud.vNrvs, cloud.vColors),
                  std::tie(two, expected.normals, expected.colors));
        // Colors keep their range of 0 to 255 here.
        EXPECT_EQ(cloud.vColorEnabled, !expected.colors.empty());

        // A blank first line sets no layout, so the same text is refused and the cloud emptied.
        EXPECT_FALSE(reader.readASC(holding("\n" + expected.text), &cloud));
        EXPECT_TRUE(cloud.vCoords.empty());
    }
}

TEST_F(TextFiles, LargeFilesLoseNothingBetweenBlocks)
{
    // The first line alone is 200000 characters long, and the later records are split over several
    // lines, so numbers and line ends fall on block borders.
    std::string text = "0 0 0" + std::string(200000, ' ') + "\n";
    Points points{{0, 0, 0}};
    for (int i = 1; i < 50000; ++i) {
        text += std::to_string(i) + "\r\n1\n\n2.5 9\n";
        points.emplace_back(i, 1, 2.5f);
    }
    AscPointCloud cloud;
    ASSERT_TRUE(reader.readASC(holding(text), &cloud));
    EXPECT_TRUE(cloud.vCoords == points);

    const BaseTriMesh mesh = sphere(5, 5);
    BaseTriMesh back;
    ASSERT_EQ(writer.writeMeshAsPLY(path, &mesh), 0);
    ASSERT_TRUE(reader.readFromPLY(path, &back));
    // Six significant digits are written, hence the tolerance.
    expectSameGeometry(back, mesh, 2e-5f);
}

TEST_F(TextFiles, AscHasEveryVertexWithANormal)
{
    BaseTriMesh mesh = sheet(6, 6);
    ASSERT_EQ(mesh.vCoords.size(), 49u);
    // 49 vertices are one too few. The refusal comes before the file is opened for writing, so the
    // old content survives.
    EXPECT_EQ(writer.writeMeshAsASC(holding("old"), &mesh), 1);
    EXPECT_EQ(content(), "old");

    const Points used = mesh.vCoords;
    // Belongs to no face: it lifts the count to 50 but has no normal and is not written.
    mesh.add_vCoord({9, 9, 9});
    BaseTriMesh faceless = mesh;
    faceless.faces.clear();
    EXPECT_EQ(writer.writeMeshAsASC(path, &faceless), 1);
    EXPECT_EQ(content(), "old");

    std::vector<float> progress;
    ASSERT_EQ(writer.writeMeshAsASC(path, &mesh, [&](float share) { progress.push_back(share); }), 0);
    ASSERT_EQ(progress.size(), 49u);
    // The share is the vertex index over all 50 vertices, so the last one written, with index 48,
    // reports 48/50.
    EXPECT_EQ(progress.back(), 48.0f / 50);
    AscPointCloud cloud;
    ASSERT_TRUE(reader.readASC(path, &cloud));
    EXPECT_EQ(cloud.vNrvs, Points(49, {0, 0, 1}));
    for (std::size_t i = 0; i < used.size(); ++i)
        EXPECT_LT((cloud.vCoords.at(i) - used[i]).norm(), 1e-5);
}

TEST_F(TextFiles, PlyIsWrittenToTheByteAndReadBack)
{
    BaseTriMesh mesh = triangle(), back;
    ASSERT_EQ(writer.writeMeshAsPLY(path, &mesh), 0);
    EXPECT_EQ(content(), kPlyStart + kPlyEnd + "0 0 0\n1.23457e+06 0.1 0\n0 100 -1e-05\n3 0 1 2\n");

    const LogCapture log;
    mesh.enable_vColor();
    // Values are clamped to 0 to 1 and then truncated: 0.5 becomes 127, -1 becomes 0, 7 becomes
    // 255 and NaN becomes 0.
    mesh.vColors[0] = {1, 0.5f, -1};
    mesh.vColors[1] = {7, NAN, 0.2f};
    ASSERT_EQ(writer.writeMeshAsPLY(path, &mesh), 0);
    const std::string colored = content();
    EXPECT_EQ(colored, kPlyStart + kPlyColors + kPlyEnd +
                           "0 0 0 255 127 0\n1.23457e+06 0.1 0 255 0 51\n0 100 -1e-05 0 0 0\n3 0 1 2\n");
    EXPECT_TRUE(log.contains(QString::fromUtf8("is_enable_tex_： 1")));
    ASSERT_TRUE(reader.readFromPLY(path, &back));
    // Writing again must give the same bytes, so a color may not lose a step on the way through
    // float.
    ASSERT_EQ(writer.writeMeshAsPLY(path, &back), 0);
    EXPECT_EQ(content(), colored);
}

TEST_F(TextFiles, TextureBecomesVertexColors)
{
    BaseTriMesh mesh = sheet(1, 1);
    // Vertex 9 and texture id 77 do not exist, and the third face has no texture ids; all of these
    // must be passed over.
    mesh.faces = {{0, 1, 2}, {0, 3, 9}, {0, 1, 2}};
    mesh.textureEnabled = true;
    mesh.uvCoords = {{0.1f, 0.1f}, {0.99f, 0.99f}, {1, 0.5f}, {0.3f, 0.1f}};
    mesh.fTexIds = {{0, 1, 2}, {3, 77, 0}};
    mesh.textureImage = ColorImage(2, 4);
    // Red encodes the column in steps of 0.2 and green the row, so each expected color names its
    // pixel.
    for (int i = 0; i < 8; ++i)
        mesh.textureImage(i / 4, i % 4) = ColorImage::Pixel(0, 255 * (i / 4), 51 * (i % 4));
    ASSERT_EQ(writer.meshTextureImgToColor(&mesh), 0);
    EXPECT_TRUE(mesh.has_colors());
    // Vertex 0 takes its color from the last face that uses it: (0.3, 0.1) falls in column 1, and
    // in the lower row because v runs upwards. (0.99, 0.99) is column 3 of the top row.
    EXPECT_EQ(mesh.vColors, (Points{{0.2f, 1, 0}, {0.6f, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
}

TEST_F(TextFiles, OtherPlyLayoutsAreLeftToTheGeneralReader)
{
    const std::string body = "0 0 0\n1 0 0\n0 1 0\n", good = kPlyStart + kPlyEnd + body + "3 0 1 2\n";
    // from must occur in good, otherwise replace throws. Only its first occurrence is exchanged.
    const auto with = [&](const std::string& from, const std::string& to) {
        return std::string(good).replace(good.find(from), from.size(), to);
    };
    // One comment line is accepted, as the loop below shows, but a second one pushes the vertex
    // count out of its expected place.
    const std::pair<std::string, const char*> refused[] = {
        {with("ply\n", "ply\r\n"), ""},
        {with("ascii", "binary_big_endian"), ""},
        {with("ascii 1.0\n", "binary_little_endian 1.0\n"), ""},
        {with("1.0\n", "1.0\ncomment a\ncomment b\n"), "vertexsCount less than 3."},
        {with("vertex 3", "vertex 2"), "vertexsCount less than 3."},
        {with("vertex 3", "vertex 2000000000"), ""},
        {with("face 1", "face 0"), "facesCount less than 1"},
        {with("x\nproperty float y", "y\nproperty float x"), ""},
        {with("element face", "property float nx\nproperty float ny\nproperty float nz\nelement face"), ""},
        {with("property list", "property uchar flags\nproperty list"), ""},
        {with("1 0 0", "1 nan 0"), ""},
        {with("3 0 1 2", "4 0 1 2 0"), ""},
        {with("3 0 1 2", "3 0 1 3"), ""},
    };
    BaseTriMesh mesh;
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(text);
        // Fills the mesh first, so that finding it empty afterwards proves the refusal cleared it.
        ASSERT_TRUE(reader.readFromPLY(holding(with("1.0\n", "1.0\ncomment one\n")), &mesh));
        const LogCapture log;
        EXPECT_FALSE(reader.readFromPLY(holding(text), &mesh));
        EXPECT_TRUE(mesh.vCoords.empty() && (!*message || log.contains(message)));
    }
    // Tries each cut that loses more than the final newline.
    for (std::size_t size = 0; size + 1 < good.size(); ++size)
        EXPECT_FALSE(reader.readFromPLY(holding(good.substr(0, size)), &mesh)) << size;

    ASSERT_EQ(write_ply_mesh(path.toStdString(), triangle()), 0);
    ASSERT_TRUE(reader.readFromPLY(path, &mesh));
    expectSameGeometry(mesh, triangle());
}

TEST_F(TextFiles, TransformFileGoesByRowAndDumpsByColumn)
{
    RigidMatrix rt, back;
    rt.rotation(0, 1) = 0.5;
    rt.translation = {1, 2, 3};
    ASSERT_EQ(writer.writeRt(path, rt), 0);
    EXPECT_EQ(content(), "1\n0.5\n0\n0\n1\n0\n0\n0\n1\n1\n2\n3\n");
    ASSERT_TRUE(reader.readRt(path, back));
    EXPECT_FALSE(reader.readRt(missing, back));
    // Six numbers, or eleven and a word, are too few for the twelve needed; back keeps its earlier
    // value.
    EXPECT_FALSE(reader.readRt(holding("7 7 7 7 7 7"), back));
    EXPECT_FALSE(reader.readRt(holding("7 7 7 7 7 7 7 7 7 7 7 x"), back));
    EXPECT_TRUE(back.rotation == rt.rotation && back.translation == rt.translation);

    // The 0.5 of row 0, column 1 stands second by row but fourth by column.
    const std::string byColumn = "1 0 0 0.5 1 0 0 0 1 1 2 3\n";
    ASSERT_EQ(writer.writeRts(path, {std::make_shared<RigidMatrix>(rt)}), 0);
    EXPECT_EQ(content(), byColumn);
    ASSERT_EQ(writer.writeTextureFusionParams(path, {rt}, {{1, 2, 3, 4}}), 0);
    // The last two intrinsics are written ahead of the first two.
    EXPECT_EQ(content(), byColumn + "3 4 1 2\n");
    EXPECT_EQ(writer.writeTextureFusionParams(path, {rt}, {}), 1);
}

TEST_F(TextFiles, Dumps)
{
    std::vector<int> values{7};
    ASSERT_EQ(writer.writeIntVector(path, {1, -2}), 0);
    // Values are appended after the 7 already there, up to the first word that is not a number.
    reader.readIntVector(holding(content() + "x\n3\n"), values);
    EXPECT_EQ(values, (std::vector{7, 1, -2}));

    const std::string name = path.toStdString();
    const BaseTriMesh mesh = triangle();
    ASSERT_EQ(writer.writeMeshFaces(name.c_str(), &mesh), 0);
    EXPECT_EQ(content(), "0 1 2\n");

    RangeData range;
    range.set_vCoords({{1, 2, 3}, {4, 5, 6.5f}});
    range.vNrvs = {{0, 0, 1}};
    ASSERT_EQ(writer.writeRge(name.c_str(), &range, true), 0);
    // Only the first point has a normal, so only that one is written.
    EXPECT_EQ(content(), "1.0000 2.0000 3.0000 0.0000 0.0000 1.0000\n");

    range.enable_vNrv();
    // The shared writer reports success but puts nothing into this folder; the two numbered files
    // come from the writer created with a folder.
    EXPECT_EQ(Writer::getInst()->writeRangeData(&range), 0);
    EXPECT_EQ(Writer(folder.path(".")).writeRangeDatas({&range, &range}), 0);
    EXPECT_EQ(folder.names(), (QStringList{"file", "rangev_0000.txt", "rangev_0001.txt"}));
    EXPECT_EQ(folder.read("rangev_0001.txt"), "1, 2, 3, 0, 0, 1\n4, 5, 6.5, 0, 0, 0\n");
}

TEST_F(TextFiles, FileThatCannotBeOpenedIsAFailureAndCostsNothing)
{
    const LogCapture log;
    BaseTriMesh mesh = sphere(1, 2);
    AscPointCloud cloud;
    cloud.add_vCoord({1, 2, 3});
    FrameMarker marker;
    marker.points = cloud.vCoords;
    std::vector<MarkerPtCloud> markers(1);
    EXPECT_FALSE(reader.readP3(missing, &marker) || reader.readP3(missing, markers) ||
                 reader.readASC(missing, &cloud) || reader.readFromPLY(missing, &mesh));
    EXPECT_FALSE(marker.points.empty() || markers.empty() || cloud.vCoords.empty() || mesh.faces.empty());
    EXPECT_EQ(log.lines().filter("invalid file: " + missing).size(), 4);

    // The calls with a null object use a usable path, so the empty folder at the end shows that
    // they create no file.
    for (const int result :
         {writer.writeP3(missing, &marker), writer.writeP3(missing, markers), writer.writeP3(path, nullptr),
          writer.writeMeshAsASC(missing, &mesh), writer.writeMeshAsPLY(missing, &mesh),
          writer.writeMeshAsPLY(path, nullptr), writer.writeRt(missing, {})})
        EXPECT_EQ(result, 1);
    EXPECT_TRUE(folder.names().isEmpty());
}

} // namespace
