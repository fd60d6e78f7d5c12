/*
 * Works out how the triangles of a flat list hang together. The half-edges that leave each vertex
 * are listed first; from these lists half-edges are paired across shared edges, and the twin table
 * drives the rest: loops around holes, border vertices, pieces joined by edges and the watertight
 * test. Pieces joined by vertices need no twins. Nothing is kept between calls, so a table holds
 * only while the faces stay as they were.
 */
#include "platform/mesh/Topology.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/mesh/inner/MeshLists.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace VelmAlgorithm {

namespace {

/// A half-edge at some vertex, filed under the vertex at its other end.
using Spoke = std::pair<int, int>;

/// The half-edges between a vertex and its neighbours of higher index, so that each edge is seen from one end only.
void gather_spokes(const FaceList& faces, VertexStars::Star star, int vertex, std::vector<Spoke>& spokes)
{
    spokes.clear();
    for (const int leaving : star) {
        // Each face has two edges at the vertex, one leaving and one arriving. Of face 0 = (4, 7,
        // 2) vertex 4 files (7, 0), and vertex 2 files (4, 2) and (7, 1).
        if (const int target = target_of(faces, leaving); target > vertex)
            spokes.emplace_back(target, leaving);
        if (const int source = apex_of(faces, leaving); source > vertex)
            spokes.emplace_back(source, previous_of(leaving));
    }
    // Puts the half-edges of one edge side by side, as the grouping in find_twins needs.
    std::sort(spokes.begin(), spokes.end());
}

} // namespace

VertexStars::VertexStars(const FaceList& faces, size_t vertexCount)
{
    // A half-edge has the number of the corner it leaves, so the corners at a vertex are its star.
    CornersAt at = corners_at(faces, vertexCount);
    starts_ = std::move(at.starts);
    halfedges_ = std::move(at.corners);
}

std::vector<int> find_twins(const FaceList& faces, size_t vertexCount, std::vector<int>* crowded)
{
    return find_twins(faces, VertexStars(faces, vertexCount), crowded);
}

std::vector<int> find_twins(const FaceList& faces, const VertexStars& stars, std::vector<int>* crowded)
{
    std::vector<int> twins(3 * faces.size(), kNone);
    // An edge is handled at its lower vertex only, so the calls for different vertices write
    // different entries of twins.
    std::vector<int> unpaired = collect_by_index<int>(stars.size(), [&](int vertex, std::vector<int>& found) {
        thread_local std::vector<Spoke> spokes;
        gather_spokes(faces, stars[vertex], vertex, spokes);
        for (auto first = spokes.begin(), last = first; first != spokes.end(); first = last) {
            last = std::find_if(first, spokes.end(), [&](const Spoke& spoke) { return spoke.first != first->first; });
            // A pair must start at opposite ends. Faces (0, 1, 2) and (1, 0, 3) give vertex 0 the
            // spokes (1, 0) and (1, 3), whose half-edges start at 0 and 1, so 0 and 3 become
            // twins.
            if (last - first == 2 && origin_of(faces, first[0].second) != origin_of(faces, first[1].second)) {
                twins[first[0].second] = first[1].second;
                twins[first[1].second] = first[0].second;
            } else if (last - first > 1) {
                // These keep kNone like a plain border, but a lone half-edge is not reported as
                // crowded.
                std::for_each(first, last, [&](const Spoke& spoke) { found.push_back(spoke.second); });
            }
        }
    });
    if (crowded) {
        std::sort(unpaired.begin(), unpaired.end());
        *crowded = std::move(unpaired);
    }
    return twins;
}

std::vector<HoleLoop> boundary_loops(const BaseTriMesh& mesh)
{
    const std::vector<int> twins = find_twins(mesh.faces, mesh.vCoords.size());
    std::vector<bool> seen(twins.size(), false);
    std::vector<HoleLoop> loops;
    for (int start = 0; start < static_cast<int>(twins.size()); ++start) {
        if (twins[start] != kNone || seen[start])
            continue;
        HoleLoop& loop = loops.emplace_back();
        // Steps against the winding of the faces, so that the loop is wound like a face that
        // closes it: a single face (0, 1, 2) visits half-edges 0, 2, 1 and yields 1, 0, 2.
        for (int halfedge = start; !seen[halfedge]; halfedge = previous_on_border(twins, halfedge)) {
            seen[halfedge] = true;
            loop.push_back(target_of(mesh.faces, halfedge));
        }
    }
    return loops;
}

