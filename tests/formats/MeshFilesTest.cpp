/*
 * Checks mesh reading and writing through the files themselves: round trips, hand-written text in
 * other dialects, damaged bytes, and what a save leaves in its folder. GoogleTest builds a new
 * MeshFiles fixture for each test, so no test sees files from another one's folder member. The
 * usual path is written(), which saves a mesh and returns the bytes, then read(), which puts
 * possibly altered bytes back on disk and loads them. LAS output is checked at its byte offsets
 * and 3MF through lib3mf. The helper classes near the end change process-wide limits or run a
 * thread, and undo that when they are destroyed.
 */
#include "platform/data/RangeData.h"
#include "platform/data/Result.h"
#include "platform/formats/ImageFile.h"
#include "platform/formats/MeshFile.h"
#include "platform/formats/Obj.h"
#include "platform/formats/Ply.h"
#include "platform/formats/RangeFile.h"
#include "platform/formats/Stl.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include <Model/COM/NMR_DLLInterfaces.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;
using namespace VelmAlgorithm;
using namespace VelmTest;
namespace fs = std::filesystem;

/// lib3mf's reader, which only these tests use, leaks a little of libzip's memory.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its C name, so it has to stay outside the unnamed
    // namespace. The pattern hides leaks with a libzip.so frame in their allocation stack; others
    // are still reported.
    return "leak:libzip.so";
}

