#include "platform/reconstruction/inner/SurfaceFit.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/inner/Facets.h"
#include "platform/reconstruction/inner/Lattice.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>
#include <utility>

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
/// Beside a crease, the planes fitted to the points at the two ends of an edge turn apart by more than this, in
/// radians, and the turn lies there: across the edge, and not as much on along the far side of either end, as it would
/// on a curved surface. Its line runs on through another such edge at one of the ends, in the same direction within
/// this cosine, and within this share of the edge's length. A single edge that seems to cross a crease is noise.
constexpr float kLeastCrease = 0.17F;
constexpr float kCurvedShare = 0.5F;
constexpr float kAlongCrease = 0.87F;
constexpr float kOffCreaseLine = 0.25F;
/// An edge is split where the crease crosses it, unless that is this share of its length from an end, or further off
/// the edge than half its length, or a face would turn by more than this, as a cosine.
constexpr float kSplitMargin = 0.15F;
constexpr float kLeastSplitTurn = 0.0F;
constexpr float kCreaseReach = 0.5F;
constexpr float kSplitReach = 0.5F;
/// Beside those splits, an edge of a face with a corner on the crease crosses it too where the planes of its ends turn
/// apart by more than this, in radians, which is further than the surface curves between them at the coarsest
/// resolution, and by more than this many times the standard errors of their normals, which noisy normals explain.
constexpr float kLeastTurnBeside = 0.25F;
constexpr float kTurnsBeyondNoise = 3.0F;
/// The points' positions tell the faces of a crease apart where a face turned by `kLeastCrease` lies off the other's
/// plane, a voxel from the crease, by more than this many times their noise; where they do not, facets are not looked
/// for, and the fit stays as their normals give it.
constexpr float kSeparable = 3.0F;
/// A facet is a side of a crease at a vertex where it holds this share of the points near it; at most this many count.
constexpr float kLeastSideShare = 0.2F;
constexpr int kMostSides = 4;
/// The points of one side lie below the others' planes by more than this, in voxels, on a convex crease, and above
/// them on a concave one.
constexpr float kFlatSide = 0.03F;
/// Three planes whose lines meet at less than about 10 degrees, or two that do, meet too far off to tell.
constexpr float kLeastGram = 0.03F;
/// A vertex lies among facets where at least this share of the points near it lie on one.
constexpr float kFacetedShare = 0.5F;
/// A split of an edge across a convex crease is placed where the sides' planes meet, and where the points at the edge's
/// middle fit, which misses in its own way: it rounds the crease off, while planes fitted to few points tilt. It goes
/// this share of the way from the first towards the second, or the larger share where the sides show no place to meet
/// and the split lies where the planes of the edge's ends do. A concave crease is hidden from most views by its sides,
/// and the few points in its groove are no better than the planes.
constexpr float kMiddleShare = 0.25F;
constexpr float kMiddleShareUnmet = 0.5F;
/// The split moves only where the points prove the crease: those within this many voxels of it show a kink along its
/// line, within a few steps of this many voxels across of where it was found, that stands out by this many times its
/// standard error from the best smooth surface through them, a quadric. A smooth surface, however it curves, a quadric
/// fits up to the noise, and a kink there is no more than chance.
constexpr float kProofReach = 2.0F;
constexpr float kProofStep = 0.25F;
constexpr int kProofSteps = 2;
constexpr float kProven = 2.0F;
constexpr int kLeastProof = 24;
/// The noise is measured around every so many of the points.
constexpr std::size_t kNoiseSampling = 32;
/// A normal that blends the sides of a crease gives way to one of the plane of its point's own side: fitted to the
/// points within this many voxels, first to the nearest few, then in a few rounds to those that lie off the last
/// plane by not much more than this many times their noise.
constexpr float kOwnSideReach = 1.0F;
constexpr int kOwnSideFirst = 8;
constexpr int kOwnSideRounds = 3;
constexpr float kOwnSideSpread = 2.0F;
/// The plane of a facet of at least this many points, twice as many as the plane of a point's own side heeds at most,
/// is the more precise of the two.
constexpr int kLeastFacetPoints = 2 * PointIndex::kMaxNeighbours;

/// The plane of the points around a vertex, as fitted there, and how far its height may be out by their noise.
struct Plane {
    Eigen::Vector3f normal = Eigen::Vector3f::Zero();
    float heightError = 0;
    float turnError = 0; ///< Of the normal, in radians.
};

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

/// The standard error of the fit's height at `place`, from the spread of the points that it heeds about its plane,
/// and that of its normal, in radians, from the spread of their normals about it.
float height_error(const Eigen::Vector3f& place, const Surfels& points, const PointIndex::Neighbours& found,
                   float voxel, const Fit& fit, float& turnError)
{
    const float reach = kReach * voxel;
    double sum = 0;
    double squares = 0;
    double spread = 0;
    double turns = 0;
    for (int k = 0; k < found.count; ++k) {
        const Surfel& point = points[found.indices[k]];
        const float closeness = std::max(0.0F, 1 - (place - point.position).squaredNorm() / (reach * reach));
        const float height = fit.normal.dot(point.position - fit.centre);
        const float off = height / (kOffPlane * voxel);
        const float turn = (point.normal - fit.normal).norm() / kTurn;
        const double weight =
            point.weight * closeness * closeness * closeness * closeness * std::exp(-off * off - turn * turn);
        sum += weight;
        squares += weight * weight;
        spread += weight * height * height;
        turns += weight * (point.normal - fit.normal).squaredNorm();
    }
    turnError = sum > 0 ? static_cast<float>(std::sqrt(turns / sum * squares) / sum) : 0;
    return sum > 0 ? static_cast<float>(std::sqrt(spread / sum * squares) / sum) : 0;
}

/// The distance to move along `normal`, a unit vector, and the plane of the points there, whose normal stays zero
/// where there is no fit. The fit starts from `first` where given, and otherwise from the nearest few points.
float move_along(const Eigen::Vector3f& start, const Eigen::Vector3f& normal, const Surfels& points,
                 const PointIndex& index, float voxel, Plane& plane, const Fit* first = nullptr)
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
    Fit fit = first ? *first : fitted(start, points, nearest, voxel, nullptr);
    float along = 0;
    for (int round = 0; round < kRounds; ++round) {
        fit = fitted(start + along * normal, points, found, voxel, &fit);
        const float slope = fit.gradient.dot(normal);
        if (!(slope > kLeastSlope * fit.gradient.norm()))
            return 0;
        along = std::clamp(along - fit.height / slope, -kMaxMove * voxel, kMaxMove * voxel);
    }
    plane.normal = fit.normal;
    plane.heightError = height_error(start + along * normal, points, found, voxel, fit, plane.turnError);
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

/// The faces with two corners or more among the flagged vertices, in order, and the twins of their half-edges among
/// them: an edge between two flagged vertices has all its faces there, so it pairs up as in the whole mesh.
struct FacesNear {
    std::vector<int> faces;
    FaceList corners; ///< Of each of `faces`.
    std::vector<int> twins;