std::vector<uint8_t> boundary_vertices(const FaceList& faces, const std::vector<int>& twins, size_t vertexCount)
{
    std::vector<uint8_t> onBorder(vertexCount, 0);
    for (int halfedge = 0; halfedge < static_cast<int>(twins.size()); ++halfedge) {
        if (twins[halfedge] == kNone)
            onBorder[origin_of(faces, halfedge)] = onBorder[target_of(faces, halfedge)] = 1;
    }
    return onBorder;
}

double loop_perimeter(const BaseTriMesh& mesh, const HoleLoop& loop)
{
    return polygon_perimeter(picked(mesh.vCoords, loop));
}

MeshParts connected_parts(const BaseTriMesh& mesh, JoinedBy joinedBy)
{
    MeshParts parts{std::vector<int>(mesh.faces.size(), kNone), {}};
    // Not cleared first: the threads that fill it then touch its pages each.
    const std::unique_ptr<float[]> faceAreas(new float[mesh.faces.size()]);
    // The areas are added up one after another below, so that the rounding of the sums does not
    // depend on the threads.
    for_each_index(mesh.faces.size(), [&](int face) { faceAreas[face] = area_of(mesh, face); });
    if (joinedBy == JoinedBy::Vertices) {
        // Pieces by the vertices that their faces share: a pass with no adjacency to build.
        const std::vector<int> joined = joined_by(mesh.faces, mesh.vCoords.size());
        std::vector<int> partOfRoot(mesh.vCoords.size(), kNone);
        for (size_t face = 0; face < mesh.faces.size(); ++face) {
            int& part = partOfRoot[joined[mesh.faces[face][0]]];
            if (part == kNone) {
                part = static_cast<int>(parts.areas.size());
                parts.areas.push_back(0);
            }
            parts.partOfFace[face] = part;
            parts.areas[part] += faceAreas[face];
        }
        return parts;
    }
    const std::vector<int> twins = find_twins(mesh.faces, mesh.vCoords.size());
    std::vector<int> piece;
    for (int seed = 0; seed < static_cast<int>(mesh.faces.size()); ++seed) {
        if (parts.partOfFace[seed] != kNone)
            continue;
        const int part = parts.partOfFace[seed] = static_cast<int>(parts.areas.size());
        // The reference holds while the piece grows, since areas gets its next entry only with the
        // next seed.
        double& area = parts.areas.emplace_back(0);
        area += faceAreas[seed];
        piece.assign(1, seed);
        grow_piece(piece, 0, [&](int halfedge) {
            const int across = twins[halfedge] == kNone ? kNone : face_of(twins[halfedge]);
            if (across == kNone || parts.partOfFace[across] != kNone)
                return kNone;
            // Marked at once, or a face reached over two edges would join twice and count its area
            // twice.
            parts.partOfFace[across] = part;
            area += faceAreas[across];
            return across;
        });
    }
    return parts;
}

std::vector<uint8_t> faces_of_small_parts(const MeshParts& parts, double minArea)
{
    const auto largest = std::max_element(parts.areas.begin(), parts.areas.end()) - parts.areas.begin();
    std::vector<uint8_t> marks(parts.partOfFace.size());
    for_each_index(marks.size(), [&](int face) {
        const int part = parts.partOfFace[face];
        // With areas 2, 50 and 3 and a minArea of 60, parts 0 and 2 are marked; part 1 stays as
        // the largest.
        marks[face] = part != largest && parts.areas[part] < minArea;
    });
    return marks;
}

bool has_valid_indices(const BaseTriMesh& mesh)
{
    return are_indices(mesh.faces, mesh.vCoords.size());
}

bool is_watertight(const BaseTriMesh& mesh)
{
    // Comes first because find_twins looks vertices up by these indices.
    if (!has_valid_indices(mesh))
        return false;
    const std::vector<int> twins = find_twins(mesh.faces, mesh.vCoords.size());
    return std::find(twins.begin(), twins.end(), kNone) == twins.end();
}

} // namespace VelmAlgorithm
