#include "platform/reconstruction/inner/Patches.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/mesh/Holes.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/MarchingCubes.h"
#include "platform/reconstruction/inner/Sources.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace VelmAlgorithm {

namespace {

/// Of the measured area of its part.
constexpr double kMinorPatch = 0.25;

/// The parts with only their measured faces counted in the areas.
MeshParts parts_by_measured_area(const BaseTriMesh& mesh)
{
    MeshParts parts = connected_parts(mesh);
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        if (!is_measured(mesh, mesh.faces[face]))
            parts.areas[parts.partOfFace[face]] -= area_of(mesh, face);
    }
    return parts;
}

/// Puts the rim of a patch in the order of its rim edges, one loop after another, so that each vertex follows one that
/// it shares an edge with except where a loop ends.
void order_rim(const BaseTriMesh& mesh, Patch& patch)
{
    std::unordered_set<std::uint64_t> edges;
    for (const int face : patch.faces) {
        for (int k = 0; k < 3; ++k)
            edges.insert(edge_key(mesh.faces[face][k], mesh.faces[face][(k + 1) % 3]));
    }
    // Leaving each rim vertex, the edges of the patch that no face of it runs back along.
    std::unordered_map<int, std::vector<int>> onward;
    for (const int vertex : patch.rim)
        onward.try_emplace(vertex);
    for (const int face : patch.faces) {
        for (int k = 0; k < 3; ++k) {
            const int from = mesh.faces[face][k];
            const int to = mesh.faces[face][(k + 1) % 3];
            if (edges.count(edge_key(to, from)) == 0 && onward.count(from) != 0 && onward.count(to) != 0)
                onward[from].push_back(to);
        }
    }
    std::vector<int> ordered;
    std::unordered_set<int> placed;
    for (const int start : patch.rim) {
        for (int vertex = start; placed.insert(vertex).second;) {
            ordered.push_back(vertex);
            std::vector<int>& next = onward[vertex];
            const auto unplaced = std::find_if(next.begin(), next.end(), [&](int v) { return placed.count(v) == 0; });
            if (unplaced == next.end())
                break;
            vertex = *unplaced;
        }
    }
    patch.rim = std::move(ordered);
}

/// Collects the patch of a made-up face. Patches that touch in a vertex are one: it grows over its vertices, across
/// the made-up faces around each.
Patch grow_patch(const BaseTriMesh& mesh, const VertexStars& stars, int seed, std::vector<bool>& faceTaken,
                 std::vector<bool>& vertexTaken)
{
    const auto isMadeUp = [&](int halfedge) { return !is_measured(mesh, mesh.faces[face_of(halfedge)]); };
    Patch patch;
    std::vector<int> vertices{mesh.faces[seed][0]};
    vertexTaken[vertices[0]] = true;
    grow_over(
        vertices, 0, [&](int vertex) { return stars[vertex]; },
        [&](int halfedge) {
            if (!isMadeUp(halfedge))
                return kNone;
            if (const int face = face_of(halfedge); !faceTaken[face]) {
                faceTaken[face] = true;
                patch.faces.push_back(face);
            }
            const int neighbour = target_of(mesh.faces, halfedge);
            if (vertexTaken[neighbour])
                return kNone;
            vertexTaken[neighbour] = true;
            return neighbour;
        });
    // Euler's formula, with each edge counted at its two ends: a vertex ends an edge for each made-up face around it,
    // and one more on the rim. A rim vertex in which the patch touches itself has more edges than were counted, and
    // fails it.
    std::size_t edgeEnds = 0;
    for (const int vertex : vertices) {
        const VertexStars::Star star = stars[vertex];
        const auto facesAround = static_cast<int>(std::count_if(star.begin(), star.end(), isMadeUp));
        edgeEnds += facesAround;
        if (facesAround < star.size()) {
            patch.rim.push_back(vertex);
            ++edgeEnds;
        }
    }
    patch.isDisc = 2 * (vertices.size() + patch.faces.size()) == edgeEnds + 2;
    order_rim(mesh, patch);
    return patch;
}

/// A rim lies in a plane when it strays from it by less than this share of its width, and the surface runs steeply
/// away from that plane when the cosine of its angle to it is below the second, on the average around the rim: within
/// about 35 degrees of square to it. Where the sides slope less, the dome that continues them stays low.
constexpr float kFlatRim = 0.2F;
constexpr float kSteepRim = 0.6F;

/// Of the vertices on rims that wait for the hole filler, the sum of their faces' area normals; zero elsewhere.
std::vector<Eigen::Vector3f> normals_at_rims(const BaseTriMesh& mesh)
{
    std::vector<Eigen::Vector3f> normals(mesh.vCoords.size(), Eigen::Vector3f::Zero());
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        const BaseTriFace& corners = mesh.faces[face];
        if (!is_present(mesh, face, corners))
            continue;
        for (const int corner : corners) {
            if ((mesh.vFlags[corner] & kRefillFlag) != 0)
                normals[corner] += area_normal_of(mesh, face);
        }
    }
    return normals;
}

} // namespace