namespace {

// The capitals in mesh.STL make the round trips also show that the case of an extension does not
// matter.
const std::vector<std::string> kReadNames{"mesh.ply", "mesh.STL", "mesh.obj"};
const std::vector<std::string> kWrittenNames{"mesh.ply", "mesh.stl", "mesh.obj", "mesh.3mf", "mesh.las", "mesh.asc"};

// The width written follows from the type of each argument, so short{4} gives the bytes 00 04
// while a plain 4 gives 00 00 00 04. The bytes are reversed unconditionally, which yields
// big-endian output only on a little-endian host.
template <typename... Numbers>
std::string bigEndian(Numbers... numbers)
{
    std::string bytes;
    const auto append = [&](auto number) {
        const auto* first = reinterpret_cast<const char*>(&number);
        bytes.append(std::make_reverse_iterator(first + sizeof number), std::make_reverse_iterator(first));
    };
    (append(numbers), ...);
    return bytes;
}

// Copies the bytes because a field in a file may start at an offset that is not aligned for its
// type. The number is taken in the byte order of the host.
template <typename Number>
Number numberAt(const std::string& bytes, std::size_t offset)
{
    Number number;
    std::memcpy(&number, &bytes.at(offset), sizeof number);
    return number;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // A pattern that does not occur would leave the sample unchanged and its case would test
    // nothing, so that counts as a failure.
    EXPECT_NE(text.find(from), std::string::npos) << from;
    // The search goes on behind the inserted text. Otherwise turning "\n" into "\r\n" would find
    // the same line feed again and never end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// One square, as other programs write it.
const std::string kPly =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n2 0 0\n2 2 0\n0 2 0\n4 0 1 2 3\n";
// The same square as in kPly. OBJ counts vertices from 1, so this face is 0 1 2 3 in the mesh.
const std::string kObj = "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nf 1 2 3 4\n";
// The square as two triangles in two solids. The title holds the keyword "facet", the normals are
// not numbers, and the second solid is in capitals and ends without a name. The -0 and the 1e-60,
// which is too small for a float and becomes 0, must still weld with the plain zeros of the first
// solid.
const std::string kStl =
    "solid a facet\nfacet normal nan 1.#QNAN 0\nouter loop\nvertex 0 0 0\nvertex 2 0 0\nvertex 2 2 0\n"
    "endloop\nendfacet\nendsolid a\nSOLID b\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX -0 0 0\n"
    "VERTEX +2.0E+00 2 0\nVERTEX 0 2 1e-60\nENDLOOP\nENDFACET\nENDSOLID\n";
// The square again, with the face stored before the vertices. The element "nothing" has a huge
// count but no properties, so it takes no bytes. The face holds a list of one float to skip, a
// 16-bit count of 4, the indices 0 to 3, and a flag byte that happens to be a line feed. Each
// vertex takes 11 bytes in the order y, z, x, and one edge follows that must be skipped as well.
const std::string kShuffledPly =
    "ply\r\ncomment one\r\nformat binary_big_endian 1.0\r\nobj_info two\r\nelement nothing 99999999999\r\n"
    "element face 1\r\nproperty list uint8 float texcoord\r\nproperty list ushort uint vertex_index\r\n"
    "property char flags\r\nelement vertex 4\r\nproperty double y\r\nproperty uchar z\r\nproperty short x\r\n"
    "element edge 1\r\nproperty int a\r\nend_header\r\n" +
    bigEndian('\1', 0.5f, short{4}, 0, 1, 2, 3, '\n') +
    bigEndian(0.0, '\0', short{0}, 0.0, '\0', short{2}, 2.0, '\0', short{2}, 2.0, '\0', short{0}) + bigEndian(7);

// The extension in the name picks the reader: the text of kObj is refused when it is called
// unknown.off.
struct Sample {
    std::string name;
    std::string bytes;
};

class MeshFiles : public testing::Test {
protected:
    // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string. After a failed save the test runs on with whatever the file
    // holds.
    std::string written(const std::string& name, const BaseTriMesh& mesh)
    {
        EXPECT_EQ(write_mesh(folder.path(name), mesh), kSuccess) << name;
        return folder.read(name);
    }

    // Overwrites a file of the same name in the folder and hands back the reader's result code, so
    // that tests can expect refusals too.
    int read(const Sample& sample, BaseTriMesh& mesh)
    {
        return read_mesh_file(folder.write(sample.name, sample.bytes), mesh);
    }

    // The color is given as blue, green, red, so {0, 0, 255} is red. A failed ASSERT here leaves
    // only this helper, not the calling test.
    void writePlainImage(const std::string& name, int size, const ColorImage::Pixel& bgr)
    {
        ColorImage image(size, size);
        image.pixels.fill(bgr);
        ASSERT_EQ(write_rgb_image(folder.path(name), image), kSuccess);
    }

    TempFolder folder;
};

TEST_F(MeshFiles, EveryCornerComesBackExactly)
{
    const BaseTriMesh mesh = withNoise(torus(3000, 700), 0.3f);
    for (const std::string& name : kReadNames) {
        SCOPED_TRACE(name);
        // Starts from a textured mesh, so that a reader which forgets to clear old texture data is
        // caught by the check below.
        BaseTriMesh back = withTexture(sphere(1, 0));
        ASSERT_EQ(read({name, written(name, mesh)}, back), kSuccess);
        ASSERT_EQ(back.faces.size(), mesh.faces.size());
        // STL stores no shared vertices, so for that format an equal count means that welding
        // joined the corners that belong together and no others.
        EXPECT_EQ(back.vCoords.size(), mesh.vCoords.size());
        EXPECT_FALSE(back.textureEnabled || back.vColorEnabled);
        // Compares positions by way of the faces, so a reader may number the vertices differently.
        // Step i = 7, for example, is corner 1 of face 2.
        for (std::size_t i = 0; i < 3 * mesh.faces.size(); ++i)
            ASSERT_EQ(back.vCoords[back.faces[i / 3][i % 3]], mesh.vCoords[mesh.faces[i / 3][i % 3]]);
    }
}

/// The shortest text that reads back as exactly `value`.
std::string exact(float value)
{
    // 32 characters are ample: the shortest exact text of a float, such as -1.17549435e-38, needs
    // about half of that. to_chars writes no terminating zero, so the string is built from its end
    // pointer.
    std::array<char, 32> text;
    return {text.data(), std::to_chars(text.begin(), text.end(), value).ptr};
}

TEST_F(MeshFiles, FileOfManyBlocksComesBackExactly)
{
    const BaseTriMesh mesh = withNoise(torus(300, 70, 400, 200), 0.3f);
    std::string ply = "ply\r\nformat ascii 1.0\r\nelement vertex " + std::to_string(mesh.vCoords.size()) +
                      "\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\nelement face " +
                      std::to_string(mesh.faces.size()) +
                      "\r\nproperty list uchar int vertex_indices\r\nend_header\r\n";
    // Mixes blanks, tabs and CRLF line ends, which must all separate numbers.
    for (const Eigen::Vector3f& p : mesh.vCoords)
        ply += exact(p.x()) + ' ' + exact(p.y()) + '\t' + exact(p.z()) + "\r\n";
    std::string stl = "solid long name\n";
    for (const BaseTriFace& face : mesh.faces) {
        ply += "3 " + std::to_string(face[0]) + ' ' + std::to_string(face[1]) + ' ' + std::to_string(face[2]) + "\r\n";
        stl += "facet normal 0 0 1\n outer loop\n";
        for (const int corner : face) {
            const Eigen::Vector3f& p = mesh.vCoords[corner];
            stl += "  vertex " + exact(p.x()) + ' ' + exact(p.y()) + ' ' + exact(p.z()) + '\n';
        }
        stl += " endloop\nendfacet\n";
    }
    stl += "endsolid\n";
    // Keeps the test meaningful: if the shape were made smaller, the texts could drop below 4 MiB
    // and no longer exercise large input.
    ASSERT_GT(std::min(ply.size(), stl.size()), std::size_t{4} << 20);
    std::vector<Sample> samples{{"ascii.ply", ply}, {"text.stl", stl}};
    for (const std::string& name : kReadNames)
        samples.push_back({"large-" + name, written(name, mesh)});
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        BaseTriMesh back;
        ASSERT_EQ(read(sample, back), kSuccess);
        ASSERT_EQ(back.faces.size(), mesh.faces.size());
        for (std::size_t i = 0; i < 3 * mesh.faces.size(); ++i)
            ASSERT_EQ(back.vCoords[back.faces[i / 3][i % 3]], mesh.vCoords[mesh.faces[i / 3][i % 3]]);
    }
}

/// In bytes, of this process so far.
std::size_t peakMemory()
{
    // Linux gives ru_maxrss in KiB, hence the shift by 10. It is a high-water mark that never
    // falls, so the difference of two readings is the growth beyond the earlier peak.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) << 10;
}

TEST_F(MeshFiles, CountThatTheFileCannotHoldIsRefusedBeforeTheBodyIsRead)
{
    // The count is 2^40 vertices. At 12 bytes each they would need 12 TiB, far more than the 2 GiB
    // the file is stretched to.
    const std::string plyHeader = "ply\nformat binary_little_endian 1.0\nelement vertex 1099511627776\n"
                                  "property float x\nproperty float y\nproperty float z\nend_header\n";
    // A binary STL has 80 bytes of title and then a little-endian count. This one claims 268435455
    // triangles of 50 bytes, about 12.5 GiB.
    const std::string stlHeader = std::string(80, 's') + "\xFF\xFF\xFF\x0F";
    const Sample samples[] = {
        {"claims.ply", plyHeader},
        {"text.ply", replaced(plyHeader, "binary_little_endian", "ascii")},
        {"claims.stl", stlHeader},
    };
    // Must be taken before the first read, since the final check bounds what all four reads
    // together add to the peak.
    const std::size_t before = peakMemory();
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        // Sparse: the file takes no room, and reading it all would take 2 GiB.
        const std::string path = folder.write(sample.name, sample.bytes);
        fs::resize_file(path, std::uintmax_t{2} << 30);
        BaseTriMesh back;
        EXPECT_EQ(read_mesh_file(path, back), kIllegalInput);
    }
    // The lengths are passed explicitly because a plain literal would end at its first zero byte.
    std::string scan = "VELMRGE\n"s + std::string("\1\0\0\0", 4) + std::string(12, '\0') + "\xFF\xFF\xFF\xFF";
    scan += std::string(4 + 3 * sizeof(RigidMatrix), '\0');
    const std::string scanPath = folder.write("claims.rge", scan);
    fs::resize_file(scanPath, std::uintmax_t{2} << 30);
    RangeData range;
    EXPECT_EQ(CRangeDataIO::read_rge(scanPath, range), kIllegalInput);
    // The bound of 256 MiB is an eighth of one file, so reading a whole body into memory would
    // exceed it.
    EXPECT_LT(peakMemory() - before, std::size_t{256} << 20);
}

