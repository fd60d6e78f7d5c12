#include "platform/reconstruction/inner/SurfaceFit.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/inner/Lattice.h"

#include <atomic>
#include <optional>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

namespace VelmAlgorithm {

namespace {

/// The radius of the fit, in voxels.
constexpr float kReach = 1.3F;
/// The fewest points in reach that make a fit, and the nearest ones, which give the first guess at the vertex's face.
constexpr int kLeastPoints = 6;
constexpr int kFirstPoints = 4;
constexpr int kRounds = 4;
/// How far a point may lie off the fitted plane, in voxels, and how far its normal may turn from the plane's, before
/// it counts for much less. Noisy normals turn by a tenth; those of a face across a crease by a third or more.
constexpr float kOffPlane = 0.25F;
constexpr float kTurn = 0.25F;
/// The points' own tangent planes lie outside a convex surface, the plane through their centre inside it, and that
/// plane is exact where they lie on one face. Its share:
constexpr float kCentreShare = 0.75F;
/// The furthest a vertex moves, in voxels.
constexpr float kMaxMove = 0.33F;
/// Where the faces around a vertex and their neighbours turn less than this from its normal, as a cosine, the surface
/// is smooth, and the field, which averages more widely, meets it already.
constexpr float kSmooth = 0.998F;
/// The least agreement, as a cosine, of the fit's normal with the vertex's.
constexpr float kLeastSlope = 0.5F;
/// A face may turn by this much at most, as a cosine, and two faces across an edge may not turn further apart than
/// this, unless they were so already; the corners of those that would move less. Each round halves their moves, and
/// after the last they stay.
constexpr float kLeastFaceTurn = 0.7F;
constexpr float kFold = -0.5F;
constexpr float kFoldSlack = 1e-3F;
constexpr int kHalvings = 3;

struct Fit {
    float height = 0;                                   ///< Of the place above the fitted plane, in millimetres.
    Eigen::Vector3f gradient = Eigen::Vector3f::Zero(); ///< The mean normal, of length up to 1.
    Eigen::Vector3f normal = Eigen::Vector3f::Zero();
    Eigen::Vector3f centre = Eigen::Vector3f::Zero();
};

/// The first fit weighs the points by distance alone; later ones also by how well they agree with the previous fit.
Fit fitted(const Eigen::Vector3f& place, const Surfels& points, const PointIndex::Neighbours& found, float voxel,
           const Fit* previous)
{
    const float reach = kReach * voxel;
    double sum = 0;
    double height = 0;
    Eigen::Vector3d gradient = Eigen::Vector3d::Zero();
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (int k = 0; k < found.count; ++k) {
        const Surfel& point = points[found.indices[k]];
        const float closeness = std::max(0.0F, 1 - (place - point.position).squaredNorm() / (reach * reach));
        float weight = point.weight * closeness * closeness * closeness * closeness;
        if (previous) {
            const float off = previous->normal.dot(point.position - previous->centre) / (kOffPlane * voxel);
            const float turn = (point.normal - previous->normal).norm() / kTurn;
            weight *= std::exp(-off * off - turn * turn);
        }
        sum += weight;
        height += weight * (place - point.position).dot(point.normal);
        gradient += weight * point.normal.cast<double>();
        centre += weight * point.position.cast<double>();
    }
    Fit fit;
    if (sum > 0) {
        fit.gradient = (gradient / sum).cast<float>();
        fit.normal = fit.gradient.normalized();
        fit.centre = (centre / sum).cast<float>();
        fit.height =
            kCentreShare * fit.gradient.dot(place - fit.centre) + (1 - kCentreShare) * static_cast<float>(height / sum);
    }
    return fit;
}

/// The distance to move along `normal`, a unit vector.
float move_along(const Eigen::Vector3f& start, const Eigen::Vector3f& normal, const Surfels& points,
                 const PointIndex& index, float voxel)
{
    PointIndex::Neighbours found = index.nearest(start, PointIndex::kMaxNeighbours, kReach * voxel);
    // Points of the other side of a thin wall, or wound the other way, are of another surface.
    int kept = 0;
    for (int k = 0; k < found.count; ++k) {
        if (points[found.indices[k]].normal.dot(normal) > 0)
            found.indices[kept++] = found.indices[k];
    }
    found.count = kept;
    if (found.count < kLeastPoints)
        return 0;
    PointIndex::Neighbours nearest = found;
    nearest.count = kFirstPoints;
    Fit fit = fitted(start, points, nearest, voxel, nullptr);
    float along = 0;
    for (int round = 0; round < kRounds; ++round) {
        fit = fitted(start + along * normal, points, found, voxel, &fit);
        const float slope = fit.gradient.dot(normal);
        if (!(slope > kLeastSlope * fit.gradient.norm()))
            return 0;
        along = std::clamp(along - fit.height / slope, -kMaxMove * voxel, kMaxMove * voxel);
    }
    return along;
}

/// Lowers `least` to `value` if that is less.
void lower(std::atomic<float>& least, float value)
{
    float now = least.load(std::memory_order_relaxed);
    while (value < now && !least.compare_exchange_weak(now, value, std::memory_order_relaxed)) {
    }
}

/// Whether each vertex lies beside a crease, or on one.
std::vector<std::uint8_t> beside_creases(const BaseTriMesh& mesh)
{
    std::vector<std::atomic<float>> least(mesh.vCoords.size());
    for_each_index(least.size(), [&](int vertex) { least[vertex].store(1, std::memory_order_relaxed); });
    for_each_index(mesh.faces.size(), [&](int face) {
        const Eigen::Vector3f normal = area_normal_of(mesh, face).normalized();
        for (const int corner : mesh.faces[face])
            lower(least[corner], normal.dot(mesh.vNrvs[corner]));
    });
    const auto isOnCrease = [&](int vertex) { return least[vertex].load(std::memory_order_relaxed) < kSmooth; };
    const std::vector<int> rough = collect_by_index<int>(mesh.faces.size(), [&](int face, std::vector<int>& found) {
        const BaseTriFace& corners = mesh.faces[face];
        if (isOnCrease(corners[0]) || isOnCrease(corners[1]) || isOnCrease(corners[2]))
            found.push_back(face);
    });
    std::vector<std::uint8_t> beside(mesh.vCoords.size(), 0);
    for (const int face : rough) {
        for (const int corner : mesh.faces[face])
            beside[corner] = 1;
    }
    return beside;
}

/// Cubes of a lattice: those within one of a vertex that is to move.
class Reach {
public:
    Reach(const BaseTriMesh& mesh, const std::vector<std::uint8_t>& moving, float side) : side_(side)
    {
        using Cell = std::pair<std::uint64_t, Eigen::Vector3i>;
        std::vector<Cell> cells =
            collect_by_index<Cell>(mesh.vCoords.size(), [&](int vertex, std::vector<Cell>& found) {
                const std::optional<Eigen::Vector3i> cell = cellOf(mesh.vCoords[vertex]);
                if (moving[vertex] != 0 && cell)
                    found.emplace_back(lattice_key(*cell), *cell);
            });
        const auto byKey = [](const Cell& a, const Cell& b) { return a.first < b.first; };
        const auto sameKey = [](const Cell& a, const Cell& b) { return a.first == b.first; };
        tbb::parallel_sort(cells.begin(), cells.end(), byKey);
        cells.erase(std::unique(cells.begin(), cells.end(), sameKey), cells.end());
        keys_.resize(kAround * cells.size());
        for_each_index(keys_.size(),
                       [&](int i) { keys_[i] = lattice_key(cells[i / kAround].second + around_offset(i % kAround)); });
        tbb::parallel_sort(keys_.begin(), keys_.end());
        keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    }

