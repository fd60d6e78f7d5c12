#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace VelmAlgorithm {
class BaseTriMesh;
class RigidMatrix;
struct MarkerPtCloud;
} // namespace VelmAlgorithm

namespace VelmPostProcess {

class AscPointCloud;
struct FrameMarker;

/// Reads the plug-in's own text formats (docs/formats.md). It keeps no state, so any threads may use it at once.
/// A file that cannot be opened leaves the target as it was. std::bad_alloc is left to the caller.
class Reader {
public:
    static Reader* getInst();

    /// Resets `marker` and fills its points, normals and radii, passing over header and comment lines, up to the first
    /// line without a position. There is one normal a point, and one radius a point or none at all. False only when
    /// the file cannot be opened or read.
    bool readP3(const QString& path, FrameMarker* marker) const;

    /// Replaces the list. False, with an empty list, when the file does not begin with its two count lines.
    bool readP3(const QString& path, std::vector<VelmAlgorithm::MarkerPtCloud>& markers) const;

    /// Replaces the cloud with the points up to the first value that is no number. The first line sets the layout:
    /// "x y z", "x y z nx ny nz" or "x y z r g b nx ny nz"; without a point there the result is false and the cloud
    /// empty. `progress`, which may be empty, is called about once a second with the milliseconds since the last call.
    bool readASC(const QString& path, AscPointCloud* cloud, const std::function<void(int)>& progress = {}) const;

    /// Replaces the mesh from a binary little-endian file, or an ASCII one laid out as Writer writes it. Anything else
    /// gives false and an empty mesh; VelmAlgorithm::read_ply_mesh() knows the other layouts.
    bool readFromPLY(const QString& path, VelmAlgorithm::BaseTriMesh* mesh) const;

    /// False, with `rt` unchanged, unless the file starts with twelve numbers.
    bool readRt(const QString& path, VelmAlgorithm::RigidMatrix& rt) const;

    /// Appends the integers up to the first value that is none.
    void readIntVector(const QString& path, std::vector<int>& values) const;

private:
    Reader() = default;
};

} // namespace VelmPostProcess
