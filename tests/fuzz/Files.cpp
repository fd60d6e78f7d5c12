/*
 * Feeds arbitrary bytes to the file readers and requires that they either refuse the input or
 * return data that keeps its rules. The first byte of an input picks an entry of kKinds in run(),
 * and the rest is written under that entry's file name and passed to its function. folder() holds
 * valid companions beside the input, so that names inside a mesh, a material file or a manifest
 * lead to real files. seeds() supplies starting inputs in the same form, and the Target at the end
 * joins the two.
 */
#include "Core/AscPointCloud.h"
#include "Core/FrameMarker.h"
#include "Files/Reader.h"
#include "platform/data/Markers.h"
#include "platform/data/Result.h"
#include "platform/formats/CompressedImage.h"
#include "platform/formats/ImageFile.h"
#include "platform/formats/MarkerFile.h"
#include "platform/formats/MeshFile.h"
#include "platform/formats/Ply.h"
#include "platform/formats/RangeFile.h"
#include "platform/formats/Stl.h"
#include "platform/formats/TextureColors.h"
#include "platform/projects/ProjectFiles.h"
#include "tests/fuzz/Targets.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <QScopeGuard>

#include <algorithm>

// Null without the leak sanitizer.
extern "C" [[gnu::weak]] void __lsan_disable();
extern "C" [[gnu::weak]] void __lsan_enable();

namespace VelmTest::Fuzz {
namespace {

using namespace VelmAlgorithm;
using VelmPostProcess::Reader;

/// Grids and images may be far larger than their files. Those beyond this are legal, but only slow the search down.
constexpr std::int64_t kMostCells = 1 << 16;

// Covers a colour after a position, texture coordinates outside 0 to 1, a face of four corners, a
// line continued by a backslash, and corners without texture or normal. The index -1 counts from
// the end and here names vertex 4.
constexpr char kObj[] = "mtllib two.mtl\nv 0 0 0 1 0 0\nv 1 0 0\nv 1 1 0\nv 0 1.5e0 -1\nvt 0 0\nvt 1 0.5\nvt 2 -1\n"
                        "vn 0 0 1\nusemtl a\nf 1/1/1 2/2/1 3/3/1 -1/-1/-1\nusemtl b\nf 1/1 3/2 \\\n 4/3\n# end\n"
                        "usemtl c\nf 1//1 2//1 4//1\n";
// Covers an option before a file name, a backslash in a path, a material with both a colour and a
// picture, and one without a picture.
constexpr char kMtl[] = "newmtl a\nmap_Kd -s 1 1 1 a.png\nnewmtl b\nKd 1 0.5 0\nmap_Kd .\\a.bmp\nnewmtl c\nKd 0 0 1\n";
constexpr char kPlainPly[] = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
                             "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                             "0 0 0 1 2 3\n1 0 0 4 5 6\n0 1 0 7 8 9\n3 0 1 2\n";
// Mixes number types, gives weights and grid cells, and ends with an element that is neither
// vertex nor face, which a reader has to step over.
constexpr char kScanPly[] = "ply\nformat ascii 1.0\ncomment a scan\nelement vertex 4\nproperty double x\n"
                            "property float y\nproperty float z\nproperty float weight\nproperty short row\n"
                            "property uint col\nelement edge 1\nproperty list ushort char ends\nend_header\n"
                            "0 0 9 1 0 0\n1 0 9 1 0 1\n0 1 9 .5 1 0\n1 1 9 1 1 1\n2 0 1\n";
constexpr char kTextStl[] = "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                            "endloop\nendfacet\nendsolid a\n";
// The rows have seven, six and three numbers, so the optional columns are both present and absent.
// There is also one row more than the header states.
constexpr char kMarkers[] = "2 rows\n1 columns\n# markers\n1 2 3 0 0 1 3\n4 5 6 0 1 0\n7 8 9\n";
constexpr char kPoints[] = "1 2 3 0.1 0.2 0.3 0 0 1\n4 5 6 1 1 1 0 1 0\n";
// The names lead to files that Folder writes. The placement lists its matrix row by row, with the
// shift 5, 6, 7 at the end of the first three rows, and the second project has no mesh, markers or
// frames.
constexpr char kManifest[] = R"({"kind":"laser","pointDistance":0.5,"detailPointDistance":0.2,
"camera":{"cx":2,"cy":2,"fx":9,"fy":9},"projects":[{"name":"a","mesh":"two.obj","detailMesh":"two.obj",
"markers":"a.p3","wash":true,"placement":[0,1,0,5,-1,0,0,6,0,0,1,7,0,0,0,1],
"frames":[{"points":"scan.ply","image":"a.png","detail":false}]},{"name":"b","frames":[]}]})";

