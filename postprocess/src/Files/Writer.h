#pragma once

#include <Eigen/Core>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VelmAlgorithm {
class BaseTriMesh;
class RangeData;
class RigidMatrix;
struct CameraInParam;
struct MarkerPtCloud;
} // namespace VelmAlgorithm

namespace VelmPostProcess {

struct FrameMarker;

/// Writes the plug-in's own text formats (docs/formats.md), from any threads at once. Every operation returns 0, or 1
/// for a null argument or a file that could not be written; an existing file is replaced only by a complete one.
class Writer {
public:
    static Writer* getInst();

    /// A writer of its own, whose range-data dumps go into `dumpDirectory`. The shared one has none and dumps nothing.
    explicit Writer(std::string dumpDirectory = {}) : dumpDirectory_(std::move(dumpDirectory)) {}

    /// Marker files. Normals are written when there is one a point, radii when both lists are that long.
    int writeP3(const QString& path, const std::vector<Eigen::Vector3f>& points,
                const std::vector<Eigen::Vector3f>& normals, const std::vector<double>& radii) const;
    int writeP3(const QString& path, const FrameMarker* marker) const;
    int writeP3(const QString& path, const std::vector<VelmAlgorithm::MarkerPtCloud>& markers) const;

    /// Recomputes the normals of `mesh` and writes each vertex that has one. `progress`, which may be empty, is told
    /// the share done after each. A mesh of fewer than 50 vertices, or without any normal, is refused.
    int writeMeshAsASC(const QString& path, VelmAlgorithm::BaseTriMesh* mesh,
                       const std::function<void(float)>& progress = {}) const;

    /// An ASCII file, with vertex colours when the mesh has any or has a texture.
    int writeMeshAsPLY(const QString& path, const VelmAlgorithm::BaseTriMesh* mesh) const;

    /// Gives a textured mesh the vertex colours of its texture, and leaves any other alone.
    int meshTextureImgToColor(VelmAlgorithm::BaseTriMesh* mesh) const;

    /// Twelve lines: the rotation row by row, then the translation.
    int writeRt(const QString& path, const VelmAlgorithm::RigidMatrix& rt) const;

    // Dumps for diagnosis. Their transforms have the rotation column by column.
    int writeIntVector(const QString& path, const std::vector<int>& values) const;
    int writeRts(const QString& path, const std::vector<std::shared_ptr<VelmAlgorithm::RigidMatrix>>& rts) const;
    int writeTextureFusionParams(const QString& path, const std::vector<VelmAlgorithm::RigidMatrix>& rts,
                                 const std::vector<VelmAlgorithm::CameraInParam>& params) const;
    int writeRge(const char* path, const VelmAlgorithm::RangeData* range, bool withNormals) const;
    int writeMesh(const char* path, const VelmAlgorithm::BaseTriMesh* mesh, bool withNormals) const;
    int writeMeshFaces(const char* path, const VelmAlgorithm::BaseTriMesh* mesh) const;

    /// Dumps each scan into the next "rangev_NNNN.txt" of the dump directory; without one, does nothing.
    int writeRangeData(const VelmAlgorithm::RangeData* range);
    int writeRangeDatas(const std::vector<VelmAlgorithm::RangeData*>& ranges);

private:
    const std::string dumpDirectory_;
    std::atomic<int> dumpCount_{0};
};

} // namespace VelmPostProcess