TEST_F(MeshFiles, VertexColorsComeBack)
{
    const BaseTriMesh mesh = withColors(sphere(10, 1));
    for (const std::string name : {"mesh.ply", "mesh.obj"}) {
        BaseTriMesh back;
        ASSERT_EQ(read({name, written(name, mesh)}, back), kSuccess);
        ASSERT_TRUE(back.has_colors()) << name;
        // Rounding to 8 bits moves a channel by at most 0.5 / 255; the remaining 0.01 leaves room
        // for float arithmetic.
        for (std::size_t i = 0; i < mesh.vColors.size(); ++i)
            EXPECT_LT((back.vColors[i] - mesh.vColors[i]).cwiseAbs().maxCoeff(), 0.51 / 255) << name;
    }
}

// Every sample describes the same square, so one expected mesh serves for all of them. Its two
// faces are the polygon 0 1 2 3 split as a fan from its first corner.
TEST_F(MeshFiles, ReadsWhatOtherProgramsWrite)
{
    BaseTriMesh square;
    square.vCoords = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    square.faces = {{0, 1, 2}, {0, 2, 3}};
    const std::string binaryStl = written("square.stl", square);
    // Some cases look alike but differ in one rule. The binary STL titled "solid" must not be
    // taken for text, and zero bytes after its last triangle are allowed. A corner repeated in a
    // polygon must not add a triangle. In OBJ, -4 counts back from the latest of four vertices to
    // the first, a backslash joins two lines, and faces may precede their vertices. Texture
    // indices are tolerated when the file has no vt lines at all, and a missing material file
    // costs only the texture.
    const Sample samples[] = {
        {"polygon.ply", kPly},
        {"crlf.ply", replaced(kPly, "\n", "\r\n")},
        {"cr.ply", replaced(kPly, "\n", "\r")},
        {"unended.ply", kPly.substr(0, kPly.size() - 1)},
        {"repeated-corner.ply", replaced(kPly, "4 0 1 2 3", "5 0 1 1 2 3")},
        {"shuffled.ply", kShuffledPly},
        {"two-solids.stl", kStl},
        {"solid-title.stl", "solid" + binaryStl.substr(5)},
        {"padded.stl", binaryStl + std::string(300, '\0')},
        {"marked-cr.obj", "\xEF\xBB\xBF" + replaced(kObj, "\n", "\r")},
        {"negative.obj", replaced(kObj, "f 1 2 3 4", "vn 0 0 1\ng a\nf -4//1 -3//1 \\\r\n-2//-1 -1//1 # last")},
        {"faces-first.obj", "f 1/1 2/1/ 3/1/1 4/\n" + replaced(kObj, "f 1 2 3 4", "l 1 2")},
        {"lost-material.obj", "mtllib gone.mtl\nvt 0.5\nusemtl a\n" + replaced(kObj, "1 2 3 4", "1/1 2/1 3/1 4/1")},
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        BaseTriMesh mesh;
        ASSERT_EQ(read(sample, mesh), kSuccess);
        expectSameGeometry(mesh, square);
        EXPECT_FALSE(mesh.textureEnabled);
    }
}

