/*
 * Prints meshes, marker lists, transforms and integer lists as text, and reduces the platform's
 * result codes to 0 or 1. A typical method checks its arguments first and then hands a lambda to
 * write(), which opens the file and lets the lambda print into it, so refused input does not touch
 * an existing file. The small helpers at the top settle the number order of transforms and decide
 * which normals count. The range-data dumps are the one part with state: a directory fixed at
 * construction and a running file number.
 */
#include "Files/Writer.h"

#include "Core/FrameMarker.h"
#include "Files/PlainPly.h"
#include "platform/data/Camera.h"
#include "platform/data/RangeData.h"
#include "platform/formats/Asc.h"
#include "platform/formats/FormatSupport.h"
#include "platform/formats/MarkerFile.h"
#include "platform/formats/TextureColors.h"

namespace VelmPostProcess {
namespace {

using namespace VelmAlgorithm;

constexpr int kFailed = 1;
constexpr std::size_t kMinAscVertices = 50;
constexpr float kZeroNormal = 1e-6f;
constexpr int kDumpDecimals = 4;

int outcome(int result)
{
    return result == kSuccess ? 0 : kFailed;
}

template <typename Fill>
int write(const QString& path, Fill&& fill)
{
    return outcome(write_file(path.toStdString(), kSuccess, fill));
}

// Puts one transform on one line. Eigen's reshaped() walks column by column, so the order is r00
// r10 r20 r01 and so on, with the translation last. writeRt() uses the opposite order, so the two
// outputs are not interchangeable.
void writeByColumn(OutputFile& file, const RigidMatrix& rt)
{
    for (const double value : rt.rotation.reshaped())
        file.text(value, ' ');
    file.line(rt.translation.x(), rt.translation.y(), rt.translation.z());
}

// Tests the largest component by absolute value, so (0, 0, -1) counts as a direction and (0, 0,
// 1e-7) does not.
bool hasDirection(const Eigen::Vector3f& normal)
{
    return normal.cwiseAbs().maxCoeff() >= kZeroNormal;
}

/// Recomputes the normals. Without any, an ".asc" file of the mesh would be empty.
int prepareNormals(BaseTriMesh& mesh)
{
    return guarded([&] {
        // The update has to come before the search, which looks at the fresh normals. One usable
        // normal is enough for success.
        mesh.update_VNrv();
        return std::any_of(mesh.vNrvs.begin(), mesh.vNrvs.end(), hasDirection) ? kSuccess : kEmptyData;
    });
}

// Scans and meshes both arrive here as their common base Cloud, so faces play no part. A null path
// or cloud is caught before either is used.
int dumpPoints(const char* path, const Cloud* cloud, bool withNormals)
{
    return path && cloud ? outcome(write_fixed_asc(path, *cloud, withNormals, kDumpDecimals)) : kFailed;
}

} // namespace

Writer* Writer::getInst()
{
    // Built on the first call, which C++ guarantees to happen once even with several threads. Its
    // dump directory is empty, so writeRangeData() on it returns 0 at once.
    static Writer writer;
    return &writer;
}

int Writer::writeP3(const QString& path, const std::vector<Eigen::Vector3f>& points,
                    const std::vector<Eigen::Vector3f>& normals, const std::vector<double>& radii) const
{
    return outcome(write_marker_file(path.toStdString(), points, normals, radii));
}

int Writer::writeP3(const QString& path, const FrameMarker* marker) const
{
    return marker ? writeP3(path, marker->points, marker->normals, marker->radii) : kFailed;
}

int Writer::writeP3(const QString& path, const std::vector<MarkerPtCloud>& markers) const
{
    return outcome(write_marker_file(path.toStdString(), markers));
}

int Writer::writeMeshAsASC(const QString& path, BaseTriMesh* mesh, const std::function<void(float)>& progress) const
{
    // The order matters: prepareNormals() changes the mesh, so the size and the points are checked
    // first. A mesh of 49 vertices is refused with its old normals intact, while one refused for
    // lack of normals has already had them recomputed.
    if (!mesh || mesh->vCoords.size() < kMinAscVertices || check_points(mesh->vCoords) != kSuccess ||
        prepareNormals(*mesh) != kSuccess)
        return kFailed;
    return write(path, [&](OutputFile& file) {
        const std::size_t count = mesh->vCoords.size();
        // Testing good() on each round ends the loop soon after a write error instead of
        // formatting the rest of a large mesh.
        for (std::size_t i = 0; i < count && file.good(); ++i) {
            const Eigen::Vector3f &p = mesh->vCoords[i], &n = mesh->vNrvs[i];
            // Skipped vertices leave no line and report no progress, so a line number in the file
            // is not a vertex index.
            if (!hasDirection(n))
                continue;
            file.line(p.x(), p.y(), p.z(), n.x(), n.y(), n.z());
            // With 50 vertices the last one reports 49 / 50 = 0.98, so a caller that waits for
            // exactly 1 must not rely on this callback.
            if (progress)
                progress(static_cast<float>(i) / static_cast<float>(count));
        }
    });
}

int Writer::writeMeshAsPLY(const QString& path, const BaseTriMesh* mesh) const
{
    // Only kIllegalInput stops the export. Any other result of the check lets the mesh be written.
    if (!mesh || check_mesh(*mesh) == kIllegalInput)
        return kFailed;
    return write(path, [&](OutputFile& file) { writePlainPly(file, *mesh); });
}

int Writer::meshTextureImgToColor(BaseTriMesh* mesh) const
{
    // The colours are worked out before the mesh is touched, and the flag is set last, so it is
    // not raised without them. An untextured mesh counts as success.
    if (mesh && mesh->textureEnabled) {
        mesh->vColors = baked_vertex_colors(*mesh);
        mesh->vColorEnabled = true;
    }
    return mesh ? 0 : kFailed;
}

int Writer::writeRt(const QString& path, const RigidMatrix& rt) const
{
    return write(path, [&](OutputFile& file) {
        // RowMajor must be spelled out, since reshaped() would otherwise go by column and give the
        // transposed rotation.
        for (const double value : rt.rotation.reshaped<Eigen::RowMajor>())
            file.line(value);
        for (const double value : rt.translation)
            file.line(value);
    });
}

int Writer::writeIntVector(const QString& path, const std::vector<int>& values) const
{
    return write(path, [&](OutputFile& file) {
        for (const int value : values)
            file.line(value);
    });
}

int Writer::writeRts(const QString& path, const std::vector<std::shared_ptr<RigidMatrix>>& rts) const
{
    // One null entry refuses the whole list before a file is opened, which lets the lambda
    // dereference each pointer unchecked.
    if (std::count(rts.begin(), rts.end(), nullptr) > 0)
        return kFailed;
    return write(path, [&](OutputFile& file) {
        for (const std::shared_ptr<RigidMatrix>& rt : rts)
            writeByColumn(file, *rt);
    });
}

int Writer::writeTextureFusionParams(const QString& path, const std::vector<RigidMatrix>& rts,
                                     const std::vector<CameraInParam>& params) const
{
    // Surplus camera parameters are ignored: two transforms with three parameter sets give two
    // pairs of lines, the transform first and then its camera.
    if (params.size() < rts.size())
        return kFailed;
    return write(path, [&](OutputFile& file) {
        for (std::size_t i = 0; i < rts.size(); ++i) {
            writeByColumn(file, rts[i]);
            file.line(params[i].fx, params[i].fy, params[i].cx, params[i].cy);
        }
    });
}

int Writer::writeRge(const char* path, const RangeData* range, bool withNormals) const
{
    return dumpPoints(path, range, withNormals);
}

int Writer::writeMesh(const char* path, const BaseTriMesh* mesh, bool withNormals) const
{
    return dumpPoints(path, mesh, withNormals);
}

int Writer::writeMeshFaces(const char* path, const BaseTriMesh* mesh) const
{
    if (!path || !mesh)
        return kFailed;
    return outcome(write_file(path, kSuccess, [&](OutputFile& file) {
        for (const BaseTriFace& face : mesh->faces)
            file.line(face[0], face[1], face[2]);
    }));
}

int Writer::writeRangeData(const RangeData* range)
{
    // This test comes first, so without a directory even a null scan gives 0.
    if (dumpDirectory_.empty())
        return 0;
    if (!range || range->vNrvs.size() < range->vCoords.size())
        return kFailed;
    // The atomic increment gives parallel calls different file names, beginning with
    // rangev_0000.txt. A refused scan uses up no number, but a failed write does. From 10000 on
    // the number simply grows wider.
    return write(QString::asprintf("%s/rangev_%04d.txt", dumpDirectory_.c_str(), dumpCount_++), [&](OutputFile& file) {
        for (std::size_t i = 0; i < range->vCoords.size(); ++i) {
            const Eigen::Vector3f &p = range->vCoords[i], &n = range->vNrvs[i];
            file.text(p.x(), ", ", p.y(), ", ", p.z(), ", ", n.x(), ", ", n.y(), ", ", n.z(), '\n');
        }
    });
}

int Writer::writeRangeDatas(const std::vector<RangeData*>& ranges)
{
    int result = 0;
    // Results are joined with OR, so one failed scan does not stop the later ones, yet the total
    // is still 1.
    for (const RangeData* range : ranges)
        result |= writeRangeData(range);
    return result;
}

} // namespace VelmPostProcess