    FacesNear(const BaseTriMesh& mesh, const std::vector<std::uint8_t>& isFlagged)
        : faces(collect_by_index<int>(mesh.faces.size(),
                                      [&](int face, std::vector<int>& found) {
                                          const BaseTriFace& ends = mesh.faces[face];
                                          if (isFlagged[ends[0]] + isFlagged[ends[1]] + isFlagged[ends[2]] >= 2)
                                              found.push_back(face);
                                      })),
          corners(faces.size())
    {
        std::transform(faces.begin(), faces.end(), corners.begin(), [&](int face) { return mesh.faces[face]; });
        twins = find_twins(corners, mesh.vCoords.size());
    }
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
        const FacesNear nearby(mesh, isNear);
        std::vector<std::pair<int, int>> pairs;
        for (int halfedge = 0; halfedge < static_cast<int>(nearby.twins.size()); ++halfedge) {
            const int twin = nearby.twins[halfedge];
            if (twin < halfedge || isNear[origin_of(nearby.corners, halfedge)] == 0 ||
                isNear[target_of(nearby.corners, halfedge)] == 0)
                continue;
            const int first = nearby.faces[face_of(halfedge)];
            const int second = nearby.faces[face_of(twin)];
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

/// Where the line on which two planes meet, each through an end of an edge, crosses the edge, if it does so well
/// inside it. The place is the point of the line nearest to the edge's middle.
std::optional<Eigen::Vector3f> crease_on(const Eigen::Vector3f& from, const Eigen::Vector3f& fromNormal,
                                         const Eigen::Vector3f& to, const Eigen::Vector3f& toNormal, float margin,
                                         float reach)
{
    const float cosine = fromNormal.dot(toNormal);
    const Eigen::Vector3f middle = (from + to) / 2;
    const float fromHeight = fromNormal.dot(from - middle);
    const float toHeight = toNormal.dot(to - middle);
    const float det = 1 - cosine * cosine;
    if (!(det > 0))
        return std::nullopt;
    const Eigen::Vector3f place = middle + (fromHeight - cosine * toHeight) / det * fromNormal +
                                  (toHeight - cosine * fromHeight) / det * toNormal;
    const Eigen::Vector3f edge = to - from;
    const float along = (place - from).dot(edge) / edge.squaredNorm();
    const bool isInside =
        along > margin && along < 1 - margin && (place - from - along * edge).norm() < reach * edge.norm();
    return isInside ? std::optional(place) : std::nullopt;
}

struct CreaseEdge {
    int from;
    int to;
    Eigen::Vector3f place;     ///< Where the crease crosses it.
    Eigen::Vector3f direction; ///< Of the crease's line.
};

/// Crosses a crease that the points show: the edges whose ends' planes meet inside them at an angle that the noise
/// cannot explain, as `kLeastCrease` says, each once.
class Creases {
public:
    Creases(const BaseTriMesh& mesh, const std::vector<Eigen::Vector3f>& places, const std::vector<Plane>& planes)
    {
        const auto isFitted = [&](int vertex) { return planes[vertex].normal.squaredNorm() > 0; };
        const CornersAt around = corners_at(mesh.faces, mesh.vCoords.size(), [&](int face) {
            const BaseTriFace& corners = mesh.faces[face];
            return isFitted(corners[0]) && isFitted(corners[1]) && isFitted(corners[2]);
        });
        // The turn from `vertex` to the fitted neighbour furthest on the other side of it from `across`.
        const auto farTurn = [&](int vertex, int across) {
            const Eigen::Vector3f toward = (places[across] - places[vertex]).normalized();
            float least = -0.5F;
            float turn = INFINITY;
            for (int k = around.starts[vertex]; k < around.starts[vertex + 1]; ++k) {
                const BaseTriFace& corners = mesh.faces[around.corners[k] / 3];
                for (const int other : corners) {
                    const float cosine = (places[other] - places[vertex]).normalized().dot(toward);
                    if (other != vertex && cosine < least) {
                        least = cosine;
                        turn = std::acos(std::clamp(planes[vertex].normal.dot(planes[other].normal), -1.0F, 1.0F));
                    }
                }
            }
            return turn;
        };
        std::vector<CreaseEdge> crossing =
            collect_by_index<CreaseEdge>(mesh.faces.size(), [&](int face, std::vector<CreaseEdge>& found) {
                const BaseTriFace& corners = mesh.faces[face];
                for (int k = 0; k < 3; ++k) {
                    const int from = corners[k];
                    const int to = corners[(k + 1) % 3];
                    if (from > to || !isFitted(from) || !isFitted(to))
                        continue;
                    const Eigen::Vector3f& fromNormal = planes[from].normal;
                    const Eigen::Vector3f& toNormal = planes[to].normal;
                    const float turn = std::acos(std::clamp(fromNormal.dot(toNormal), -1.0F, 1.0F));
                    if (!(turn > kLeastCrease) ||
                        !(std::min(farTurn(from, to), farTurn(to, from)) < kCurvedShare * turn))
                        continue;
                    if (const auto place = crease_on(places[from], fromNormal, places[to], toNormal, 0, kCreaseReach))
                        found.push_back({from, to, *place, fromNormal.cross(toNormal).normalized()});
                }
            });
        // Only those whose crease runs on through another.
        std::vector<std::vector<int>> atVertex(mesh.vCoords.size());
        for (std::size_t i = 0; i < crossing.size(); ++i) {
            atVertex[crossing[i].from].push_back(static_cast<int>(i));
            atVertex[crossing[i].to].push_back(static_cast<int>(i));
        }
        const auto runsOn = [&](std::size_t i) {
            const CreaseEdge& edge = crossing[i];
            const float length = (places[edge.to] - places[edge.from]).norm();
            for (const int end : {edge.from, edge.to}) {
                for (const int j : atVertex[end]) {
                    const CreaseEdge& other = crossing[j];
                    const Eigen::Vector3f gap = other.place - edge.place;
                    if (j != static_cast<int>(i) && std::abs(edge.direction.dot(other.direction)) > kAlongCrease &&
                        (gap - gap.dot(edge.direction) * edge.direction).norm() < kOffCreaseLine * length)
                        return true;
                }
            }
            return false;
        };
        edges_ = collect_by_index<CreaseEdge>(crossing.size(), [&](int i, std::vector<CreaseEdge>& found) {
            if (runsOn(i))
                found.push_back(crossing[i]);
        });
    }

    const std::vector<CreaseEdge>& edges() const { return edges_; }

    /// Keeps only the edges that `proves` holds for. A proof weighs the points around its edge, so the edges are dealt
    /// out one by one: too few to fill a chunk of a parallel loop, they would be left to one thread.
    template <typename Proves>
    void keep(const Proves& proves)
    {
        std::vector<std::uint8_t> isProven(edges_.size());
        for_each_task(edges_.size(), [&](int i) { isProven[i] = proves(edges_[i]) ? 1 : 0; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            if (isProven[i] != 0)
                edges_[kept++] = edges_[i];
        }
        edges_.resize(kept);
    }

private:
    std::vector<CreaseEdge> edges_;
};

/// An edge, by its undirected key, and the place of the vertex that splits it.
using EdgeSplit = std::pair<std::uint64_t, Eigen::Vector3f>;

/// Where the planes of the ends of each edge that crosses a crease meet, if that is well inside it.
std::vector<EdgeSplit> crease_splits(const BaseTriMesh& mesh, const std::vector<CreaseEdge>& creases,
                                     const std::vector<Plane>& planes)
{
    std::vector<EdgeSplit> splits;
    for (const CreaseEdge& edge : creases) {
        const auto place = crease_on(mesh.vCoords[edge.from], planes[edge.from].normal, mesh.vCoords[edge.to],
                                     planes[edge.to].normal, kSplitMargin, kSplitReach);
        if (place)
            splits.emplace_back(undirected_edge_key(edge.from, edge.to), *place);
    }
    return splits;
}

/// The face across the edge of `face`, one of `nearby`'s, that runs from `from` to `to`, or -1.
int face_across(const FacesNear& nearby, int face, int from, int to)
{
    const auto i =
        static_cast<int>(std::lower_bound(nearby.faces.begin(), nearby.faces.end(), face) - nearby.faces.begin());
    for (int k = 0; k < 3; ++k) {
        const int twin = nearby.twins[3 * i + k];
        if (nearby.corners[i][k] == from && nearby.corners[i][(k + 1) % 3] == to)
            return twin == kNone ? -1 : nearby.faces[face_of(twin)];
    }
    return -1;
}

/// Edges of a mesh to split, each at its place, unless the split would turn a face far. A face split on two edges
/// keeps its corner between them as a face of its own; one split on three is split into four. The corners of the
/// pieces that a face becomes are its vertices, or the splits as -1 - their index.
class EdgeSplits {
public:
    EdgeSplits(const BaseTriMesh& mesh, std::vector<EdgeSplit> splits)
        : mesh_(mesh), splits_(std::move(splits)), isKept_(splits_.size(), 1), isEnd_(mesh.vCoords.size(), 0)
    {
        std::sort(splits_.begin(), splits_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const EdgeSplit& split : splits_)
            isEnd_[split.first >> 32] = isEnd_[split.first & 0xffffffffU] = 1;
    }

    /// A split is given up where a face would turn far, or two faces at the new vertex fold against each other; what
    /// it leaves may turn others, so this goes on until none does.
    void giveUpFolds()
    {
        const std::vector<int> split = splitFaces();
        // The faces across the unsplit edges of those, which a face of theirs could fold against.
        std::vector<std::uint8_t> isEnd(mesh_.vCoords.size(), 0);
        for (const int face : split) {
            for (const int corner : mesh_.faces[face])
                isEnd[corner] = 1;
        }
        const FacesNear nearby(mesh_, isEnd);
        while (giveUp(findings(split, nearby))) {
        }
    }

    /// Makes the splits that are kept in `mesh`, the mesh that they were given for.
    void apply(BaseTriMesh& mesh) const
    {
        std::vector<BaseTriFace> faces = collect_by_index<BaseTriFace>(
            mesh.faces.size(), [&](int face, std::vector<BaseTriFace>& found) { piecesOf(mesh.faces[face], found); });
        const std::vector<int> vertexOf = addVertices(mesh);
        for (BaseTriFace& piece : faces) {
            for (int& corner : piece) {
                if (corner < 0)
                    corner = vertexOf[-1 - corner];
            }
        }
        mesh.faces = std::move(faces);
    }

private:
    /// A face whose pieces turn or fold too far, or the normal of a piece at a split.
    struct Finding {
        int faulty = -1;
        int split = -1;
        Eigen::Vector3f normal = Eigen::Vector3f::Zero();
    };

    /// The kept split of the edge between `a` and `b`, or -1.
    int splitAt(int a, int b) const
    {
        if (isEnd_[a] == 0 || isEnd_[b] == 0)
            return -1;
        const std::uint64_t key = undirected_edge_key(a, b);
        const auto found =
            std::lower_bound(splits_.begin(), splits_.end(), key,
                             [](const auto& split, std::uint64_t wanted) { return split.first < wanted; });
        const auto i = found - splits_.begin();
        return found != splits_.end() && found->first == key && isKept_[i] != 0 ? static_cast<int>(i) : -1;
    }

    Eigen::Vector3f at(int corner) const { return corner >= 0 ? mesh_.vCoords[corner] : splits_[-1 - corner].second; }

    Eigen::Vector3f normalOf(const BaseTriFace& piece) const
    {
        return (at(piece[1]) - at(piece[0])).cross(at(piece[2]) - at(piece[0])).normalized();
    }

    /// Appends the pieces that `face` becomes to `out`.
    void piecesOf(const BaseTriFace& face, std::vector<BaseTriFace>& out) const
    {
        std::array<int, 3> middle{};
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            const int split = splitAt(face[k], face[(k + 1) % 3]);
            middle[k] = split < 0 ? 0 : -1 - split;
            count += split < 0 ? 0 : 1;
        }
        if (count == 0) {
            out.push_back(face);
        } else if (count == 1) {
            const int k = middle[0] != 0 ? 0 : middle[1] != 0 ? 1 : 2;
            out.emplace_back(face[k], middle[k], face[(k + 2) % 3]);
            out.emplace_back(middle[k], face[(k + 1) % 3], face[(k + 2) % 3]);
        } else if (count == 2) {
            // The corner between the two split edges.
            const int k = middle[0] == 0 ? 2 : middle[1] == 0 ? 0 : 1;
            const int corner = face[k];
            const int next = face[(k + 1) % 3];
            const int last = face[(k + 2) % 3];
            const int first = middle[k];
            const int second = middle[(k + 2) % 3];
            out.emplace_back(corner, first, second);
            // The shorter diagonal of what is left.
            if ((at(first) - at(last)).squaredNorm() < (at(next) - at(second)).squaredNorm()) {
                out.emplace_back(first, next, last);
                out.emplace_back(first, last, second);
            } else {
                out.emplace_back(first, next, second);
                out.emplace_back(next, last, second);
            }
        } else {
            out.emplace_back(face[0], middle[0], middle[2]);
            out.emplace_back(middle[0], face[1], middle[1]);
            out.emplace_back(middle[2], middle[1], face[2]);
            out.emplace_back(middle[0], middle[1], middle[2]);
        }
    }

    /// The faces with an edge to split, in order.
    std::vector<int> splitFaces() const
    {
        return collect_by_index<int>(mesh_.faces.size(), [&](int face, std::vector<int>& found) {
            const BaseTriFace& corners = mesh_.faces[face];
            for (int k = 0; k < 3; ++k) {
                if (splitAt(corners[k], corners[(k + 1) % 3]) >= 0) {
                    found.push_back(face);
                    return;
                }
            }
        });
    }

    /// The normal of the face, or of its piece, that has the edge; `its` holds the pieces meanwhile.
    Eigen::Vector3f normalOn(int face, int from, int to, std::vector<BaseTriFace>& its) const
    {
        its.clear();
        piecesOf(mesh_.faces[face], its);
        for (const BaseTriFace& piece : its) {
            for (int k = 0; k < 3; ++k) {
                if (piece[k] == from && piece[(k + 1) % 3] == to)
                    return normalOf(piece);
            }
        }
        return area_normal_of(mesh_, mesh_.faces[face]).normalized();
    }

    std::vector<Finding> findings(const std::vector<int>& split, const FacesNear& nearby) const
    {
        return collect_by_index<Finding>(split.size(), [&](int i, std::vector<Finding>& found) {
            thread_local std::vector<BaseTriFace> its;
            thread_local std::vector<BaseTriFace> neighbours;
            const int face = split[i];
            its.clear();
            piecesOf(mesh_.faces[face], its);
            const Eigen::Vector3f normal = area_normal_of(mesh_, mesh_.faces[face]).normalized();
            for (const BaseTriFace& piece : its) {
                const Eigen::Vector3f turned = normalOf(piece);
                if (!(turned.dot(normal) > kLeastSplitTurn))
                    found.push_back({face});
                for (int k = 0; k < 3; ++k) {
                    const int from = piece[k];
                    const int to = piece[(k + 1) % 3];
                    const int other = from >= 0 && to >= 0 ? face_across(nearby, face, from, to) : -1;
                    if (other >= 0 && turned.dot(normalOn(other, to, from, neighbours)) < kFold)
                        found.push_back({face});
                }
                for (const int corner : piece) {
                    if (corner < 0)
                        found.push_back({-1, -1 - corner, turned});
                }
            }
        });
    }

    /// Gives up the splits of the faulty faces, and those at which two pieces fold; whether any was kept until now.
    bool giveUp(const std::vector<Finding>& findings)
    {
        bool isChanged = false;
        const auto cancel = [&](int index) {
            isChanged = isChanged || isKept_[index] != 0;
            isKept_[index] = 0;
        };
        std::vector<int> faulty;
        std::vector<std::pair<int, Eigen::Vector3f>> atSplits;
        for (const Finding& finding : findings) {
            if (finding.faulty >= 0)
                faulty.push_back(finding.faulty);
            else
                atSplits.emplace_back(finding.split, finding.normal);
        }
        for (const int face : faulty) {
            for (int k = 0; k < 3; ++k) {
                const int index = splitAt(mesh_.faces[face][k], mesh_.faces[face][(k + 1) % 3]);
                if (index >= 0)
                    cancel(index);
            }
        }
        std::sort(atSplits.begin(), atSplits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < atSplits.size(); ++i) {
            for (std::size_t j = i + 1; j < atSplits.size() && atSplits[j].first == atSplits[i].first; ++j) {
                if (atSplits[i].second.dot(atSplits[j].second) < kFold)
                    cancel(atSplits[i].first);
            }
        }
        return isChanged;
    }

    /// The vertices of the kept splits, added to `mesh`, by split; -1 for those given up.
    std::vector<int> addVertices(BaseTriMesh& mesh) const
    {
        const std::size_t before = mesh.vCoords.size();
        const bool hasColors = mesh.vColors.size() == before;
        std::vector<int> vertexOf(splits_.size(), -1);
        for (std::size_t i = 0; i < splits_.size(); ++i) {
            if (isKept_[i] == 0)
                continue;
            const auto from = static_cast<int>(splits_[i].first >> 32);
            const auto to = static_cast<int>(splits_[i].first & 0xffffffffU);
            vertexOf[i] = static_cast<int>(mesh.vCoords.size());
            mesh.vCoords.push_back(splits_[i].second);
            mesh.vNrvs.push_back((mesh.vNrvs[from] + mesh.vNrvs[to]).normalized());
            if (hasColors)
                mesh.vColors.push_back((mesh.vColors[from] + mesh.vColors[to]) / 2);
        }
        if (mesh.vFlags.size() == before)
            mesh.vFlags.resize(mesh.vCoords.size(), 0);
        return vertexOf;
    }

    const BaseTriMesh& mesh_;
    std::vector<EdgeSplit> splits_; ///< By their edges' keys.
    std::vector<std::uint8_t> isKept_;
    std::vector<std::uint8_t> isEnd_; ///< Whether each vertex ends an edge to split, which most faces have none of.
};

/// Splits each edge given at its place, as `EdgeSplits` says.
void split_edges(BaseTriMesh& mesh, std::vector<EdgeSplit> splits)
{
    if (splits.empty())
        return;
    EdgeSplits edges(mesh, std::move(splits));
    edges.giveUpFolds();
    edges.apply(mesh);
}

/// A crease that a split put a corner of a face on may still run on between two other corners of it, which the field
/// left where the crease rounds off: the edges between those, whose ends' planes turn apart as the points say, are
/// split at their middles moved onto the fit of the points there. `firstOnCrease` is the first vertex that a crease
/// split made.
std::vector<EdgeSplit> splits_beside_creases(const BaseTriMesh& mesh, std::size_t firstOnCrease,
                                             const std::vector<Plane>& planes, const Surfels& points,
                                             const PointIndex& index, float voxel)
{
    const auto isOnCrease = [&](int vertex) { return static_cast<std::size_t>(vertex) >= firstOnCrease; };
    const auto isTurned = [&](int from, int to) {
        if (isOnCrease(from) || isOnCrease(to) || planes[from].normal.squaredNorm() == 0 ||
            planes[to].normal.squaredNorm() == 0)
            return false;
        const float turn = std::acos(std::clamp(planes[from].normal.dot(planes[to].normal), -1.0F, 1.0F));
        return turn > kLeastTurnBeside && turn > kTurnsBeyondNoise * (planes[from].turnError + planes[to].turnError);
    };
    std::vector<std::uint64_t> keys =
        collect_by_index<std::uint64_t>(mesh.faces.size(), [&](int face, std::vector<std::uint64_t>& found) {
            const BaseTriFace& corners = mesh.faces[face];
            if (!isOnCrease(corners[0]) && !isOnCrease(corners[1]) && !isOnCrease(corners[2]))
                return;
            for (int k = 0; k < 3; ++k) {
                if (isTurned(corners[k], corners[(k + 1) % 3]))
                    found.push_back(undirected_edge_key(corners[k], corners[(k + 1) % 3]));
            }
        });
    tbb::parallel_sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Each fit weighs the points around its edge, and the edges are few: they are dealt out one by one.
    std::vector<std::optional<EdgeSplit>> fitted(keys.size());
    for_each_task(keys.size(), [&](int i) {
        const auto from = static_cast<int>(keys[i] >> 32);
        const auto to = static_cast<int>(keys[i] & 0xffffffffU);
        const Eigen::Vector3f middle = (mesh.vCoords[from] + mesh.vCoords[to]) / 2;
        const Eigen::Vector3f normal = (mesh.vNrvs[from] + mesh.vNrvs[to]).normalized();
        Plane plane;
        if (normal.squaredNorm() > 0.5F)
            fitted[i].emplace(keys[i], middle + move_along(middle, normal, points, index, voxel, plane) * normal);
    });
    std::vector<EdgeSplit> splits;
    for (const std::optional<EdgeSplit>& split : fitted) {
        if (split)
            splits.push_back(*split);
    }
    return splits;
}

/// The facet of each point, or -1, and the facets' planes.
struct FacetLabels {
    std::vector<int> facetOf;
    std::vector<FacetPlane> planes;
};

/// The facets that hold a share of the points near `start`, and face along `normal`.
int sides_near(const Eigen::Vector3f& start, const Eigen::Vector3f& normal, const PointIndex& index,
               const FacetLabels& facets, float voxel, std::array<int, kMostSides>& sides,
               std::array<Eigen::Vector3f, kMostSides>& centres)
{
    const PointIndex::Neighbours found = index.nearest(start, PointIndex::kMaxNeighbours, kReach * voxel);
    std::array<int, PointIndex::kMaxNeighbours> facet{};
    std::array<int, PointIndex::kMaxNeighbours> count{};
    std::array<Eigen::Vector3f, PointIndex::kMaxNeighbours> sum{};
    int kinds = 0;
    for (int k = 0; k < found.count; ++k) {
        const int of = facets.facetOf[found.indices[k]];
        if (of < 0)
            continue;
        int i = 0;
        while (i < kinds && facet[i] != of)
            ++i;
        if (i == kinds) {
            facet[kinds] = of;
            count[kinds] = 0;
            sum[kinds++] = Eigen::Vector3f::Zero();
        }
        ++count[i];
        sum[i] += index.points()[found.indices[k]];
    }
    int near = 0;
    for (int i = 0; i < kinds && near < kMostSides; ++i) {
        if (count[i] >= kLeastSideShare * static_cast<float>(found.count) &&
            facets.planes[facet[i]].normal.dot(normal) > kLeastSlope) {
            sides[near] = facet[i];
            centres[near++] = sum[i] / static_cast<float>(count[i]);
        }
    }
    return near;
}

/// Whether two of the sides turn apart as far as a crease does.
bool meet_at_crease(const FacetLabels& facets, const std::array<int, kMostSides>& sides, int near)
{
    for (int a = 0; a < near; ++a) {
        for (int b = a + 1; b < near; ++b) {
            if (facets.planes[sides[a]].normal.dot(facets.planes[sides[b]].normal) < std::cos(kLeastCrease))
                return true;
        }
    }
    return false;
}

/// Beside a crease the points' facets tell its sides apart: the fit is made to each side that has points near the
/// vertex, and the vertex goes where its normal's line meets the first of them from outside on a convex crease, or the
/// last on a concave one.
std::optional<float> move_onto_sides(const Eigen::Vector3f& start, const Eigen::Vector3f& normal, const Surfels& points,
                                     const PointIndex& index, const FacetLabels& facets, float voxel, Plane& plane)
{
    std::array<int, kMostSides> sides{};
    std::array<Eigen::Vector3f, kMostSides> centres{};
    const int near = sides_near(start, normal, index, facets, voxel, sides, centres);
    if (near < 2 || !meet_at_crease(facets, sides, near))
        return std::nullopt;
    std::array<float, kMostSides> alongs{};
    std::array<Plane, kMostSides> fits{};
    for (int i = 0; i < near; ++i) {
        const FacetPlane& facet = facets.planes[sides[i]];
        Fit first;
        first.normal = first.gradient = facet.normal;
        first.centre = facet.centre;
        alongs[i] = move_along(start, normal, points, index, voxel, fits[i], &first);
        if (fits[i].normal.squaredNorm() == 0)
            return std::nullopt;
    }
    int below = 0;
    int above = 0;
    const float noise = kFlatSide * voxel;
    for (int a = 0; a < near; ++a) {
        for (int b = 0; b < near; ++b) {
            const float height = fits[a].normal.dot(centres[b] - start - alongs[a] * normal);
            below += a != b && height < -noise ? 1 : 0;
            above += a != b && height > noise ? 1 : 0;
        }
    }
    if (below > 0 && above > 0)
        return std::nullopt;
    int chosen = 0;
    for (int i = 1; i < near; ++i) {
        if (above > 0 ? alongs[i] > alongs[chosen] : alongs[i] < alongs[chosen])
            chosen = i;
    }
    plane = fits[chosen];
    return alongs[chosen];
}

/// The place nearest to `place` where the fitted planes of the sides of a crease there meet: on their line where two
/// meet, or at their point where three do; none where the points show no crease or the planes meet further off than a
/// vertex may move.
std::optional<Eigen::Vector3f> onto_crease(const Eigen::Vector3f& place, const Eigen::Vector3f& normal,
                                           const Surfels& points, const PointIndex& index, const FacetLabels& facets,
                                           float voxel)
{
    std::array<int, kMostSides> sides{};
    std::array<Eigen::Vector3f, kMostSides> centres{};
    const int near = std::min(3, sides_near(place, normal, index, facets, voxel, sides, centres));
    if (near < 2 || !meet_at_crease(facets, sides, near))
        return std::nullopt;
    Eigen::Matrix3f normals = Eigen::Matrix3f::Zero();
    Eigen::Vector3f heights = Eigen::Vector3f::Zero();
    for (int i = 0; i < near; ++i) {
        const FacetPlane& facet = facets.planes[sides[i]];
        Fit first;
        first.normal = first.gradient = facet.normal;
        first.centre = facet.centre;
        Plane plane;
        const float along = move_along(place, normal, points, index, voxel, plane, &first);
        if (plane.normal.squaredNorm() == 0)
            return std::nullopt;
        normals.row(i) = plane.normal.transpose();
        heights[i] = plane.normal.dot(along * normal);
    }
    // The least move that puts the place on every plane: x = N^T y with N N^T y = h.
    const Eigen::MatrixXf rows = normals.topRows(near);
    const Eigen::MatrixXf gram = rows * rows.transpose();
    const Eigen::FullPivLU<Eigen::MatrixXf> solver(gram);
    if (solver.rank() < near || std::abs(gram.determinant()) < kLeastGram)
        return std::nullopt;
    const Eigen::Vector3f move = rows.transpose() * solver.solve(heights.head(near));
    if (!(move.norm() <= kMaxMove * voxel))
        return std::nullopt;
    return Eigen::Vector3f(place + move);
}

/// The points within `kProofReach` of `place` that face along `normal`, in voxels from it: across the line along
/// `direction`, a unit vector at right angles to `normal`, along it, and up `normal`.
std::vector<Eigen::Vector3d> points_about(const Eigen::Vector3f& place, const Eigen::Vector3f& normal,
                                          const Eigen::Vector3f& direction, const Surfels& points,
                                          const PointIndex& index, float voxel)
{
    const float reach = kProofReach * voxel;
    BoundingBox box;
    box.extend(place - Eigen::Vector3f::Constant(reach));
    box.extend(place + Eigen::Vector3f::Constant(reach));
    const Eigen::Vector3f across = direction.cross(normal).normalized();
    std::vector<Eigen::Vector3d> about;
    for (const std::uint32_t i : index.within(box)) {
        const Eigen::Vector3f offset = (points[i].position - place) / voxel;
        if (offset.squaredNorm() <= kProofReach * kProofReach && points[i].normal.dot(normal) > 0)
            about.emplace_back(across.dot(offset), direction.dot(offset), normal.dot(offset));
    }
    return about;
}

/// The fit of `points_about()`'s by a quadric and a kink along a line across them. Only the kink's terms depend on the
/// line, so the sums of the quadric's are taken once for all lines.
class KinkFit {
public:
    explicit KinkFit(std::vector<Eigen::Vector3d> about) : about_(std::move(about))
    {
        for (const Eigen::Vector3d& at : about_) {
            const Quadric terms = quadric_of(at);
            quadric_ += terms * terms.transpose();
            moments_.head<6>() += at.z() * terms;
            squares_ += at.z() * at.z();
        }
    }

    /// How many times its standard error the kink along the line `across` stands out by.
    double at(double across) const
    {
        Eigen::Matrix<double, 7, 7> products;
        products.topLeftCorner<6, 6>() = quadric_;
        products.col(6).setZero();
        Terms moments = moments_;
        for (const Eigen::Vector3d& at : about_) {
            const double kink = std::abs(at.x() - across);
            products.col(6).head<6>() += kink * quadric_of(at);
            products(6, 6) += kink * kink;
            moments[6] += at.z() * kink;
        }
        products.row(6).head<6>() = products.col(6).head<6>().transpose();
        const Eigen::LDLT<Eigen::Matrix<double, 7, 7>> solver(products);
        const Terms fit = solver.solve(moments);
        const double spread = std::max(0.0, squares_ - fit.dot(moments)) / (static_cast<double>(about_.size()) - 7);
        const Terms kink = Terms::Unit(6);
        const double variance = spread * kink.dot(solver.solve(kink));
        return variance > 0 ? std::abs(fit[6]) / std::sqrt(variance) : 0;
    }

private:
    using Quadric = Eigen::Matrix<double, 6, 1>;
    using Terms = Eigen::Matrix<double, 7, 1>;

    static Quadric quadric_of(const Eigen::Vector3d& at)
    {
        Quadric terms;
        terms << 1, at.x(), at.y(), at.x() * at.x(), at.x() * at.y(), at.y() * at.y();
        return terms;
    }

    std::vector<Eigen::Vector3d> about_;
    Eigen::Matrix<double, 6, 6> quadric_ = Eigen::Matrix<double, 6, 6>::Zero();
    Terms moments_ = Terms::Zero();
    double squares_ = 0;
};

/// Whether the points near `place` prove a crease there along `direction`, as `kProven` says.
bool is_proven_crease(const Eigen::Vector3f& place, const Eigen::Vector3f& normal, const Eigen::Vector3f& direction,
                      const Surfels& points, const PointIndex& index, float voxel)
{
    std::vector<Eigen::Vector3d> about = points_about(place, normal, direction, points, index, voxel);
    if (static_cast<int>(about.size()) < kLeastProof)
        return false;
    const KinkFit fit(std::move(about));
    for (int step = -kProofSteps; step <= kProofSteps; ++step) {
        if (fit.at(kProofStep * step) >= kProven)
            return true;
    }
    return false;
}

/// Whether the edge from `from` to `to` crosses a convex crease: each end lies below the plane of the other.
bool crosses_convex(const BaseTriMesh& mesh, const std::vector<Plane>& planes, int from, int to)
{
    const Eigen::Vector3f edge = mesh.vCoords[to] - mesh.vCoords[from];
    return planes[from].normal.dot(edge) < 0 && planes[to].normal.dot(edge) > 0;
}

/// The noise of the points' positions, and whether it lets them tell the faces of a crease apart, as `kSeparable` says.
struct Precision {
    float noise = 0;
    bool isSeparable = false;
};

/// Only the first `measured` points count: the rest are the vertices of fused surfaces, which hide the noise of the
/// points they average. Without any measured point, the noise is unknown, and the points are not taken as precise.
Precision precision_of(const Surfels& points, std::size_t measured, const PointIndex& index, float voxel)
{
    if (measured == 0)
        return {};
    std::vector<Eigen::Vector3f> sample;
    for (std::size_t point = 0; point < measured; point += kNoiseSampling)
        sample.push_back(points[point].position);
    const float noise = planar_noise(index, sample, kReach * voxel);
    return {noise, kSeparable * noise < voxel * std::sin(kLeastCrease)};
}

/// The unit normal, to either side, of the plane of the points near `place`, of which the nearest are `found`, on the
/// side of a crease that the nearest few lie on: each round weighs them by how far they lie off the last round's plane,
/// against their noise, `noise`, so that the points of another side drop out.
std::optional<Eigen::Vector3f> own_side_normal(const Eigen::Vector3f& place, const Surfels& points,
                                               const PointIndex::Neighbours& found, float reach, float noise)
{
    std::array<double, PointIndex::kMaxNeighbours> weights{};
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (int round = 0; round <= kOwnSideRounds; ++round) {
        double sum = 0;
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (int k = 0; k < found.count; ++k) {
            const Eigen::Vector3d at = points[found.indices[k]].position.cast<double>();
            if (round == 0) {
                weights[k] = k < kOwnSideFirst ? 1 : 0;
            } else {
                const double closeness = std::max(0.0, 1 - (at - place.cast<double>()).squaredNorm() / (reach * reach));
                const double off = normal.dot(at - centre) / (kOwnSideSpread * noise);
                weights[k] = closeness * closeness * std::exp(-off * off);
            }
            sum += weights[k];
            mean += weights[k] * at;
        }
        if (!(sum > 0))
            return std::nullopt;
        mean /= sum;
        Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
        for (int k = 0; k < found.count; ++k) {
            const Eigen::Vector3d off = points[found.indices[k]].position.cast<double>() - mean;
            spread += weights[k] * off * off.transpose();
        }
        // The closed form, quicker than iterating: the least of the spreads stands well apart from the others.
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
        solver.computeDirect(spread);
        normal = solver.eigenvectors().col(0);
        centre = mean;
    }
    if (!normal.allFinite())
        return std::nullopt;
    return normal.cast<float>();
}

/// Gives each point whose normal was fitted to a scan's points, as `kinds` says, the normal of its own side's plane,
/// as own_side_normal() fits it to the points around it, whose noise is `noise`. A normal fitted to a frame's nearest
/// points blends the sides of a crease, and the fit that heeds it rounds the crease off.
void take_own_side_normals(Surfels& points, const std::vector<std::uint8_t>& kinds, const PointIndex& index,
                           float voxel, float noise)
{
    const float reach = kOwnSideReach * voxel;
    std::vector<Eigen::Vector3f> normals(points.size(), Eigen::Vector3f::Zero());
    for_each_index(points.size(), [&](int point) {
        if (kinds[point] != kFittedNormal)
            return;
        const PointIndex::Neighbours found = index.nearest(points[point].position, PointIndex::kMaxNeighbours, reach);
        if (found.count < kLeastPoints)
            return;
        if (const std::optional<Eigen::Vector3f> normal =
                own_side_normal(points[point].position, points, found, reach, noise))
            normals[point] = normal->dot(points[point].normal) < 0 ? Eigen::Vector3f(-*normal) : *normal;
    });
    for_each_index(points.size(), [&](int point) {
        if (normals[point].squaredNorm() > 0)
            points[point].normal = normals[point];
    });
}

/// The points, for points whose noise is `noise`, each with the normal of its facet's plane if it lies on one and its
/// own normal was not measured, as `kinds` says: a normal made from the faces around a vertex blends the sides of a
/// crease, where a measured one is of its side already, and more precise than a plane fitted to a few points. A normal
/// fitted to a scan's points gave way to that of its own side's plane already, and takes its facet's only where that
/// was fitted to more points, as `kLeastFacetPoints` says.
Surfels with_facet_normals(const Surfels& points, const std::vector<std::uint8_t>& kinds, const PointIndex& index,
                           float voxel, float noise, FacetLabels& labels)
{
    std::vector<Eigen::Vector3f> normals(points.size());
    for_each_index(points.size(), [&](int point) { normals[point] = points[point].normal; });
    const Facets facets(index, normals, kReach * voxel, noise);
    Surfels faceted = points;
    labels.facetOf = facets.facetOf();
    labels.planes = facets.planes();
    std::vector<int> sizes(labels.planes.size(), 0);
    for (const int facet : labels.facetOf) {
        if (facet >= 0)
            ++sizes[facet];
    }
    for_each_index(points.size(), [&](int point) {
        const int facet = labels.facetOf[point];
        if (facet >= 0 && kinds[point] != kMeasuredNormal &&
            (kinds[point] != kFittedNormal || sizes[facet] >= kLeastFacetPoints))
            faceted[point].normal = labels.planes[facet].normal;
    });
    return faceted;
}

/// Whether most of the points near `place` lie on facets, and two of those turn apart as far as a crease does.
bool is_among_facets(const Eigen::Vector3f& place, const PointIndex& index, const FacetLabels& facets, float voxel)
{
    const PointIndex::Neighbours found = index.nearest(place, PointIndex::kMaxNeighbours, kReach * voxel);
    std::array<int, PointIndex::kMaxNeighbours> kinds{};
    int count = 0;
    int onFacets = 0;
    for (int k = 0; k < found.count; ++k) {
        const int facet = facets.facetOf[found.indices[k]];
        if (facet < 0)
            continue;
        ++onFacets;
        if (std::find(kinds.begin(), kinds.begin() + count, facet) == kinds.begin() + count)
            kinds[count++] = facet;
    }
    if (found.count == 0 || static_cast<float>(onFacets) < kFacetedShare * static_cast<float>(found.count))
        return false;
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            if (facets.planes[kinds[a]].normal.dot(facets.planes[kinds[b]].normal) < std::cos(kLeastCrease))
                return true;
        }
    }
    return false;
}