// A reader may change its output only on success, so each case starts with a copy of a known mesh
// and expects it back untouched. Well-formed files without faces give kEmptyData, unlike malformed
// ones.
TEST_F(MeshFiles, RefusedFileLeavesTheMesh)
{
    // For the text cases, 4294967299 is 2^32 + 3 and would pass as index 3 if cut to 32 bits, and
    // 1e39 exceeds the largest float, about 3.4e38. In slipped.ply the face follows on a vertex
    // line, so a reader that ignores line ends would accept it. The OBJ square has four vertices,
    // so 0, -5 and 5 each miss the range by one.
    const BaseTriMesh kept = box({1, 2, 3});
    const std::string stl = written("box.stl", kept);
    // For binary STL, dropping 50 bytes removes exactly one triangle record. Byte 80 is the low
    // byte of the count, and a count that is too low leaves real data behind the last triangle,
    // which is refused unlike the zero padding accepted above. Byte 96 is the first coordinate,
    // after 80 bytes of title, 4 of count and 12 of normal; four FF bytes there make a NaN.
    const std::pair<Sample, int> cases[] = {
        {{"index.ply", replaced(kPly, "2 3\n", "2 4\n")}, kIllegalInput},
        {{"wrapping-index.ply", replaced(kPly, "2 3\n", "2 4294967299\n")}, kIllegalInput},
        {{"nan.ply", replaced(kPly, "2 2 0", "2 nan 0")}, kIllegalInput},
        {{"overflow.ply", replaced(kPly, "2 2 0", "2 1e39 0")}, kIllegalInput},
        {{"slipped.ply", replaced(kPly, "0 2 0\n", "0 2 0 3 0 1 2\n")}, kIllegalInput},
        {{"count.ply", replaced(kPly, "face 1", "face 2000000000")}, kIllegalInput},
        {{"no-z.ply", replaced(kPly, "float z", "float w")}, kIllegalInput},
        {{"no-face.ply", replaced(kPly, "face 1", "face 0")}, kEmptyData},
        {{"unended.stl", kStl.substr(0, kStl.rfind("ENDSOLID"))}, kIllegalInput},
        {{"cut.stl", stl.substr(0, stl.size() - 50)}, kIllegalInput},
        {{"count-too-low.stl", std::string(stl).replace(80, 1, "\2")}, kIllegalInput},
        {{"nan.stl", std::string(stl).replace(96, 4, "\xFF\xFF\xFF\xFF")}, kIllegalInput},
        {{"no-face.stl", "solid\nendsolid\n"}, kEmptyData},
        {{"zero.obj", replaced(kObj, "f 1", "f 0")}, kIllegalInput},
        {{"before-first.obj", replaced(kObj, "f 1", "f -5")}, kIllegalInput},
        {{"after-last.obj", replaced(kObj, "f 1", "f 5")}, kIllegalInput},
        {{"uv.obj", "vt 0 0\n" + replaced(kObj, "f 1", "f 1/2")}, kIllegalInput},
        {{"inf.obj", replaced(kObj, "v 2 2", "v inf 2")}, kIllegalInput},
        {{"cut.obj", kObj + "f 1 2"}, kIllegalInput},
        {{"no-face.obj", "v 0 0 0\n"}, kEmptyData},
        {{"unknown.off", kObj}, kIllegalInput},
        {{"no/folder.obj", kObj}, kRunningError},
    };
    for (const auto& [sample, result] : cases) {
        SCOPED_TRACE(sample.name);
        BaseTriMesh mesh = kept;
        EXPECT_EQ(read(sample, mesh), result);
        expectSameGeometry(mesh, kept);
    }
}

