#pragma once

// Checks and measures of a mesh's faces. The measures expect indices inside the mesh.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Triangle.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

namespace VelmAlgorithm {

inline bool is_index(std::int64_t index, std::size_t count)
{
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

inline bool are_indices(const Eigen::Vector3i& triple, std::size_t count)
{
    return is_index(triple[0], count) && is_index(triple[1], count) && is_index(triple[2], count);
}

/// For each of `count` items, the one that stands for all those that the triples join, directly or through others:
/// the pieces of a mesh by its vertices, or the charts of a texture by its coordinates. The indices must be valid.
/// That one is the least of them, so the result is the same on any number of threads.
std::vector<int> joined_by(const std::vector<Eigen::Vector3i>& triples, std::size_t count);

/// The corners of the triples at each of `count` items, as 3 * triple + corner, in that order: those at item k lie in
/// `corners` from `starts[k]` to `starts[k + 1]`. The same on any number of threads.
struct CornersAt {
    std::vector<int> starts;
    std::vector<int> corners;
};

/// Of the triples for which `isUsed` holds, or of all. Their indices must be valid.
CornersAt corners_at(const std::vector<Eigen::Vector3i>& triples, std::size_t count,
                     const std::function<bool(int)>& isUsed = {});

inline bool are_indices(const std::vector<Eigen::Vector3i>& triples, std::size_t count)
{
    return std::all_of(triples.begin(), triples.end(), [count](const auto& ids) { return are_indices(ids, count); });
}

/// The normal of a face, twice as long as its area.
inline Eigen::Vector3f area_normal_of(const BaseTriMesh& mesh, const BaseTriFace& face)
{
    return area_normal(mesh.vCoords[face[0]], mesh.vCoords[face[1]], mesh.vCoords[face[2]]);
}

inline Eigen::Vector3f area_normal_of(const BaseTriMesh& mesh, std::size_t face)
{
    return area_normal_of(mesh, mesh.faces[face]);
}

/// In square millimetres.
inline float area_of(const BaseTriMesh& mesh, std::size_t face)
{
    return area_normal_of(mesh, face).norm() / 2;
}

inline Eigen::Vector3f centre_of(const BaseTriMesh& mesh, std::size_t face)
{
    const BaseTriFace& ids = mesh.faces[face];
    return (mesh.vCoords[ids[0]] + mesh.vCoords[ids[1]] + mesh.vCoords[ids[2]]) / 3;
}

} // namespace VelmAlgorithm