/// Points precise enough to tell facets apart are fitted better than the field averages them, and the field rounds off
/// every crease of a finely faceted surface, not only those that edges show crossing: each flagged vertex among facets
/// that meet at a crease moves the whole way of its fit, `fits`, instead of the part of it that `along` kept.
void take_whole_fits(const BaseTriMesh& mesh, const std::vector<std::uint8_t>& isFlagged, const PointIndex& index,
                     const FacetLabels& facets, float voxel, const std::vector<float>& fits, std::vector<float>& along)
{
    for_each_index(along.size(), [&](int vertex) {
        if (isFlagged[vertex] != 0 && fits[vertex] != along[vertex] &&
            is_among_facets(mesh.vCoords[vertex], index, facets, voxel))
            along[vertex] = fits[vertex];
    });
}

/// Each flagged vertex where two sides of a crease have points near it goes onto them, the whole way that they show.
void move_onto_facets(const BaseTriMesh& mesh, const std::vector<std::uint8_t>& isFlagged, const Surfels& faceted,
                      const PointIndex& index, const FacetLabels& labels, float voxel, std::vector<float>& along,
                      std::vector<Plane>& planes)
{
    for_each_index(along.size(), [&](int vertex) {
        if (isFlagged[vertex] == 0 || mesh.vNrvs[vertex].squaredNorm() == 0)
            return;
        Plane plane;
        const std::optional<float> onSides =
            move_onto_sides(mesh.vCoords[vertex], mesh.vNrvs[vertex], faceted, index, labels, voxel, plane);
        if (onSides) {
            along[vertex] = *onSides;
            planes[vertex] = plane;
        }
    });
}