// Tries each byte position twice: once with the file ending just before it, once with that byte
// replaced. Success is allowed only if the mesh is legal and has faces.
TEST_F(MeshFiles, CutOrScrambledFileIsRefusedOrLegal)
{
    const BaseTriMesh mesh = withColors(box({1, 2, 3}));
    const Sample samples[] = {{"a.ply", written("a.ply", mesh)},
                              {"b.ply", kShuffledPly},
                              {"c.stl", written("c.stl", mesh)},
                              {"text.ply", kPly},
                              {"text.stl", kStl},
                              {"text.obj", written("text.obj", withTexture(box({1, 2, 3}), 4))}};
    // The empty string deletes the byte, and most of the others change the length, which shifts
    // all that follows. The last entry needs the s suffix, or it would be a second empty string.
    const std::string insertions[] = {"\xFF", "-", "999999999", " nan ", "\n", "", "/", "\0"s};
    // The fixed seed makes a failure come back at the same position in the next run.
    std::mt19937 random(1);
    for (const auto& [name, bytes] : samples) {
        // With a start position of 0, rfind tests only whether the name begins with "text".
        const bool binary = name.rfind("text", 0) != 0;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            SCOPED_TRACE(name + " at " + std::to_string(at));
            BaseTriMesh cut, scrambled;
            if (read({name, bytes.substr(0, at)}, cut) == kSuccess) {
                // A binary file that lacks even its last byte must be refused, whereas a text may
                // be cut and still be complete, for example when only its last line end is gone.
                ASSERT_TRUE(!binary && cut.is_legal() && !cut.faces.empty());
            }
            const std::string& insertion = insertions[random() % std::size(insertions)];
            if (read({name, std::string(bytes).replace(at, 1, insertion)}, scrambled) == kSuccess) {
                ASSERT_TRUE(scrambled.is_legal() && !scrambled.faces.empty());
            }
        }
    }
}

// The last argument of read_stl_mesh turns welding off, which gives three separate vertices for
// each face.
TEST_F(MeshFiles, UnweldedStlKeepsEveryCornerAndWeldingOutgrowsItsTable)
{
    written("ball.stl", sphere(5, 3));
    BaseTriMesh soup;
    ASSERT_EQ(read_stl_mesh(folder.path("ball.stl"), soup, {}, true), kSuccess);
    ASSERT_EQ(soup.vCoords.size(), 3 * soup.faces.size());

    // A closed mesh has about half as many vertices as faces. Here the faces are doubled over the
    // separate corners, so there are 1.5 vertices for each face, three times the usual share.
    BaseTriMesh twice = withNoise(soup, 0.01f);
    // Inserts from soup, whose faces are the same, because a vector must not be given its own
    // elements as the range to insert.
    twice.faces.insert(twice.faces.end(), soup.faces.begin(), soup.faces.end());
    BaseTriMesh welded;
    ASSERT_EQ(read({"twice.stl", written("twice.stl", twice)}, welded), kSuccess);
    expectSameGeometry(welded, twice);
}

TEST_F(MeshFiles, ObjKeepsItsTexture)
{
    const BaseTriMesh mesh = withTexture(sphere(10, 2));
    for (const bool lossless : {true, false}) {
        // The blank and the umlaut must also survive in the names by which the OBJ, its material
        // file and its image refer to each other.
        const std::string path = folder.path("mein Stück.obj");
        BaseTriMesh back;
        ASSERT_EQ(write_obj_with_texture(path, mesh, lossless), kSuccess);
        ASSERT_EQ(read_obj_with_texture(path, back), kSuccess);
        ASSERT_TRUE(back.has_uvs());
        EXPECT_EQ(back.uvCoords, mesh.uvCoords);
        // A PNG gives back the exact colors, so the distance must be 0; JPEG is lossy and gets a
        // small allowance.
        for (std::size_t face = 0; face < mesh.faces.size(); ++face)
            EXPECT_LE((textureColorOf(back, face) - textureColorOf(mesh, face)).norm(), lossless ? 0 : 0.04);

        // The name shows which image the save produced. The second read goes into the mesh that
        // still has its texture, so it must succeed and clear all texture data.
        ASSERT_TRUE(std::filesystem::remove(folder.path(lossless ? "mein Stück.png" : "mein Stück.jpg")));
        ASSERT_EQ(read_obj_with_texture(path, back), kSuccess);
        EXPECT_TRUE(!back.textureEnabled && back.uvCoords.empty() && back.fTexIds.empty());
    }
}

