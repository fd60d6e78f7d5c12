#include "platform/mesh/Smooth.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/PointDistance.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/MeshLists.h"

#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

namespace VelmAlgorithm {

namespace {

using Eigen::Vector3f;

constexpr int kMaxIterations = 200;
constexpr float kDegree = 0.017453293F;

/// Faces whose normals differ by more than the angle of this cosine lie on two sides of an edge.
constexpr float kEdgeCosine = 0.6F;

/// The shrinking and the swelling step of Taubin's filter, which together pass shapes of more than some 20 edges a
/// wave.
constexpr float kTaubinSteps[] = {0.6307F, -0.6732F};

/// A face is oversize when an edge of it is longer than this many point distances, or this share of the mesh's
/// diagonal.
constexpr float kOversizeInPoints = 8;
constexpr float kOversizeShare = 0.125F;

/// The cosine of the angle, 2 degrees, within which two faces count as parts of one plane.
constexpr float kCoplanarCosine = 0.9994F;

std::vector<int> oversize_faces(const BaseTriMesh& mesh)
{
    float pointDistance = 0;
    if (estimate_point_dis_mesh(mesh, pointDistance) != kSuccess)
        return {};
    const float limit = std::min(kOversizeInPoints * pointDistance, kOversizeShare * mesh.bounds().size().norm());
    return collect_by_index<int>(mesh.faces.size(), [&](int face, std::vector<int>& found) {
        const auto edge = [&](int k) {
            return (mesh.vCoords[mesh.faces[face][k]] - mesh.vCoords[mesh.faces[face][(k + 1) % 3]]).norm();
        };
        if (std::max({edge(0), edge(1), edge(2)}) > limit)
            found.push_back(face);
    });
}

/// Marks the vertices of the planes that hold an oversize face, such as the cap of a cut or the side of a box. Those
/// were constructed, not scanned: they have no noise, and too few vertices to survive a filter.
std::vector<uint8_t> constructed_vertices(const BaseTriMesh& mesh, const VertexStars& stars)
{
    std::vector<uint8_t> marked(mesh.vCoords.size(), 0);
    for (const int seed : oversize_faces(mesh)) {
        const Vector3f normal = area_normal_of(mesh, seed).normalized();
        std::vector<int> plane;
        for (const int vertex : mesh.faces[seed])
            if (!std::exchange(marked[vertex], 1))
                plane.push_back(vertex);
        grow_over(
            plane, 0, [&](int vertex) { return NeighbourHalfedges{stars[vertex]}; },
            [&](int halfedge) {
                if (!(area_normal_of(mesh, face_of(halfedge)).normalized().dot(normal) > kCoplanarCosine))
                    return kNone;
                const int vertex = origin_of(mesh.faces, halfedge);
                return std::exchange(marked[vertex], 1) ? kNone : vertex;
            });
    }
    return marked;
}

/// What a vertex is to the ring of its neighbours.
struct Ring {
    Vector3f centre = Vector3f::Zero();
    Vector3f normal = Vector3f::Zero();
};

/// A mesh whose vertices move all at once, each by what the others were before.
class Smoother {
public:
    explicit Smoother(BaseTriMesh& mesh)
        : mesh_(mesh), points_(mesh.vCoords), stars_(mesh.faces, mesh.vCoords.size()),
          constructed_(constructed_vertices(mesh, stars_)), start_(points_), turnedAtStart_(turned_faces())
    {
    }

    void denoise(int normalIterations, int vertexIterations)
    {
        std::vector<Vector3f> normals(mesh_.faces.size());
        std::vector<Vector3f> perFace(mesh_.faces.size());
        for_each_index(normals.size(), [&](int face) { normals[face] = area_normal_of(mesh_, face).normalized(); });
        for (int i = 0; i < normalIterations; ++i) {
            for_each_index(normals.size(), [&](int face) { perFace[face] = filtered_normal(normals, face); });
            normals.swap(perFace);
        }
        for (int i = 0; i < vertexIterations; ++i) {
            for_each_index(normals.size(), [&](int face) { perFace[face] = centre_of(mesh_, face); });
            move_each([&](int vertex) -> Vector3f {
                if (constructed_[vertex])
                    return points_[vertex];
                Vector3f pull = Vector3f::Zero();
                for (const int halfedge : stars_[vertex]) {
                    const int face = face_of(halfedge);
                    pull += normals[face] * normals[face].dot(perFace[face] - points_[vertex]);
                }
                return points_[vertex] + pull / static_cast<float>(std::max(stars_[vertex].size(), 1));
            });
        }
    }