/// Puts each split of an edge across a crease where the sides of the crease there meet, as onto_crease() finds, and
/// where the crease is convex and proven, as `kMiddleShare` says, part of the way towards the fit of the points at the
/// edge's middle.
void onto_creases(const BaseTriMesh& mesh, const Surfels& faceted, const PointIndex& index, const FacetLabels& labels,
                  const std::vector<Plane>& planes, float voxel, std::vector<EdgeSplit>& splits)
{
    for_each_index(splits.size(), [&](int i) {
        const auto from = static_cast<int>(splits[i].first >> 32);
        const auto to = static_cast<int>(splits[i].first & 0xffffffffU);
        const Eigen::Vector3f normal = (mesh.vNrvs[from] + mesh.vNrvs[to]).normalized();
        if (!(normal.squaredNorm() > 0.5F))
            return;
        const std::optional<Eigen::Vector3f> onCrease =
            onto_crease(splits[i].second, normal, faceted, index, labels, voxel);
        splits[i].second = onCrease.value_or(splits[i].second);
        if (!crosses_convex(mesh, planes, from, to) ||
            !is_proven_crease(splits[i].second, normal, planes[from].normal.cross(planes[to].normal).normalized(),
                              faceted, index, voxel))
            return;
        const Eigen::Vector3f middle = (mesh.vCoords[from] + mesh.vCoords[to]) / 2;
        Plane plane;
        const Eigen::Vector3f fitted = middle + move_along(middle, normal, faceted, index, voxel, plane) * normal;
        const float share = onCrease ? kMiddleShare : kMiddleShareUnmet;
        splits[i].second = (1 - share) * splits[i].second + share * fitted;
    });
}