/// Where the input is put, beside the files that an OBJ, a material file or a manifest may name.
struct Folder : TempFolder {
    Folder()
    {
        for (const char* name : {"a.png", "a.jpg", "a.bmp"})
            write_rgb_image(path(name), withTexture(sheet(1, 1), 4).textureImage);
        write("two.obj", kObj);
        write("two.mtl", kMtl);
        // The same mesh with its first line exchanged, so that it names input.mtl, the file that
        // run() writes for the letter 'm'.
        write("input-user.obj", "mtllib input.mtl\n" + std::string(kObj).substr(std::string(kObj).find('\n')));
        write("scan.ply", kScanPly);
        write("a.p3", kMarkers);
    }
};

const Folder& folder()
{
    // Built on first use and kept until the process ends. Inputs of one kind overwrite the same
    // file, so a long search does not fill the disk with folders.
    static const Folder folder;
    return folder;
}

bool succeeded(int result)
{
    // The file has just been written, so a code such as the one for a file that cannot be opened
    // would itself be a finding.
    require(result == kSuccess || result == kIllegalInput || result == kEmptyData, "a file is sound, damaged or empty");
    return result == kSuccess;
}

void checkMeshFile(const std::string& path)
{
    // The mesh starts with known content, so that a failed read can be shown to have left it
    // alone.
    const BaseTriMesh before = sheet(1, 1);
    BaseTriMesh mesh = before;
    if (!succeeded(read_mesh_file(path, mesh))) {
        require(mesh.vCoords == before.vCoords && mesh.faces == before.faces, "a failed read changes nothing");
        return;
    }
    const auto isTriangle = [](const BaseTriFace& f) { return f[0] != f[1] && f[1] != f[2] && f[2] != f[0]; };
    require(!mesh.faces.empty() && mesh.is_legal(), "a mesh that was read is legal");
    require(std::all_of(mesh.faces.begin(), mesh.faces.end(), isTriangle), "no face names a vertex twice");
    // Runs the texture coordinates and pictures through the colour lookup, where a bad coordinate
    // would surface.
    for (const Eigen::Vector3f& color : baked_vertex_colors(mesh))
        require(color.allFinite(), "colours are finite");
}

// Takes the scan by value because computing the normals changes it; callers move theirs in.
void checkScan(RangeData scan)
{
    require(scan.is_legal(), "a scan that was read is legal");
    // The product is formed in 64 bits because two large int sizes would overflow before the
    // comparison.
    if (std::int64_t{scan.height} * scan.width > kMostCells)
        return;
    Eigen::MatrixXi map;
    // The map from cells to points comes first because both following steps read it.
    scan.create_vertices_index_map(map);
    scan.build_cellFlag(map);
    scan.update_VNrv(map);
    for (const Eigen::Vector3f& normal : scan.vNrvs)
        require(normal.allFinite(), "computed normals are finite");
}

