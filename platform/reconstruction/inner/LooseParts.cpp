#include "platform/reconstruction/inner/LooseParts.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/mesh/Repair.h"
#include "platform/reconstruction/inner/Failure.h"

#include <algorithm>
#include <atomic>

namespace VelmAlgorithm {

namespace {

/// In voxels, beyond the longest edge of the loose parts: how far a measured point may lie from a vertex of its part.
/// The surface passes within about one voxel of the points.
constexpr float kReach = 2;
/// The nearest vertices of which the first that faces the point's way takes it. Both sides of a thin wall are there.
constexpr int kCandidates = 16;

struct Parts {
    std::vector<int> ofVertex; ///< The vertex that stands for its part; -1 for one of no face.
    int largest = -1;          ///< By area, as such a vertex.
    std::size_t count = 0;
};

Parts parts_of(const BaseTriMesh& mesh)
{
    Parts parts;
    const std::vector<int> joined = joined_by(mesh.faces, mesh.vCoords.size());
    parts.ofVertex.assign(mesh.vCoords.size(), -1);
    std::vector<double> areas(mesh.vCoords.size(), 0);
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        const int part = joined[mesh.faces[face][0]];
        for (const int corner : mesh.faces[face])
            parts.ofVertex[corner] = part;
        areas[part] += area_of(mesh, face);
    }
    // A part stands for itself by the least of its vertices.
    for (std::size_t vertex = 0; vertex < mesh.vCoords.size(); ++vertex)
        parts.count += parts.ofVertex[vertex] == static_cast<int>(vertex);
    parts.largest = static_cast<int>(std::max_element(areas.begin(), areas.end()) - areas.begin());
    return parts;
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

} // namespace

void remove_unmeasured_parts(BaseTriMesh& mesh, const Sources& sources, const Surfels& fused, float voxel)
{
    const Parts parts = parts_of(mesh);
    if (parts.count < 2)
        return;
    if (!mesh.has_normals())
        mesh.update_VNrv();
    float longest = 0;
    for (const BaseTriFace& face : mesh.faces) {
        if (parts.ofVertex[face[0]] == parts.largest)
            continue;
        for (int k = 0; k < 3; ++k)
            longest = std::max(longest, (mesh.vCoords[face[k]] - mesh.vCoords[face[(k + 1) % 3]]).norm());
    }
    const float reach = kReach * voxel + longest;

    std::vector<Eigen::Vector3f> loose;
    for (std::size_t vertex = 0; vertex < mesh.vCoords.size(); ++vertex) {
        if (parts.ofVertex[vertex] >= 0 && parts.ofVertex[vertex] != parts.largest)
            loose.push_back(mesh.vCoords[vertex]);
    }
    const PointIndex looseIndex(std::move(loose));
    const auto isNearLoose = [&](const Eigen::Vector3f& place, float distance) {
        return looseIndex.nearest(place, 1, distance).count > 0;
    };
    const auto isWanted = [&](const Eigen::Vector3f& place) { return isNearLoose(place, reach); };

    // The vertices that may be nearest to a wanted point: those of the loose parts, and of the others beside them.
    const std::vector<int> near = collect_by_index<int>(mesh.vCoords.size(), [&](int vertex, std::vector<int>& found) {
        if (parts.ofVertex[vertex] >= 0 && isNearLoose(mesh.vCoords[vertex], 2 * reach))
            found.push_back(vertex);
    });
    std::vector<Eigen::Vector3f> places(near.size());
    std::transform(near.begin(), near.end(), places.begin(), [&](int vertex) { return mesh.vCoords[vertex]; });
    const PointIndex nearIndex(std::move(places));

    Surfels points = measured_points(sources, isWanted);
    const Surfels unturned = points_without_normals(sources, isWanted);
    points.insert(points.end(), unturned.begin(), unturned.end());
    std::copy_if(fused.begin(), fused.end(), std::back_inserter(points),
                 [&](const Surfel& surfel) { return isWanted(surfel.position); });

    std::vector<std::atomic<bool>> isMeasured(mesh.vCoords.size());
    for_each_index(points.size(), [&](int i) {
        const Surfel& point = points[i];
        const PointIndex::Neighbours found = nearIndex.nearest(point.position, kCandidates, reach);
        for (int k = 0; k < found.count; ++k) {
            const int vertex = near[found.indices[k]];
            if (point.normal.isZero() || mesh.vNrvs[vertex].dot(point.normal) > 0) {
                isMeasured[parts.ofVertex[vertex]].store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    std::vector<std::uint8_t> doomed(mesh.faces.size(), 0);
    for_each_index(mesh.faces.size(), [&](int face) {
        const int part = parts.ofVertex[mesh.faces[face][0]];
        doomed[face] = part != parts.largest && !isMeasured[part].load(std::memory_order_relaxed);
    });
    if (std::find(doomed.begin(), doomed.end(), 1) != doomed.end())
        check(delete_faces(mesh, doomed));
}

} // namespace VelmAlgorithm