/// Keeps the moves of the ends of edges that cross a crease, and of their neighbours on the same side, by as much as
/// the noise cannot explain; elsewhere the field, which averages more widely, is smoother, and the vertices stay.
void keep_moves_beside(const BaseTriMesh& mesh, const std::vector<CreaseEdge>& creases,
                       const std::vector<Plane>& planes, std::vector<float>& along)
{
    std::vector<std::uint8_t> isBeside(mesh.vCoords.size(), 0);
    for (const CreaseEdge& edge : creases)
        isBeside[edge.from] = isBeside[edge.to] = 1;
    // The field rounds a crease off further than one edge from it, and a neighbour on the plane of an edge's end moves
    // too, if its points take it further than their noise explains.
    const float sameFace = std::cos(kLeastCrease / 2);
    std::vector<std::uint8_t> mayMove = isBeside;
    for (const BaseTriFace& corners : mesh.faces) {
        for (int k = 0; k < 3; ++k) {
            const int end = corners[k];
            for (const int other : {corners[(k + 1) % 3], corners[(k + 2) % 3]}) {
                if (isBeside[end] != 0 && planes[end].normal.dot(planes[other].normal) > sameFace &&
                    std::abs(along[other]) > planes[other].heightError)
                    mayMove[other] = 1;
            }
        }
    }
    for_each_index(along.size(), [&](int vertex) {
        const float beyondNoise = std::max(0.0F, std::abs(along[vertex]) - planes[vertex].heightError);
        along[vertex] = mayMove[vertex] == 0 ? 0 : std::copysign(beyondNoise, along[vertex]);
    });
}