TEST_F(MeshFiles, ObjWithSeveralMaterialsShowsEachFaceItsOwn)
{
    // The two images differ in size and format, so the faces can show the right colors only if
    // each keeps its own picture.
    writePlainImage("red.png", 16, {0, 0, 255});
    writePlainImage("blue sky.bmp", 5, {255, 0, 0});
    // The scale option and its three numbers stand before the file name and must not be taken for
    // a part of it.
    folder.write("a.mtl", "newmtl red\nKd 1 1 1\nmap_Kd -s 1 1 1 red.png\nnewmtl green\nKd 0 1 0\n");
    // The path is absolute and from another system, so only its last part, which contains a blank,
    // can be found beside the mesh.
    folder.write("b.mtl", "newmtl blue\r\nmap_Kd C:\\elsewhere\\blue sky.bmp\r\n");
    // The first three faces share the same texture coordinates and differ only in material. The
    // fourth uses coordinates from 3 to 4, which lie outside the image and must repeat it. The
    // last has no coordinates although its material has an image.
    const std::string obj =
        "mtllib a.mtl b.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvt 3 3\nvt 4 3\nvt 3 4\n"
        "usemtl blue\nf 1/1 2/2 3/3\nusemtl green\nf 1/1 2/2 3/3\n"
        "usemtl red\nf 1/1 2/2 3/3\nf 1/4 2/5 3/6\nf 1 2 3\n";
    // Red, green, blue for each face in file order: image, plain material color, image, repeated
    // image, and white for the face without coordinates.
    const Eigen::Vector3f expected[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 1}};
    BaseTriMesh mesh;
    ASSERT_EQ(read({"mesh.obj", obj}, mesh), kSuccess);
    ASSERT_TRUE(mesh.has_uvs());
    for (std::size_t face = 0; face < std::size(expected); ++face)
        EXPECT_LT((textureColorOf(mesh, face) - expected[face]).norm(), 1e-6) << face;
}

/// The day of the year from 1, and the year, as a LAS file dates itself.
std::pair<int, int> lasDate(std::time_t time)
{
    // Uses UTC. tm_yday counts from 0 and tm_year from 1900, so 1 February has tm_yday 31 and
    // becomes day 32.
    std::tm date{};
    gmtime_r(&time, &date);
    return {date.tm_yday + 1, date.tm_year + 1900};
}

TEST_F(MeshFiles, LasHoldsEveryVertexAndItsColor)
{
    // Moves the shape far from the origin, where the stored integers are precise enough only
    // together with a fitting offset in the header.
    const BaseTriMesh mesh = withColors(moved(sphere(900, 1), motion({0, 0, 1}, 0, {5e5, 0, -40})));
    const std::time_t before = std::time(nullptr);
    const std::string las = written("mesh.las", mesh);
    const std::pair<int, int> saved{numberAt<std::uint16_t>(las, 90), numberAt<std::uint16_t>(las, 92)};
    // Accepts the date from before or after the save, since midnight may fall between the two.
    EXPECT_TRUE(saved == lasDate(before) || saved == lasDate(std::time(nullptr)));
    // The header takes 227 bytes and each point 26: three 32-bit coordinates first, and three
    // 16-bit colors from byte 20 on.
    ASSERT_EQ(las.size(), 227 + 26 * mesh.vCoords.size());
    EXPECT_EQ(las.substr(0, 4) + las.substr(24, 2), "LASF\1\2");
    EXPECT_EQ(numberAt<std::uint32_t>(las, 96), 227u);
    // Point format 2, then the record length 26 as a 16-bit number. The suffix keeps the zero byte
    // in the comparison.
    EXPECT_EQ(las.substr(104, 3), "\2\x1A\0"s);
    EXPECT_EQ(numberAt<std::uint32_t>(las, 107), mesh.vCoords.size());
    for (int axis = 0; axis < 3; ++axis) {
        // Scales and offsets lie 8 bytes apart, one per axis. The bounds below alternate maximum
        // and minimum, hence their stride of 16.
        const auto step = numberAt<double>(las, 131 + 8 * axis), origin = numberAt<double>(las, 155 + 8 * axis);
        EXPECT_NEAR(numberAt<double>(las, 179 + 16 * axis), mesh.bounds().max[axis], 1e-4);
        EXPECT_NEAR(numberAt<double>(las, 187 + 16 * axis), mesh.bounds().min[axis], 1e-4);
        for (std::size_t i = 0; i < mesh.vCoords.size(); ++i) {
            // A coordinate is stored as an integer, and its value is integer * step + origin.
            EXPECT_NEAR(numberAt<int>(las, 227 + 26 * i + 4 * axis) * step + origin, mesh.vCoords[i][axis], 1e-4);
            EXPECT_NEAR(numberAt<std::uint16_t>(las, 247 + 26 * i + 2 * axis) / 65535.0, mesh.vColors[i][axis], 0.002);
        }
    }
    // 32-bit integers offer about 4.3e9 steps. An extent of 1e7 or more would need steps of at
    // least 0.0023, much coarser than the 1e-4 expected above, so the save must refuse.
    EXPECT_EQ(write_mesh(folder.path("vast.las"), sphere(1e7f, 0)), kIllegalInput);
}

