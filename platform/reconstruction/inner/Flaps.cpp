#include "platform/reconstruction/inner/Flaps.h"

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Parallel.h"
#include "platform/data/Triangle.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/inner/Failure.h"

#include <Eigen/Geometry>

namespace VelmAlgorithm {

namespace {

/// The cosine of the turn across an edge past which one face lies folded back over the other.
constexpr float kFoldedBack = -0.5F;
/// Each round cuts the faces at the rim that touch a folded one.
constexpr int kRounds = 3;

using Marks = std::vector<std::uint8_t>;

/// Works only near the folds, which are few, so that a mesh without them costs a pass over its edges.
class Trimming {
public:
    explicit Trimming(const BaseTriMesh& mesh)
        : mesh_(mesh), faces_(mesh.faces), stars_(faces_, mesh.vCoords.size()), twins_(find_twins(faces_, stars_)),
          doomed_(faces_.size(), 0), kept_(faces_.size(), 0)
    {
    }

    /// The faces that touch a face with a fold along an edge.
    std::vector<int> zone() const
    {
        std::vector<Eigen::Vector3f> normals(faces_.size());
        for_each_index(faces_.size(), [&](int face) { normals[face] = normalOf(face); });
        const std::vector<int> folded = collect_by_index<int>(faces_.size(), [&](int face, std::vector<int>& found) {
            const auto isFolded = [&](int halfedge) {
                const int twin = twins_[halfedge];
                return twin != kNone && normals[face].dot(normals[face_of(twin)]) < kFoldedBack;
            };
            if (isFolded(3 * face) || isFolded(3 * face + 1) || isFolded(3 * face + 2))
                found.push_back(face);
        });
        std::vector<int> zone;
        Marks inZone(faces_.size(), 0);
        for (const int face : folded) {
            for (const int corner : faces_[face]) {
                for (const int halfedge : stars_[corner]) {
                    if (inZone[face_of(halfedge)] == 0) {
                        inZone[face_of(halfedge)] = 1;
                        zone.push_back(face_of(halfedge));
                    }
                }
            }
        }
        return zone;
    }

    /// Round by round, the faces of the zone at the rim that touch a folded one go. False if none did.
    bool cut(const std::vector<int>& zone)
    {
        bool isCut = false;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<int> going;
            for (const int face : zone) {
                if (isLeft(face) && touches(face, [&](int v) { return isOnRim(v); }) &&
                    touches(face, [&](int v) { return isAtFold(v); }))
                    going.push_back(face);
            }
            if (going.empty())
                break;
            for (const int face : going)
                doomed_[face] = 1;
            isCut = true;
        }
        return isCut;
    }

    /// The pieces of less than `minArea` square millimetres that the cut left go too. Each lies across an edge from a
    /// face that went.
    void removeSpecks(const std::vector<int>& zone, double minArea)
    {
        std::vector<int> starts;
        for (const int face : zone) {
            if (isLeft(face))
                continue;
            for (int halfedge = 3 * face; halfedge < 3 * face + 3; ++halfedge) {
                if (twins_[halfedge] != kNone && isLeft(face_of(twins_[halfedge])))
                    starts.push_back(face_of(twins_[halfedge]));
            }
        }
        std::vector<int> piece;
        for (const int start : starts) {
            if (kept_[start] != 0)
                continue;
            piece.assign(1, start);
            kept_[start] = 1;
            // The area so far is weighed before each face is taken in.
            double area = 0;
            const bool isWhole = grow_piece(piece, 0, [&](int halfedge) {
                if (halfedge % 3 == 0) {
                    if (area >= minArea)
                        return kStopGrowing;
                    area += normalArea(face_of(halfedge)) / 2;
                }
                if (isRimEdge(halfedge))
                    return kNone;
                const int neighbour = face_of(twins_[halfedge]);
                if (kept_[neighbour] == 2)
                    return kStopGrowing;
                if (kept_[neighbour] != 0)
                    return kNone;
                kept_[neighbour] = 1;
                return neighbour;
            });
            const bool isLarge = !isWhole || area >= minArea;
            for (const int face : piece) {
                kept_[face] = 2;
                doomed_[face] = !isLarge;
            }
        }
    }

    /// Whether the faces left meet at a vertex of the zone in more than one fan.
    bool isPinched(const std::vector<int>& zone) const
    {
        const auto isPinchedAt = [&](int vertex) {
            int fans = 0;
            for (const int halfedge : stars_[vertex])
                fans += static_cast<int>(isLeft(face_of(halfedge)) && isRimEdge(halfedge));
            return fans > 1;
        };
        return std::any_of(zone.begin(), zone.end(), [&](int face) { return touches(face, isPinchedAt); });
    }

    const Marks& doomed() const { return doomed_; }

private:
    Eigen::Vector3f normalOf(int face) const
    {
        const BaseTriFace& corners = faces_[face];
        const std::vector<Eigen::Vector3f>& at = mesh_.vCoords;
        return area_normal(at[corners[0]], at[corners[1]], at[corners[2]]).normalized();
    }

    double normalArea(int face) const
    {
        const BaseTriFace& corners = faces_[face];
        const std::vector<Eigen::Vector3f>& at = mesh_.vCoords;
        return area_normal(at[corners[0]], at[corners[1]], at[corners[2]]).norm();
    }

    bool isLeft(int face) const { return doomed_[face] == 0; }

    /// Of a face that is left: whether no face that is left lies across it.
    bool isRimEdge(int halfedge) const
    {
        const int twin = twins_[halfedge];
        return twin == kNone || !isLeft(face_of(twin));
    }

    bool isFoldEdge(int halfedge) const
    {
        const int twin = twins_[halfedge];
        return twin != kNone && isLeft(face_of(twin)) &&
               normalOf(face_of(halfedge)).dot(normalOf(face_of(twin))) < kFoldedBack;
    }

    bool isOnRim(int vertex) const
    {
        for (const int halfedge : stars_[vertex]) {
            if (isLeft(face_of(halfedge)) && (isRimEdge(halfedge) || isRimEdge(previous_of(halfedge))))
                return true;
        }
        return false;
    }

    /// Whether a face that is left around it has a fold with another that is left.
    bool isAtFold(int vertex) const
    {
        for (const int halfedge : stars_[vertex]) {
            const int face = face_of(halfedge);
            if (isLeft(face) && (isFoldEdge(3 * face) || isFoldEdge(3 * face + 1) || isFoldEdge(3 * face + 2)))
                return true;
        }
        return false;
    }

    template <typename Test>
    bool touches(int face, const Test& test) const
    {
        const BaseTriFace& corners = faces_[face];
        return test(corners[0]) || test(corners[1]) || test(corners[2]);
    }

    const BaseTriMesh& mesh_;
    const FaceList& faces_;
    VertexStars stars_;
    std::vector<int> twins_;
    Marks doomed_;
    Marks kept_; ///< 1 in the piece being measured, 2 once measured.
};

} // namespace

void trim_flaps(BaseTriMesh& mesh, double speckArea)
{
    Trimming trimming(mesh);
    const std::vector<int> zone = trimming.zone();
    if (!trimming.cut(zone))
        return;
    trimming.removeSpecks(zone, speckArea);
    const bool isPinched = trimming.isPinched(zone);
    check(delete_faces(mesh, trimming.doomed()));
    if (isPinched)
        check(remove_non_manifold_verts(mesh));
}

} // namespace VelmAlgorithm
