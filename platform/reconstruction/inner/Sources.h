#pragma once

// The inputs of a job, and how they become surfels.

#include "platform/data/BaseTriMesh.h"
#include "platform/reconstruction/inner/SurfelGrid.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace VelmAlgorithm {

/// A borrowed mesh or frame, and what takes it to the common frame.
struct Source {
    Source(const Cloud* points, const RigidMatrix& toCommonFrame, const BaseTriMesh* asMesh = nullptr)
        : cloud(points), placement(toCommonFrame), mesh(asMesh), weighted(dynamic_cast<const CloudWithWeight*>(points))
    {
    }

    const Cloud* cloud;
    RigidMatrix placement;
    /// The same object, unless it is a frame: points seen from the origin of their coordinates.
    const BaseTriMesh* mesh;
    const CloudWithWeight* weighted; ///< The same object, or null.
    /// False for a frame whose points were not seen from the origin of their coordinates. It then casts no sight lines,
    /// and `oriented` holds a unit normal for each of its usable points.
    bool fromOrigin = true;
    /// A mesh whose faces are to be taken the other way round.
    bool turned = false;
    /// A mesh whose rims run through the outermost points of its scan, where the scanned surface goes on a little.
    bool endsAtPoints = true;
    /// A surface fused from frames: its vertices are averages of their points, and show little of their noise.
    bool isFused = false;
    /// Of a mesh without faces, where set, the normals of its points in place of its own.
    std::shared_ptr<const std::vector<Eigen::Vector3f>> oriented;
    /// A mesh without faces that holds the points of frames lent beside it, as a project without a mesh of its own
    /// does: its points lie as evenly apart as a scanner's.
    bool holdsFrames = false;
    /// Of a frame not seen from its origin, where its scanner stood, in its own coordinates, where its grid shows it.
    std::optional<Eigen::Vector3f> scanner;
    /// Of such a frame whose grid shows no place but rays from afar, the unit direction, either way, along which they
    /// run.
    std::optional<Eigen::Vector3f> looked;

    float weight(std::size_t point) const { return weighted ? weighted->weight(point) : 1.0F; }
    bool hasFaces() const { return mesh && !mesh->faces.empty(); }
};

using Sources = std::vector<Source>;

/// Whether the cloud's normals were fitted to its points, and not measured at them: a scan's, where it brought none.
bool normals_fitted(const Cloud& cloud);

/// Pairs frames with their poses and skips null entries. Fails as illegal input when the poses do not fit.
Sources frame_sources(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses);

/// Whether the point is finite and not deleted.
inline bool is_present(const Cloud& cloud, std::size_t point)
{
    return cloud.vCoords[point].allFinite() && !(cloud.has_flags() && (cloud.vFlags[point] & kDeletedFlag) != 0);
}

/// Whether the face and its corners are present.
inline bool is_present(const BaseTriMesh& mesh, std::size_t face, const BaseTriFace& corners)
{
    if (mesh.fFlagEnabled && face < mesh.fFlags.size() && (mesh.fFlags[face] & kDeletedFlag) != 0)
        return false;
    return is_present(mesh, corners[0]) && is_present(mesh, corners[1]) && is_present(mesh, corners[2]);
}

/// Whether the point is a measurement: finite, not deleted, of positive weight, and not a frame's origin, which is how
/// scanners mark a pixel without one. Inline: it is asked of every point, several times over.
inline bool is_usable(const Source& source, std::size_t point)
{
    const float weight = source.weight(point);
    return is_present(*source.cloud, point) && weight > 0 && std::isnormal(weight) &&
           (source.mesh || !source.cloud->vCoords[point].isZero(0));
}

/// is_usable() for the points of one source, with what holds for all of them asked once, for loops over every point.
class UsablePoints {
public:
    explicit UsablePoints(const Source& source)
        : coords_(source.cloud->vCoords.data()),
          flags_(source.cloud->has_flags() ? source.cloud->vFlags.data() : nullptr),
          weights_(source.weighted ? source.weighted->vWeights.data() : nullptr),
          weightCount_(source.weighted ? source.weighted->vWeights.size() : 0), isMesh_(source.mesh != nullptr)
    {
    }

    /// Inline even where the compiler would rather call it: it is asked of every point.
    [[gnu::always_inline]] bool operator()(std::size_t point) const
    {
        const Eigen::Vector3f& place = coords_[point];
        if (!place.allFinite() || (flags_ && (flags_[point] & kDeletedFlag) != 0))
            return false;
        if (point < weightCount_ && !(weights_[point] > 0 && std::isnormal(weights_[point])))
            return false;
        // As !isZero(0), without its loop.
        return isMesh_ || place.x() != 0 || place.y() != 0 || place.z() != 0;
    }

private:
    const Eigen::Vector3f* coords_;
    const std::uint8_t* flags_; ///< Null when the cloud has none.
    const float* weights_;      ///< Those beyond `weightCount_` are 1.
    std::size_t weightCount_;
    bool isMesh_;
};

/// Adds the points of what has no faces, with fitted normals where they lack them, and samples of the faces of the
/// rest. Their indices must be valid. `frameSpacing`, where positive, is how far apart the points of every frame
/// typically lie, as for frames of one scanner; otherwise each frame's is measured. `usable` may hold, source by
/// source, the usable points in order, as listed already; those it leaves empty are listed anew.
void add_sources(SurfelGrid& grid, const Sources& sources, float frameSpacing = 0,
                 const std::vector<std::vector<std::size_t>>& usable = {});

class GivenNormals;

/// How a point's normal came, and so whether it is of one side of a crease.
enum NormalKind : std::uint8_t {
    kFacesNormal = 0,    ///< Made from the faces around a mesh's vertex, which blend the sides.
    kMeasuredNormal = 1, ///< Measured at the point, as a cloud's own or a given normal is: of its side.
    kFittedNormal = 2,   ///< Fitted to a scan's points around it, as for a scan that brought none: it blends the sides.
};

/// The points that the sources measured, in the common frame, each with its unit normal and weight: the vertices of
/// meshes, with the normals of the faces around them, weighed less where those turn apart far more than is usual in
/// their mesh, and the points of clouds that bring their own normals. A mesh's vertex at a point that `given` holds
/// takes the normal given there instead, where it agrees with the faces. Only those at places that `isWanted` (called
/// from several threads at once), none of a copy of an earlier source, and each point once, where several sources
/// measured it, as a mesh and the frame that it was made of do. `kinds`, where given, gets the NormalKind of each
/// point.
Surfels measured_points(const Sources& sources, const std::function<bool(const Eigen::Vector3f&)>& isWanted,
                        const GivenNormals* given = nullptr, std::vector<std::uint8_t>* kinds = nullptr);

/// The typical distance, in millimetres, between the points of the sources, or 0 where none has points enough to tell.
float estimate_spacing(const Sources& sources);

/// The size of a job, from a small sample of its input.
struct Survey {
    double area = 0;        ///< Square millimetres of surface, with overlaps counted once.
    float extent = 0;       ///< The longest side of the bounding box, in millimetres.
    std::size_t points = 0; ///< Of all that has no faces.
    std::size_t faces = 0;
};

/// Fails as illegal input for a face that names no vertex.
Survey survey(const Sources& sources, const Surfels& fused);

} // namespace VelmAlgorithm