TEST_F(MeshFiles, ThreeMfHoldsGeometryAndColorOrTexture)
{
    using namespace NMR;
    const BaseTriMesh plain = withNoise(sphere(2500, 1), 0.1f);
    const std::pair<BaseTriMesh, eModelPropertyType> cases[] = {{plain, MODELPROPERTYTYPE_NONE},
                                                                {withColors(plain), MODELPROPERTYTYPE_COLOR},
                                                                {withTexture(plain), MODELPROPERTYTYPE_TEXCOORD2D}};
    for (const auto& [mesh, expectedType] : cases) {
        written("mesh.3mf", mesh);
        PLib3MFBase *model, *reader, *objects, *object, *properties;
        BOOL found = false;
        lib3mf_createmodel(&model);
        lib3mf_model_queryreader(model, "3mf", &reader);
        ASSERT_EQ(lib3mf_reader_readfromfileutf8(reader, folder.path("mesh.3mf").c_str()), LIB3MF_OK);
        lib3mf_model_getmeshobjects(model, &objects);
        // The iterator starts before the first object, so it has to be advanced once before
        // getcurrent.
        lib3mf_resourceiterator_movenext(objects, &found);
        ASSERT_TRUE(found);
        lib3mf_resourceiterator_getcurrent(objects, &object);
        lib3mf_meshobject_createpropertyhandler(object, &properties);
        for (DWORD face = 0; face < mesh.faces.size(); ++face) {
            MODELMESHTRIANGLE triangle;
            eModelPropertyType type;
            // Color and texture are queried for every face whatever its type, so both structures
            // start zeroed.
            MODELMESHTEXTURE2D texture{};
            MODELMESH_TRIANGLECOLOR_SRGB colors{};
            ASSERT_EQ(lib3mf_meshobject_gettriangle(object, face, &triangle), LIB3MF_OK);
            lib3mf_propertyhandler_getpropertytype(properties, face, &type);
            lib3mf_propertyhandler_gettexture(properties, face, &texture);
            lib3mf_propertyhandler_getcolor(properties, face, &colors);
            ASSERT_EQ(type, expectedType);
            for (int corner = 0; corner < 3; ++corner) {
                MODELMESHVERTEX vertex;
                lib3mf_meshobject_getvertex(object, triangle.m_nIndices[corner], &vertex);
                // Compares corner by corner through the triangle's own indices, so the file may
                // number its vertices differently.
                const int index = mesh.faces[face][corner];
                for (int axis = 0; axis < 3; ++axis)
                    ASSERT_NEAR(vertex.m_fPosition[axis], mesh.vCoords[index][axis], 1e-3);
                if (mesh.textureEnabled) {
                    ASSERT_NEAR(texture.m_fV[corner], mesh.uvCoords[mesh.fTexIds[face][corner]].y(), 1e-5);
                } else if (mesh.vColorEnabled) {
                    // lib3mf returns channels from 0 to 255, so rounding may cost 0.5.
                    ASSERT_NEAR(colors.m_Colors[corner].m_Red, 255 * mesh.vColors[index].x(), 0.51);
                }
            }
        }
        // Each handle needs its own release; the model, from which the others were obtained, goes
        // last.
        for (PLib3MFBase* handle : {properties, object, objects, reader, model})
            lib3mf_release(handle);
    }
}