    void taubin(int iterations, float maxShift)
    {
        const std::vector<uint8_t> onBorder =
            boundary_vertices(mesh_.faces, find_twins(mesh_.faces, stars_), points_.size());
        const BoundingBox box = mesh_.bounds();
        for (int i = 0; i < iterations; ++i) {
            for (const float step : kTaubinSteps) {
                move_each([&](int vertex) -> Vector3f {
                    const Ring ring = onBorder[vertex] || constructed_[vertex] ? Ring() : ring_of(vertex);
                    return points_[vertex] + step * ring.normal.dot(ring.centre - points_[vertex]) * ring.normal;
                });
            }
            move_each([&](int vertex) -> Vector3f {
                const Vector3f shift = points_[vertex] - start_[vertex];
                const float share = maxShift > 0 && shift.norm() > maxShift ? maxShift / shift.norm() : 1.0F;
                return (start_[vertex] + share * shift).cwiseMax(box.min).cwiseMin(box.max);
            });
        }
    }

    void flatten_spikes(float minFlank)
    {
        move_each([&](int vertex) {
            const Ring ring = ring_of(vertex);
            return is_spike(vertex, ring, std::sin(minFlank)) ? ring.centre : points_[vertex];
        });
    }

    /// A sliver turns over at the slightest move of its corners. Those go back, halfway at a time, until none has.
    void keep_faces_upright()
    {
        constexpr int kHalvings = 4;
        constexpr int kMaxRounds = 12;
        for (int round = 0; round < kMaxRounds; ++round) {
            const std::vector<int> turned = turned_faces();
            std::vector<int> newly;
            std::set_difference(turned.begin(), turned.end(), turnedAtStart_.begin(), turnedAtStart_.end(),
                                std::back_inserter(newly));
            if (newly.empty())
                return;
            for (const int face : newly) {
                for (const int vertex : mesh_.faces[face])
                    points_[vertex] =
                        round < kHalvings ? Vector3f((points_[vertex] + start_[vertex]) / 2) : start_[vertex];
            }
        }
    }

private:
    /// The faces, in order, that look the other way than the surface around them.
    std::vector<int> turned_faces() const
    {
        std::vector<Vector3f> normals(points_.size());
        for_each_index(normals.size(), [&](int vertex) { normals[vertex] = ring_of(vertex).normal; });
        return collect_by_index<int>(mesh_.faces.size(), [&](int face, std::vector<int>& found) {
            const BaseTriFace& corners = mesh_.faces[face];
            if (area_normal_of(mesh_, face).dot(normals[corners[0]] + normals[corners[1]] + normals[corners[2]]) < 0)
                found.push_back(face);
        });
    }

    /// A place that is not finite, which huge coordinates can give, is not taken.
    template <typename Place>
    void move_each(const Place& place)
    {
        next_.resize(points_.size());
        for_each_index(points_.size(), [&](int vertex) {
            const Vector3f point = place(vertex);
            next_[vertex] = point.allFinite() ? point : points_[vertex];
        });
        points_.swap(next_);
    }

    Vector3f filtered_normal(const std::vector<Vector3f>& normals, int face) const
    {
        Vector3f sum = Vector3f::Zero();
        for (const int vertex : mesh_.faces[face]) {
            for (const int halfedge : stars_[vertex]) {
                const Vector3f& other = normals[face_of(halfedge)];
                const float agreement = std::max(normals[face].dot(other) - kEdgeCosine, 0.0F);
                sum += agreement * agreement * other;
            }
        }
        return sum.normalized();
    }

    Ring ring_of(int vertex) const
    {
        Ring ring;
        for (const int halfedge : stars_[vertex]) {
            ring.centre += points_[target_of(mesh_.faces, halfedge)] - points_[vertex];
            ring.normal += area_normal_of(mesh_, face_of(halfedge));
        }
        return {points_[vertex] + ring.centre / static_cast<float>(std::max(stars_[vertex].size(), 1)),
                ring.normal.normalized()};
    }