    bool holds(const Eigen::Vector3f& place) const
    {
        const std::optional<Eigen::Vector3i> cell = cellOf(place);
        return cell && std::binary_search(keys_.begin(), keys_.end(), lattice_key(*cell));
    }

private:
    std::optional<Eigen::Vector3i> cellOf(const Eigen::Vector3f& place) const
    {
        const Eigen::Vector3f inCells = place / side_;
        if (!(inCells.cwiseAbs().maxCoeff() < static_cast<float>(kLatticeReach - 2)))
            return std::nullopt;
        return floor_of(inCells);
    }

    float side_;
    std::vector<std::uint64_t> keys_;
};

/// Keeps the moves `along` the vertex normals from folding the mesh. Beside creases and thin walls the field leaves
/// slivers, and independent moves of their corners can differ by more than their height. Only a face with a corner
/// that may move can turn, so only those faces and the ones across their edges are watched.
class FoldGuard {
public:
    /// `mayMove` flags the vertices that may be given moves.
    FoldGuard(const BaseTriMesh& mesh, const std::vector<std::uint8_t>& mayMove) : mesh_(mesh)
    {
        const std::vector<int> moving =
            collect_by_index<int>(mesh.faces.size(), [&](int face, std::vector<int>& found) {
                if (moves(mesh.faces[face], mayMove))
                    found.push_back(face);
            });
        if (moving.empty())
            return;
        // A face across an edge of a moving face has both ends of that edge among the moving faces' corners.
        std::vector<std::uint8_t> isNear(mesh.vCoords.size(), 0);
        for (const int face : moving) {
            for (const int corner : mesh.faces[face])
                isNear[corner] = 1;
        }
        // Those faces have two corners near, and so do all the others on such an edge, which pair up as in the mesh.
        const std::vector<int> nearFaces =
            collect_by_index<int>(mesh.faces.size(), [&](int face, std::vector<int>& found) {
                const BaseTriFace& corners = mesh.faces[face];
                if (isNear[corners[0]] + isNear[corners[1]] + isNear[corners[2]] >= 2)
                    found.push_back(face);
            });
        FaceList around(nearFaces.size());
        std::transform(nearFaces.begin(), nearFaces.end(), around.begin(), [&](int face) { return mesh.faces[face]; });
        const std::vector<int> twins = find_twins(around, mesh.vCoords.size());
        std::vector<std::pair<int, int>> pairs;
        for (int halfedge = 0; halfedge < static_cast<int>(twins.size()); ++halfedge) {
            const int twin = twins[halfedge];
            if (twin < halfedge || isNear[origin_of(around, halfedge)] == 0 || isNear[target_of(around, halfedge)] == 0)
                continue;
            const int first = nearFaces[face_of(halfedge)];
            const int second = nearFaces[face_of(twin)];
            if (moves(mesh.faces[first], mayMove) || moves(mesh.faces[second], mayMove))
                pairs.emplace_back(first, second);
        }

        std::vector<std::uint8_t> isWatched(mesh.faces.size(), 0);
        for (const int face : moving)
            isWatched[face] = 1;
        for (const auto& [first, second] : pairs)
            isWatched[first] = isWatched[second] = 1;
        faces_ = collect_by_index<int>(mesh.faces.size(), [&](int face, std::vector<int>& found) {
            if (isWatched[face] != 0)
                found.push_back(face);
        });
        const auto watched = [&](int face) {
            return static_cast<int>(std::lower_bound(faces_.begin(), faces_.end(), face) - faces_.begin());
        };
        neighbours_.resize(pairs.size());
        for_each_index(pairs.size(), [&](int i) {
            neighbours_[i] = {watched(pairs[i].first), watched(pairs[i].second)};
        });
        before_.resize(faces_.size());
        for_each_index(faces_.size(), [&](int i) { before_[i] = area_normal_of(mesh, faces_[i]).normalized(); });
    }

