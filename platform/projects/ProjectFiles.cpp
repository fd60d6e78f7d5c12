/*
 * Turns the files named by a manifest into scans, meshes, markers and photographs in memory, and
 * clears scans of stray points. The readers pass the result code of a format function through
 * checkFileResult, which turns a failure into a SolutionError that names the file, so callers need
 * not look at codes themselves. forEachIndex runs work in parallel and carries an exception back
 * to its caller.
 */
#include "platform/projects/ProjectFiles.h"

#include "platform/data/CubesAround.h"
#include "platform/data/Parallel.h"
#include "platform/data/Result.h"
#include "platform/formats/ImageFile.h"
#include "platform/formats/MarkerFile.h"
#include "platform/formats/MeshFile.h"
#include "platform/formats/Ply.h"

#include <QFile>

#include <unordered_map>

namespace VelmProjects {

using namespace VelmAlgorithm;

namespace {

/// A point is isolated when the cubes around it, and its own, hold fewer points than this, itself included.
constexpr int kMinCompany = 4;
constexpr double kCubeInPointDistances = 2.0;

/// Cubes that are 2^21 apart share a key, which can only spare a point.
std::uint64_t cubeKey(const Eigen::Array3i& cube)
{
    // The cast extends the sign and the mask keeps the low 21 bits, so a cube at -1 becomes
    // 2097151 and the three fields cannot run into each other.
    const auto bits = [&](int axis) { return static_cast<std::uint64_t>(cube[axis]) & 0x1FFFFF; };
    return bits(0) << 42 | bits(1) << 21 | bits(2);
}

} // namespace

void checkFileResult(int result, const QString& path)
{
    switch (result) {
    case kSuccess:
        return;
    case kIllegalInput:
        throw SolutionError(path, "is damaged, or of an unknown format");
    case kNotEnoughMemory:
        throw SolutionError(path, "does not fit into memory");
    case kEmptyData:
        throw SolutionError(path, "holds nothing");
    default:
        throw SolutionError(path, "cannot be read or written");
    }
}

RangeData readScan(const ScanFrame& frame)
{
    Cloud points;
    PointColumns columns;
    checkFileResult(read_ply_cloud(frame.points.toStdString(), points, &columns), frame.points);
    RangeData scan;
    scan.set_scan(std::move(points), std::move(columns.weights), std::move(columns.cells));
    return scan;
}

// Counts the points by cube first and only then judges them, so the outcome does not depend on
// their order. At a pointDistance of 0.4 the cubes are 0.8 wide; pointDistance must be above 0, as
// it divides.
void dropIsolatedPoints(Cloud& cloud, double pointDistance)
{
    const auto cubeOf = [&](const Eigen::Vector3f& point) -> Eigen::Array3i {
        const Eigen::Array3d cube = point.cast<double>() / (kCubeInPointDistances * pointDistance);
        // The limits keep the cast to int in range, with room left to add a neighbour's offset.
        return cube.floor().max(-1e9).min(1e9).cast<int>();
    };
    std::unordered_map<std::uint64_t, int> pointsInCube;
    for (const Eigen::Vector3f& point : cloud.vCoords)
        ++pointsInCube[cubeKey(cubeOf(point))];

    cloud.enable_vFlag();
    for (std::size_t i = 0; i < cloud.vCoords.size(); ++i) {
        const Eigen::Array3i cube = cubeOf(cloud.vCoords[i]);
        int company = 0;
        for (int n = 0; n < kAround && company < kMinCompany; ++n) {
            const auto found = pointsInCube.find(cubeKey(cube + around_offset(n).array()));
            company += found == pointsInCube.end() ? 0 : found->second;
        }
        if (company < kMinCompany)
            cloud.vFlags[i] |= kDeletedFlag;
    }
    // The flags must last until squeeze has taken out the marked points.
    cloud.squeeze(false);
    cloud.disable_vFlag();
}

BaseTriMesh readMesh(const QString& path)
{
    BaseTriMesh mesh;
    checkFileResult(read_mesh_file(path.toStdString(), mesh), path);
    return mesh;
}

std::vector<MarkerPtCloud> readMarkers(const Project& project)
{
    std::vector<MarkerPtCloud> markers;
    if (!project.markers.isEmpty())
        checkFileResult(read_marker_file(project.markers.toStdString(), markers), project.markers);
    return markers;
}

RealTexData readPhotograph(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        checkFileResult(kRunningError, path);
    const QByteArray bytes = file.readAll();
    // Height and width start at 0 and are filled in by decode_image_size below.
    RealTexData photograph{0, 0, RealTexData::kCompressed, {}, {bytes.begin(), bytes.end()}};
    checkFileResult(decode_image_size(bytes.data(), bytes.size(), photograph.height, photograph.width), path);
    return photograph;
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work)
{
    // One slot per index lets calls store their failures without a lock, and an exception never
    // leaves its task. If calls 2 and 5 both throw, the rest still run and that of 2 is thrown on.
    std::vector<std::exception_ptr> failures(count);
    for_each_task(count, [&](std::size_t index) {
        try {
            work(index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace VelmProjects
