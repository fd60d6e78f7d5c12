#include "platform/reconstruction/inner/LooseParts.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/inner/Failure.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace VelmAlgorithm {

namespace {

/// In voxels, beyond the longest edge of the loose parts: how far a measured point may lie from a vertex of its part.
/// The surface passes within about one voxel of the points.
constexpr float kReach = 2;
/// The nearest vertices of which the first that faces the point's way takes it. Both sides of a thin wall are there.
constexpr int kCandidates = 16;

struct Parts {
    std::vector<int> ofVertex; ///< The part of each vertex; kNone for one of no face.
    int largest = kNone;       ///< By area.
    std::size_t count = 0;
};

/// By the vertices that the faces share.
Parts parts_of(const BaseTriMesh& mesh)
{
    const MeshParts found = connected_parts(mesh, JoinedBy::Vertices);
    Parts parts;
    parts.ofVertex.assign(mesh.vCoords.size(), kNone);
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        for (const int corner : mesh.faces[face])
            parts.ofVertex[corner] = found.partOfFace[face];
    }
    parts.count = found.areas.size();
    parts.largest = static_cast<int>(std::max_element(found.areas.begin(), found.areas.end()) - found.areas.begin());
    return parts;
}

bool is_loose(const Parts& parts, int vertex)
{
    return parts.ofVertex[vertex] != kNone && parts.ofVertex[vertex] != parts.largest;
}

/// How far a measured point may lie from a vertex of its part.
float reach_of(const BaseTriMesh& mesh, const Parts& parts, float voxel)
{
    float longest = 0;
    for (const BaseTriFace& face : mesh.faces) {
        if (!is_loose(parts, face[0]))
            continue;
        for (int k = 0; k < 3; ++k)
            longest = std::max(longest, (mesh.vCoords[face[k]] - mesh.vCoords[face[(k + 1) % 3]]).norm());
    }
    return kReach * voxel + longest;
}

/// The points that clouds without normals measured, at the places that `isWanted`; they lie on any side.
Surfels points_without_normals(const Sources& sources, const std::function<bool(const Eigen::Vector3f&)>& isWanted)
{
    Surfels points;
    for (const Source& source : sources) {
        if (source.hasFaces() || source.cloud->has_normals())
            continue;
        const Surfels found = collect_by_index<Surfel>(source.cloud->vCoords.size(), [&](int i, Surfels& kept) {
            const Eigen::Vector3f place = source.placement.apply(source.cloud->vCoords[i]);
            if (is_usable(source, i) && isWanted(place))
                kept.push_back({place, Eigen::Vector3f::Zero(), source.weight(i)});
        });
        points.insert(points.end(), found.begin(), found.end());
    }
    return points;
}

/// The vertices that may be nearest to a point within `reach` of a loose part: those of the loose parts, and of the
/// others beside them.
struct NearVertices {
    std::vector<int> vertices;
    PointIndex index; ///< Of their places, in that order.
};

NearVertices vertices_near(const BaseTriMesh& mesh, const Parts& parts, const PointIndex& loose, float reach)
{
    std::vector<int> near = collect_by_index<int>(mesh.vCoords.size(), [&](int vertex, std::vector<int>& found) {
        if (parts.ofVertex[vertex] != kNone && loose.nearest(mesh.vCoords[vertex], 1, 2 * reach).count > 0)
            found.push_back(vertex);
    });
    std::vector<Eigen::Vector3f> places(near.size());
    std::transform(near.begin(), near.end(), places.begin(), [&](int vertex) { return mesh.vCoords[vertex]; });
    return {std::move(near), PointIndex(std::move(places))};
}

/// The measured points and fused surfels for which `isWanted` holds.
Surfels wanted_points(const Sources& sources, const Surfels& fused,
                      const std::function<bool(const Eigen::Vector3f&)>& isWanted)
{
    Surfels points = measured_points(sources, isWanted);
    const Surfels unturned = points_without_normals(sources, isWanted);
    points.insert(points.end(), unturned.begin(), unturned.end());
    std::copy_if(fused.begin(), fused.end(), std::back_inserter(points),
                 [&](const Surfel& surfel) { return isWanted(surfel.position); });
    return points;
}

/// For each part, whether a point lies on it.
std::vector<std::atomic<bool>> measured_parts(const BaseTriMesh& mesh, const Parts& parts, const NearVertices& near,
                                              const Surfels& points, float reach)
{
    std::vector<std::atomic<bool>> isMeasured(parts.count);
    for_each_index(points.size(), [&](int i) {
        const Surfel& point = points[i];
        const PointIndex::Neighbours found = near.index.nearest(point.position, kCandidates, reach);
        for (int k = 0; k < found.count; ++k) {
            const int vertex = near.vertices[found.indices[k]];
            if (point.normal.isZero() || mesh.vNrvs[vertex].dot(point.normal) > 0) {
                isMeasured[parts.ofVertex[vertex]].store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    return isMeasured;
}

} // namespace

void remove_unmeasured_parts(BaseTriMesh& mesh, const Sources& sources, const Surfels& fused, float voxel)
{
    const Parts parts = parts_of(mesh);
    if (parts.count < 2)
        return;
    if (!mesh.has_normals())
        mesh.update_VNrv();
    const float reach = reach_of(mesh, parts, voxel);

    std::vector<Eigen::Vector3f> loose;
    for (std::size_t vertex = 0; vertex < mesh.vCoords.size(); ++vertex) {
        if (is_loose(parts, static_cast<int>(vertex)))
            loose.push_back(mesh.vCoords[vertex]);
    }
    const PointIndex looseIndex(std::move(loose));
    const NearVertices near = vertices_near(mesh, parts, looseIndex, reach);
    const Surfels points = wanted_points(
        sources, fused, [&](const Eigen::Vector3f& place) { return looseIndex.nearest(place, 1, reach).count > 0; });

    const std::vector<std::atomic<bool>> isMeasured = measured_parts(mesh, parts, near, points, reach);
    std::vector<std::uint8_t> doomed(mesh.faces.size(), 0);
    for_each_index(mesh.faces.size(), [&](int face) {
        const int part = parts.ofVertex[mesh.faces[face][0]];
        doomed[face] = part != parts.largest && !isMeasured[part].load(std::memory_order_relaxed);
    });
    if (std::find(doomed.begin(), doomed.end(), 1) != doomed.end())
        check(delete_faces(mesh, doomed));
}

} // namespace VelmAlgorithm