    /// Shortens the moves until no face turns too far and no edge folds further than before. Each round with a fault
    /// halves, and in the end stills, the moves of the corners at fault, so it ends. `along` may move only the vertices
    /// that were said to.
    void holdBack(std::vector<float>& along) const
    {
        for (int round = 0;; ++round) {
            const std::vector<int> held = cornersAtFault(along);
            if (held.empty())
                return;
            for (const int vertex : held)
                along[vertex] = round < kHalvings ? along[vertex] / 2 : 0;
        }
    }

private:
    template <typename Moves>
    static bool moves(const BaseTriFace& corners, const Moves& along)
    {
        return along[corners[0]] != 0 || along[corners[1]] != 0 || along[corners[2]] != 0;
    }

    /// Each once.
    std::vector<int> cornersAtFault(const std::vector<float>& along) const
    {
        const auto moved = [&](int vertex) { return mesh_.vCoords[vertex] + along[vertex] * mesh_.vNrvs[vertex]; };
        std::vector<Eigen::Vector3f> after(faces_.size());
        std::vector<std::uint8_t> faulty(faces_.size(), 0);
        for_each_index(faces_.size(), [&](int i) {
            const BaseTriFace& corners = mesh_.faces[faces_[i]];
            after[i] = (moved(corners[1]) - moved(corners[0])).cross(moved(corners[2]) - moved(corners[0]));
            after[i].normalize();
            faulty[i] = moves(corners, along) && !(before_[i].dot(after[i]) > kLeastFaceTurn);
        });
        for (const auto& [first, second] : neighbours_) {
            const float folded = after[first].dot(after[second]);
            if (folded < kFold && folded < before_[first].dot(before_[second]) - kFoldSlack)
                faulty[first] = faulty[second] = 1;
        }
        std::vector<int> corners;
        for (std::size_t i = 0; i < faces_.size(); ++i) {
            if (faulty[i] != 0)
                corners.insert(corners.end(), mesh_.faces[faces_[i]].begin(), mesh_.faces[faces_[i]].end());
        }
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        return corners;
    }

    const BaseTriMesh& mesh_;
    std::vector<int> faces_;                      ///< Those watched, in order.
    std::vector<Eigen::Vector3f> before_;         ///< Their unit normals.
    std::vector<std::pair<int, int>> neighbours_; ///< Watched faces across an edge of two, as places in `faces_`.
};

} // namespace

void fit_to_points(BaseTriMesh& mesh, const Sources& sources, float voxel)
{
    mesh.update_VNrv();
    if (sources.empty())
        return;
    const std::vector<std::uint8_t> moving = beside_creases(mesh);
    const Reach reach(mesh, moving, kReach * voxel);
    const Surfels points = measured_points(sources, [&](const Eigen::Vector3f& place) { return reach.holds(place); });
    if (points.empty())
        return;
    // The index is built by one thread, which leaves the others free to prepare the guard.
    std::optional<PointIndex> index;
    std::optional<FoldGuard> guard;
    tbb::parallel_invoke([&] { index.emplace(positions_of(points)); }, [&] { guard.emplace(mesh, moving); });
    std::vector<float> along(mesh.vCoords.size(), 0);
    for_each_index(along.size(), [&](int vertex) {
        if (moving[vertex] != 0 && mesh.vNrvs[vertex].squaredNorm() > 0)
            along[vertex] = move_along(mesh.vCoords[vertex], mesh.vNrvs[vertex], points, *index, voxel);
    });
    guard->holdBack(along);
    for_each_index(along.size(), [&](int vertex) { mesh.vCoords[vertex] += along[vertex] * mesh.vNrvs[vertex]; });
}

} // namespace VelmAlgorithm