    /// The vertex across the edge that faces the origin of `halfedge`; none on a border.
    std::optional<int> vertex_beyond(int halfedge) const
    {
        for (const int back : stars_[apex_of(mesh_.faces, halfedge)]) {
            if (target_of(mesh_.faces, back) == target_of(mesh_.faces, halfedge))
                return apex_of(mesh_.faces, back);
        }
        return std::nullopt;
    }

    /// A spike stands steeply above its ring, and the surface bends back at the foot of every flank. At a corner of
    /// the shape it goes on as the flank does.
    bool is_spike(int vertex, const Ring& ring, float minSine) const
    {
        const float height = ring.normal.dot(points_[vertex] - ring.centre);
        float flankLengths = 0;
        for (const int halfedge : stars_[vertex])
            flankLengths += (points_[target_of(mesh_.faces, halfedge)] - points_[vertex]).norm();
        if (!(std::abs(height) * static_cast<float>(stars_[vertex].size()) > minSine * flankLengths))
            return false;

        return std::all_of(stars_[vertex].begin(), stars_[vertex].end(), [&](int halfedge) {
            const std::optional<int> beyond = vertex_beyond(halfedge);
            if (!beyond)
                return false;
            const Vector3f outwards = (points_[*beyond] - points_[target_of(mesh_.faces, halfedge)]).normalized();
            const float bend = area_normal_of(mesh_, face_of(halfedge)).normalized().dot(outwards);
            return (height > 0 ? bend : -bend) > minSine / 4;
        });
    }

    BaseTriMesh& mesh_;
    std::vector<Vector3f>& points_;
    std::vector<Vector3f> next_;
    VertexStars stars_;
    std::vector<uint8_t> constructed_;
    const std::vector<Vector3f> start_;
    const std::vector<int> turnedAtStart_;
};

/// Runs `work` on a smoother of the mesh, unless it is not `needed`.
template <typename Work>
int smooth(BaseTriMesh& mesh, bool needed, const std::function<int(int)>& progress, const Work& work)
{
    return if_usable(mesh, [&] {
        if (needed) {
            Smoother smoother(mesh);
            work(smoother);
            smoother.keep_faces_upright();
            refresh_normals(mesh);
        }
        report(progress, 100);
        return kSuccess;
    });
}

/// In radians, the least steepness of a spike.
float spike_flank(float sensitivity)
{
    return (80 - 60 * std::min(sensitivity, 1.0F)) * kDegree;
}

} // namespace

int mesh_denoise_geometric_fidelity(BaseTriMesh& mesh, const DenoiseParam& param,
                                    const std::function<int(int)>& progress)
{
    return smooth(mesh, param.normalIterations > 0 && param.vertexIterations > 0, progress, [&](Smoother& smoother) {
        smoother.denoise(std::min(param.normalIterations, kMaxIterations),
                         std::min(param.vertexIterations, kMaxIterations));
    });
}

int smooth_mesh_fix_bounding_box(BaseTriMesh& mesh, float maxShift, int iterations, LapWeightType /*weights*/)
{
    if (std::isnan(maxShift))
        return kIllegalInput;
    return smooth(mesh, iterations > 0, {},
                  [&](Smoother& smoother) { smoother.taubin(std::min(iterations, kMaxIterations), maxShift); });
}

int mesh_smooth_and_optimal(BaseTriMesh& mesh, int strength, int /*mode*/, const std::function<int(int)>& progress)
{
    return smooth(mesh, strength > 0, progress, [&](Smoother& smoother) {
        const int rounds = std::min(strength, 4 * kMaxIterations);
        smoother.flatten_spikes(spike_flank(0.5F));
        report(progress, 10);
        smoother.denoise(1 + rounds / 10, 2 + rounds / 5);
    });
}

int remove_spikes(BaseTriMesh& mesh, float sensitivity)
{
    if (std::isnan(sensitivity))
        return kIllegalInput;
    return smooth(mesh, sensitivity > 0, {},
                  [&](Smoother& smoother) { smoother.flatten_spikes(spike_flank(sensitivity)); });
}

} // namespace VelmAlgorithm