/// The points that a fit heeds, with the NormalKind of each.
struct FitPoints {
    Surfels points;
    std::vector<std::uint8_t> kinds; ///< Of each point's normal, as NormalKind says.
    /// The first this many are measured points: the rest are the vertices of fused surfaces.
    std::size_t measuredCount = 0;
};

/// The points within `reach`: those that the sources measured, then the kept points of fused frames, and last the
/// vertices of fused surfaces among the sources.
FitPoints fit_points(const Sources& sources, const GivenNormals* given, const Surfels& kept, const Reach& reach)
{
    const auto isWanted = [&](const Eigen::Vector3f& place) { return reach.holds(place); };
    Sources measured;
    Sources fused;
    std::partition_copy(sources.begin(), sources.end(), std::back_inserter(fused), std::back_inserter(measured),
                        std::mem_fn(&Source::isFused));
    FitPoints found;
    found.points = measured_points(measured, isWanted, given, &found.kinds);
    const Surfels near = collect_by_index<Surfel>(kept.size(), [&](int i, Surfels& inReach) {
        if (isWanted(kept[i].position))
            inReach.push_back(kept[i]);
    });
    found.points.insert(found.points.end(), near.begin(), near.end());
    // The kept points of fused frames bring the normals that their frames measured at them.
    found.kinds.resize(found.points.size(), kMeasuredNormal);
    found.measuredCount = found.points.size();
    if (!fused.empty()) {
        std::vector<std::uint8_t> averagedKinds;
        const Surfels averaged = measured_points(fused, isWanted, given, &averagedKinds);
        found.points.insert(found.points.end(), averaged.begin(), averaged.end());
        found.kinds.insert(found.kinds.end(), averagedKinds.begin(), averagedKinds.end());
    }
    return found;
}

} // namespace