bool ends_a_part(const BaseTriMesh& mesh, const std::vector<int>& rim,
                 const std::function<Eigen::Vector3f(int)>& normalAt)
{
    if (std::any_of(rim.begin(), rim.end(), [&](int v) { return (mesh.vFlags[v] & kUnderMarkerFlag) != 0; }))
        return false;
    Eigen::Vector3f centre = Eigen::Vector3f::Zero();
    for (const int vertex : rim)
        centre += mesh.vCoords[vertex];
    centre /= static_cast<float>(rim.size());
    Eigen::Matrix3f spread = Eigen::Matrix3f::Zero();
    for (const int vertex : rim)
        spread += (mesh.vCoords[vertex] - centre) * (mesh.vCoords[vertex] - centre).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> axes(spread);
    const Eigen::Vector3f across = axes.eigenvalues().cwiseMax(0).cwiseSqrt();
    if (!(across.x() < kFlatRim * across.y()))
        return false;
    float steepness = 0;
    for (const int vertex : rim)
        steepness += std::abs(normalAt(vertex).normalized().dot(axes.eigenvectors().col(0)));
    return steepness < kSteepRim * static_cast<float>(rim.size());
}

void delete_and_refill(BaseTriMesh& mesh, const std::vector<std::uint8_t>& doomed, double minSpeck,
                       const PartTest& stays)
{
    if (std::find(doomed.begin(), doomed.end(), 1) == doomed.end())
        return;
    check(delete_faces(mesh, doomed));
    const auto waits = [&](const HoleLoop& loop) {
        return std::all_of(loop.begin(), loop.end(), [&](int v) { return (mesh.vFlags[v] & kRefillFlag) != 0; });
    };
    // Filling makes the mesh manifold first, which may split vertices; only then are the rims' normals known.
    std::vector<Eigen::Vector3f> normals;
    bool hasEnds = false;
    check(fill_holes_if(mesh, [&](const HoleLoop& loop) {
        if (normals.size() != mesh.vCoords.size())
            normals = normals_at_rims(mesh);
        const bool isEnd = waits(loop) && ends_a_part(mesh, loop, [&](int vertex) { return normals[vertex]; });
        hasEnds = hasEnds || isEnd;
        return waits(loop) && !isEnd;
    }));
    if (hasEnds) {
        FillHolesParam flat;
        flat.smooth = 0;
        check(fill_holes_if(mesh, waits, flat));
    }
    remove_specks(mesh, minSpeck, stays);
}

std::vector<Patch> find_patches(const BaseTriMesh& mesh)
{
    if (std::none_of(mesh.vFlags.begin(), mesh.vFlags.end(), is_unmeasured))
        return {};
    const MeshParts parts = parts_by_measured_area(mesh);
    const VertexStars stars(mesh.faces, mesh.vCoords.size());
    std::vector<bool> faceTaken(mesh.faces.size(), false);
    std::vector<bool> vertexTaken(mesh.vCoords.size(), false);
    std::vector<Patch> patches;
    for (int seed = 0; seed < static_cast<int>(mesh.faces.size()); ++seed) {
        if (faceTaken[seed] || is_measured(mesh, mesh.faces[seed]))
            continue;
        Patch& patch = patches.emplace_back(grow_patch(mesh, stars, seed, faceTaken, vertexTaken));
        double area = 0;
        for (const int face : patch.faces)
            area += area_of(mesh, face);
        patch.isMinor = area < kMinorPatch * parts.areas[parts.partOfFace[seed]];
    }
    return patches;
}

void remove_cavities(BaseTriMesh& mesh)
{
    // Pieces by the vertices their faces share, which on a manifold surface are its pieces by edges: a pass with no
    // adjacency to build, for what is nearly always a single piece.
    const MeshParts parts = connected_parts(mesh, JoinedBy::Vertices);
    // Not cleared first: the threads that fill it then touch its pages each.
    const std::unique_ptr<double[]> shares(new double[mesh.faces.size()]);
    for_each_index(mesh.faces.size(),
                   [&](int face) { shares[face] = volume_share(mesh, mesh.faces[face], Eigen::Vector3d::Zero()) / 6; });
    // Added up in the order of the faces, so that a piece as flat as a sheet comes out the same way each time.
    std::vector<double> volumes(parts.areas.size(), 0);
    for (std::size_t face = 0; face < mesh.faces.size(); ++face)
        volumes[parts.partOfFace[face]] += shares[face];
    if (std::none_of(volumes.begin(), volumes.end(), [](double volume) { return volume < 0; }))
        return;
    std::vector<std::uint8_t> doomed(mesh.faces.size(), 0);
    for_each_index(mesh.faces.size(), [&](int face) { doomed[face] = volumes[parts.partOfFace[face]] < 0 ? 1 : 0; });
    check(delete_faces(mesh, doomed));
}

void remove_specks(BaseTriMesh& mesh, double minArea, const PartTest& stays)
{
    const MeshParts parts = parts_by_measured_area(mesh);
    std::vector<std::uint8_t> doomed = faces_of_small_parts(parts, minArea);
    if (stays) {
        std::unordered_map<int, std::vector<int>> small;
        for (std::size_t face = 0; face < doomed.size(); ++face) {
            if (doomed[face] != 0)
                small[parts.partOfFace[face]].push_back(static_cast<int>(face));
        }
        for (const auto& [part, faces] : small) {
            if (stays(mesh, faces)) {
                for (const int face : faces)
                    doomed[face] = 0;
            }
        }
    }
    check(delete_faces(mesh, doomed));
}

} // namespace VelmAlgorithm