/// Lets no file of this process grow beyond a size, as a full disk would.
class FullDisk {
public:
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with an error that the code under test can report.
    explicit FullDisk(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        // Lowers only the soft limit. An unprivileged process could not raise the hard limit again
        // afterwards.
        const rlimit limit{bytes, before_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifts the limit before the signal gets its old handler back, so no write can meet the limit
    // with the handler that ends the process.
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    void (*handler_)(int);
    rlimit before_{};
};

TEST_F(MeshFiles, FailedWriteKeepsTheOldFileAndLeavesNoOther)
{
    const BaseTriMesh mesh = withTexture(sphere(10, 3), 4);
    BaseTriMesh broken = mesh;
    broken.vCoords[7].x() = NAN;
    // The texture image of an OBJ is saved beside it, so a failed save must leave this file alone
    // too.
    folder.write("mesh.png", "old");
    for (const std::string& name : kWrittenNames) {
        SCOPED_TRACE(name);
        const std::string path = folder.write(name, "old");
        const QStringList before = folder.names();
        // The temporary FullDisk lives until the end of the full expression. It therefore covers
        // the save, and is gone before the checks below print or write anything.
        const int onFullDisk = (FullDisk(2000), write_mesh(path, mesh));
        EXPECT_EQ(onFullDisk, kRunningError);
        EXPECT_EQ(write_mesh(path, broken), kIllegalInput);
        EXPECT_EQ(write_mesh(folder.path("no/" + name), mesh), kRunningError);
        EXPECT_EQ(folder.read(name) + folder.read("mesh.png"), "oldold");
        // Equal listings show that no temporary file stays behind after any of the three failures.
        EXPECT_EQ(folder.names(), before);
    }
}

/// Records the permissions of the temporary files that appear while a file is written, as another user could see them.
class WatchedFolder {
public:
    // The thread starts in the constructor's body, when all members it uses already exist. It
    // lists the folder without pause, because a temporary file may exist only for a moment.
    explicit WatchedFolder(const std::string& folder) : folder_(folder)
    {
        watcher_ = std::thread([this] {
            while (!stop_) {
                // Files vanish during the listing, so errors go into this variable instead of
                // being thrown, which would end the process from within a thread.
                std::error_code error;
                for (fs::directory_iterator entry(folder_, error), end; !error && entry != end;
                     entry.increment(error)) {
                    if (entry->path().extension() == ".tmp")
                        seen_.insert(fs::status(entry->path(), error).permissions());
                }
            }
        });
    }
    ~WatchedFolder() { stop(); }

    // seen_ has no lock and may be read only once the thread has been joined. The destructor calls
    // this again, hence the test for joinable.
    std::set<fs::perms> stop()
    {
        stop_ = true;
        if (watcher_.joinable())
            watcher_.join();
        // A file that vanished between listing and query is recorded with unknown permissions,
        // which say nothing about it.
        seen_.erase(fs::perms::unknown);
        return seen_;
    }

private:
    fs::path folder_;
    std::set<fs::perms> seen_;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

TEST_F(MeshFiles, TemporaryFileIsAsPrivateAsTheFileItReplaces)
{
    const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(folder.write("real.ply", "old"), mine);
    const BaseTriMesh mesh = sphere(10, 2);
    WatchedFolder watched(folder.path("."));
    // Many saves give the watching thread enough chances to catch a temporary file.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(write_mesh(folder.path("real.ply"), mesh), kSuccess);
    // The set must hold exactly this one value: an empty set would mean that nothing was observed,
    // a second value that some file was open to others for a while.
    EXPECT_EQ(watched.stop(), std::set<fs::perms>{mine});
    EXPECT_EQ(fs::status(folder.path("real.ply")).permissions(), mine);
}

TEST_F(MeshFiles, SaveRemovesWhatKilledSavesLeftAndNothingElse)
{
    // Gets the number of a process that has surely ended. Without waitpid the child would remain
    // as a zombie and its number would still be in use. _exit keeps the child from running the
    // exit handlers and flushing the buffers it copied from the test.
    const pid_t gone = [] {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }();
    const std::vector<std::string> left{".velm-" + std::to_string(gone) + "-0.tmp",
                                        ".velm-" + std::to_string(gone) + "-7.tmp"};
    // Files that must stay: those of this running process and of process 1, which always runs, a
    // name without a process number, a foreign .tmp file, and the target of the save itself.
    const std::vector<std::string> kept{".velm-" + std::to_string(getpid()) + "-999.tmp", ".velm-1-0.tmp",
                                        ".velm-x-0.tmp", "notes.tmp", "a.ply"};
    for (const std::string& name : left)
        folder.write(name, "unfinished");
    for (const std::string& name : kept)
        folder.write(name, "someone's");
    ASSERT_EQ(write_mesh(folder.path("a.ply"), sphere(1, 1)), kSuccess);
    for (const std::string& name : left)
        EXPECT_FALSE(fs::exists(folder.path(name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(folder.path(name))) << name;
}

TEST_F(MeshFiles, ReplacedFileKeepsItsPermissionsAndLinks)
{
    const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(folder.write("real.stl", "old"), mine);
    // The link's target is relative to its own folder. Saving through the link must change
    // real.stl; if the link itself were replaced by a file, real.stl would still hold "old".
    fs::create_symlink("real.stl", folder.path("link.stl"));
    const std::string bytes = written("link.stl", box({1, 1, 1}));
    EXPECT_EQ(folder.read("real.stl"), bytes);
    EXPECT_EQ(fs::status(folder.path("real.stl")).permissions(), mine);
}

} // namespace