// The same bytes go to three readers: the general mesh reader, the plug-in's and the one for
// clouds. A file may suit one and be refused by another.
void readPly(const std::string& path)
{
    checkMeshFile(path);

    BaseTriMesh mesh;
    if (Reader::getInst()->readFromPLY(path.c_str(), &mesh))
        require(mesh.is_legal(), "the plug-in's PLY reader gives a legal mesh");

    Cloud cloud;
    PointColumns columns;
    if (!succeeded(read_ply_cloud(path, cloud, &columns)))
        return;
    require(cloud.is_legal(), "a cloud that was read is legal");
    RangeData scan;
    scan.set_scan(cloud, columns.weights, columns.cells);
    checkScan(std::move(scan));
    // No result is checked here; the call only has to get through the points without a crash or a
    // sanitizer report.
    VelmProjects::dropIsolatedPoints(cloud, 0.5);
}

void readStl(const std::string& path)
{
    checkMeshFile(path);
    BaseTriMesh mesh;
    // The last argument keeps the corners of different faces apart, so two triangles that share an
    // edge give 6 vertices and not 4.
    if (succeeded(read_stl_mesh(path, mesh, {}, true)))
        require(mesh.is_legal() && mesh.vCoords.size() == 3 * mesh.faces.size(), "corners stay apart");
}

// The path goes unused, since the material file is reached through the mesh that names it.
void readMaterials(const std::string&)
{
    checkMeshFile(folder().path("input-user.obj"));
}

void readRange(const std::string& path)
{
    RangeData scan;
    if (succeeded(CRangeDataIO::read_rge(path, scan)))
        checkScan(std::move(scan));
}

void readImage(const std::string& path)
{
    int rows = 0;
    int cols = 0;
    // The size is read from the header first, so a small file that claims a huge picture is not
    // decoded.
    if (!succeeded(read_image_size(path, rows, cols)) || std::int64_t{rows} * cols > kMostCells)
        return;
    ColorImage image;
    if (succeeded(read_rgb_image(path, image)))
        require(image.rows() == rows && image.cols() == cols, "an image has the size that its header states");
}

void readText(const std::string& path)
{
    const Reader& reader = *Reader::getInst();
    const auto checkMarkers = [](const std::vector<MarkerPtCloud>& markers) {
        for (const MarkerPtCloud& marker : markers)
            require(marker.position.allFinite() && marker.normal.allFinite(), "markers are finite");
    };
    std::vector<MarkerPtCloud> markers;
    if (succeeded(read_marker_file(path, markers)))
        checkMarkers(markers);
    // markers may still hold the result of the previous reader, so this one also meets a list that
    // is not empty.
    if (reader.readP3(path.c_str(), markers))
        checkMarkers(markers);

    VelmPostProcess::FrameMarker frame;
    // The result is ignored on purpose: the lists must match in length even after a failed read.
    // The same holds for the cloud and the motion below, which have to stay legal and finite
    // whatever the input was.
    reader.readP3(path.c_str(), &frame);
    require(frame.normals.size() == frame.points.size(), "a marker has a normal");
    require(frame.radii.empty() || frame.radii.size() == frame.points.size(), "all markers have a radius, or none");

    VelmPostProcess::AscPointCloud cloud;
    reader.readASC(path.c_str(), &cloud);
    require(cloud.is_legal(), "a point list that was read is legal");

    RigidMatrix motion;
    reader.readRt(path.c_str(), motion);
    require(motion.is_finite(), "a motion that was read is finite");

    std::vector<int> integers;
    reader.readIntVector(path.c_str(), integers);
}

/// Qt 5's JSON parser leaks the first value of a key that occurs twice.
VelmProjects::Solution readSolutionIgnoringLeaks()
{
    // The functions are weak symbols, so they are tested before they are called.
    if (__lsan_disable)
        __lsan_disable();
    // The guard also runs when readSolution() throws. Otherwise one refused manifest would turn
    // leak detection off for all later inputs.
    const auto resume = qScopeGuard([] {
        if (__lsan_enable)
            __lsan_enable();
    });
    return VelmProjects::readSolution(folder().qPath("."));
}