void fit_to_points(BaseTriMesh& mesh, const Sources& sources, float voxel, const GivenNormals* given,
                   const Surfels& kept)
{
    mesh.update_VNrv();
    if (sources.empty() && kept.empty())
        return;
    const std::vector<std::uint8_t> moving = beside_creases(mesh);
    const Reach reach(mesh, moving, kReach * voxel);
    FitPoints gathered = fit_points(sources, given, kept, reach);
    Surfels& points = gathered.points;
    const std::vector<std::uint8_t>& kinds = gathered.kinds;
    const std::size_t measuredCount = gathered.measuredCount;
    if (points.empty())
        return;
    // The index is built by one thread, which leaves the others free to prepare the guard.
    std::optional<PointIndex> index;
    std::optional<FoldGuard> guard;
    tbb::parallel_invoke([&] { index.emplace(positions_of(points)); }, [&] { guard.emplace(mesh, moving); });
    // Only points precise enough to tell the sides of a crease apart show which side's plane is their own; noisier
    // ones would only add their noise to the fitted normals, which average it.
    std::optional<Precision> precision;
    if (std::find(kinds.begin(), kinds.end(), kFittedNormal) != kinds.end()) {
        precision = precision_of(points, measuredCount, *index, voxel);
        if (precision->isSeparable)
            take_own_side_normals(points, kinds, *index, voxel, precision->noise);
    }
    std::vector<float> along(mesh.vCoords.size(), 0);
    std::vector<Plane> planes(mesh.vCoords.size());
    // Few vertices move, each after a search of the points around it, and chunks of the mesh's would hold uneven shares
    // of them: they are dealt out one by one.
    const std::vector<int> movers = collect_by_index<int>(along.size(), [&](int vertex, std::vector<int>& found) {
        if (moving[vertex] != 0 && mesh.vNrvs[vertex].squaredNorm() > 0)
            found.push_back(vertex);
    });
    for_each_task(movers.size(), [&](int i) {
        const int vertex = movers[i];
        along[vertex] = move_along(mesh.vCoords[vertex], mesh.vNrvs[vertex], points, *index, voxel, planes[vertex]);
    });
    std::vector<Eigen::Vector3f> places(mesh.vCoords.size());
    for_each_index(places.size(),
                   [&](int vertex) { places[vertex] = mesh.vCoords[vertex] + along[vertex] * mesh.vNrvs[vertex]; });
    Creases creases(mesh, places, planes);
    FacetLabels labels;
    std::optional<Surfels> faceted;
    if (!creases.edges().empty()) {
        if (!precision)
            precision = precision_of(points, measuredCount, *index, voxel);
        if (precision->isSeparable) {
            faceted = with_facet_normals(points, kinds, *index, voxel, precision->noise, labels);
        } else {
            // Where the noise hides the facets, a smooth surface that curves sharply at the voxel's scale turns the
            // planes of an edge's ends apart as a crease does: only a turn beyond their normals' noise, that the points
            // near it prove, is one.
            creases.keep([&](const CreaseEdge& edge) {
                const Plane& from = planes[edge.from];
                const Plane& to = planes[edge.to];
                const float turn = std::acos(std::clamp(from.normal.dot(to.normal), -1.0F, 1.0F));
                return turn > kTurnsBeyondNoise * (from.turnError + to.turnError) &&
                       is_proven_crease(edge.place, (from.normal + to.normal).normalized(), edge.direction, points,
                                        *index, voxel);
            });
        }
    }
    const std::vector<float> fits = faceted ? along : std::vector<float>();
    keep_moves_beside(mesh, creases.edges(), planes, along);
    if (faceted) {
        take_whole_fits(mesh, moving, *index, labels, voxel, fits, along);
        move_onto_facets(mesh, moving, *faceted, *index, labels, voxel, along, planes);
    }
    guard->holdBack(along);
    for_each_index(along.size(), [&](int vertex) { mesh.vCoords[vertex] += along[vertex] * mesh.vNrvs[vertex]; });
    const std::size_t unsplit = mesh.vCoords.size();
    std::vector<EdgeSplit> splits = crease_splits(mesh, creases.edges(), planes);
    if (faceted)
        onto_creases(mesh, *faceted, *index, labels, planes, voxel, splits);
    split_edges(mesh, std::move(splits));
    split_edges(mesh, splits_beside_creases(mesh, unsplit, planes, points, *index, voxel));
}

} // namespace VelmAlgorithm