// The path goes unused because the solution is read by its folder, in which run() has put
// solution.json.
void readManifest(const std::string&)
{
    using namespace VelmProjects;
    // Only SolutionError is caught, so an exception of another type leaves this function and
    // counts as a failure.
    try {
        const Solution solution = readSolutionIgnoringLeaks();
        require(solution.pointDistance > 0 && !solution.projects.empty(), "a solution has a distance and a project");
        for (const Project& project : solution.projects) {
            // Project names come from the input. One such as "../x" or "a/b" would give a path
            // that is not clean or whose parent is another folder, and both are ruled out here.
            require(QDir::cleanPath(solution.pathOf(project)) == solution.pathOf(project) &&
                        QFileInfo(solution.pathOf(project)).path() == solution.folder,
                    "a project's folder lies in the solution's");
            require(project.placement.is_finite(), "a placement is finite");
            readMarkers(project);
            // Mesh and image are optional, and an empty name means that there is none to read.
            if (!project.mesh.isEmpty())
                readMesh(project.mesh);
            for (const ScanFrame& frame : project.frames) {
                readScan(frame);
                if (!frame.image.isEmpty())
                    readPhotograph(frame.image);
            }
        }
    } catch (const SolutionError&) {
        // The one way in which a solution may be refused.
    }
}

struct Kind {
    char letter;
    const char* fileName;
    void (*read)(const std::string& path);
};

// The letters must differ, as run() does not stop at the first match. The names input.mtl and
// solution.json must stay as they are, since input-user.obj names the one and the other is found
// through its folder.
constexpr Kind kKinds[] = {{'p', "input.ply", readPly},       {'s', "input.stl", readStl},
                           {'o', "input.obj", checkMeshFile}, {'m', "input.mtl", readMaterials},
                           {'r', "input.rge", readRange},     {'i', "input.png", readImage},
                           {'t', "input.txt", readText},      {'j', "solution.json", readManifest}};

void run(std::string_view input)
{
    for (const Kind& kind : kKinds) {
        // Emptiness is tested before front(), which needs a character. "s" followed by text
        // becomes input.stl with that text, a lone letter gives an empty file, and an unknown
        // letter does nothing.
        if (!input.empty() && input.front() == kind.letter)
            kind.read(folder().write(kind.fileName, input.substr(1)));
    }
}

// Fills the optional parts of a scan, from colours and flags to weights, cells and a reference
// point, so that the range file seed covers them. The four weights and cells match the four
// corners of the sheet.
RangeData fullScan()
{
    BaseTriMesh points = withColors(sheet(1, 1));
    points.enable_vFlag();
    RangeData scan;
    scan.set_scan(points, {1, 1, 1, 0.5F}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}});
    scan.refPts.resize(1);
    return scan;
}

std::vector<std::string> seeds()
{
    BaseTriMesh mesh = withColors(sheet(1, 1));
    mesh.update_VNrv();
    write_mesh(folder().path("seed.ply"), mesh);
    write_mesh(folder().path("seed.stl"), mesh);
    CRangeDataIO::write_rge(folder().path("seed.rge"), fullScan());
    std::string bigEndian = folder().read("seed.ply");
    // Changes only the word in the header and leaves the numbers in their old byte order. This
    // leads the search into the branch for big-endian files, whether or not the values make sense.
    // The 6 is the length of "little".
    bigEndian.replace(bigEndian.find("little"), 6, "big");

    // Puts the letter in front that run() looks for, once for text held here and once for a file
    // in the folder.
    const auto text = [](char letter, const std::string& bytes) { return letter + bytes; };
    const auto file = [](char letter, const char* name) { return letter + folder().read(name); };
    return {text('p', kPlainPly),  text('p', kScanPly),   file('p', "seed.ply"), text('p', bigEndian),
            text('s', kTextStl),   file('s', "seed.stl"), text('o', kObj),       text('m', kMtl),
            file('r', "seed.rge"), file('i', "a.png"),    file('i', "a.jpg"),    file('i', "a.bmp"),
            text('t', kMarkers),   text('t', kPoints),    text('j', kManifest)};
}

} // namespace

const Target files{run, seeds};

} // namespace VelmTest::Fuzz
