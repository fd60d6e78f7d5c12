/*
 * Finds the border loops of a halfedge mesh, fills each with a patch held as a separate mesh, and
 * merges such a patch back into an indexed mesh. make_region notes for each region vertex the mesh
 * vertex it stands for, or kNone, and merge_back_hole_region needs that map to stitch the rim.
 * Positions and edges are compared with the mesh before a patch is appended, so a map that does
 * not match the mesh's present state is refused.
 */
#include "platform/mesh/HoleRegions.h"

#include "platform/mesh/inner/HoleFiller.h"
#include "platform/mesh/inner/MeshLists.h"

namespace VelmAlgorithm {

namespace {

/// Makes the entries of `patches` for one hole.
int make_region(const HoleFiller& filler, const TriMesh& mesh, const HalfedgeLoop& hole, const FillHolesParam& param,
                HoleRegions& patches)
{
    // The entries are made before the loop is checked, so the four lists keep one entry per hole;
    // a loop that is no border leaves an empty region and empty maps.
    TriMesh& region = patches.regions.emplace_back();
    std::map<int, int>& vertexMap = patches.vertexMaps.emplace_back();
    std::map<int, int>& faceMap = patches.faceMaps.emplace_back();
    if (patches.statuses.emplace_back(is_boundary_loop(mesh, hole) ? HoleFilled : HoleNotABorder) != HoleFilled)
        return kIllegalInput;

    HoleLoop loop;
    for (const OpenMesh::HalfedgeHandle halfedge : hole)
        loop.push_back(mesh.to_vertex_handle(halfedge).idx());
    const BaseTriMesh patch = filler.patch(loop, param);
    const int result = BaseTriMesh_convert_to_TriMesh(patch, region);
    // Where the patch of a rim that touches itself meets itself, the region has a copy of the rim vertex that the
    // patch takes there, which stands for the same vertex of the mesh.
    std::vector<bool> taken(patch.vCoords.size(), false);
    // A rim that touches itself has several entries at one position; only those that a face uses
    // may lend their mesh vertex to a copy.
    for (const BaseTriFace& face : patch.faces) {
        for (const int vertex : face)
            taken[vertex] = true;
    }
    const size_t rimSize = loop.size();
    // Entries past the rim start as kNone, and the loop below fills in the copies, which follow
    // the patch's own vertices. With a rim of 6, a patch of 8 vertices and a region of 9, entries
    // 6 and 7 stay kNone and entry 8 gets the mesh vertex of the used rim entry at exactly its
    // position.
    loop.resize(region.n_vertices(), kNone);
    for (size_t copy = patch.vCoords.size(); copy < loop.size(); ++copy) {
        const TriMesh::Point& point = region.point(OpenMesh::VertexHandle(static_cast<int>(copy)));
        for (size_t vertex = 0; vertex < rimSize && loop[copy] == kNone; ++vertex) {
            if (taken[vertex] && patch.vCoords[vertex] == Eigen::Vector3f(point[0], point[1], point[2]))
                loop[copy] = loop[vertex];
        }
    }
    for (int vertex = 0; vertex < static_cast<int>(loop.size()); ++vertex)
        vertexMap.emplace_hint(vertexMap.end(), vertex, loop[vertex]);
    // These are the numbers the faces would have if this region alone were appended: on a mesh of
    // 100 faces, face 3 maps to 103. Each hole counts from the same start, so numbers of different
    // regions overlap.
    for (int face = 0; face < static_cast<int>(region.n_faces()); ++face)
        faceMap.emplace_hint(faceMap.end(), face, static_cast<int>(mesh.n_faces()) + face);
    return result;
}

/// Whether the patch's rim lies on open edges of the mesh, and none of its inner edges is there already.
bool fits(const BaseTriMesh& mesh, const BaseTriMesh& patch, const std::vector<int>& meshVertices)
{
    for (size_t vertex = 0; vertex < meshVertices.size(); ++vertex) {
        const int own = meshVertices[vertex];
        // The cast turns a negative index other than kNone into a huge one, which fails the range
        // test before it can be used.
        if (own != kNone &&
            (static_cast<size_t>(own) >= mesh.vCoords.size() || mesh.vCoords[own] != patch.vCoords[vertex]))
            return false;
    }
    const HoleFiller filler(mesh);
    const std::vector<int> twins = find_twins(patch.faces, patch.vCoords.size());
    for (int halfedge = 0; halfedge < static_cast<int>(twins.size()); ++halfedge) {
        const int from = meshVertices[origin_of(patch.faces, halfedge)];
        const int to = meshVertices[target_of(patch.faces, halfedge)];
        // A halfedge without a twin is on the patch's rim and needs an open mesh edge to join. One
        // with a twin already has two patch faces, so finding the same edge in the mesh would give
        // it more than two.
        if (twins[halfedge] == kNone ? !filler.is_open(from, to) : filler.has_edge(from, to))
            return false;
    }
    return true;
}

} // namespace

int find_holes(const TriMesh& mesh, std::vector<HalfedgeLoop>& holes)
{
    return guarded([&] {
        holes.clear();
        std::vector<bool> seen(mesh.n_halfedges(), false);
        for (const OpenMesh::HalfedgeHandle start : mesh.halfedges()) {
            if (!mesh.is_boundary(start) || seen[start.idx()])
                continue;
            HalfedgeLoop& loop = holes.emplace_back();
            // The successor of a border halfedge runs along the same border, so the walk ends back
            // at `start`; the marks keep the outer loop from listing that border again.
            for (auto halfedge = start; !seen[halfedge.idx()]; halfedge = mesh.next_halfedge_handle(halfedge)) {
                seen[halfedge.idx()] = true;
                loop.push_back(halfedge);
            }
        }
        return kSuccess;
    });
}

bool is_boundary_loop(const TriMesh& mesh, const HalfedgeLoop& loop)
{
    for (size_t i = 0; i < loop.size(); ++i) {
        // The handle is validated before the mesh is asked about it. Meeting the first halfedge
        // again is refused because a border listed twice over, as a b c a b c, would pass the
        // successor test at every step.
        if (!mesh.is_valid_handle(loop[i]) || !mesh.is_boundary(loop[i]) || (i > 0 && loop[i] == loop[0]) ||
            mesh.next_halfedge_handle(loop[i]) != loop[(i + 1) % loop.size()])
            return false;
    }
    return loop.size() >= 3;
}

int fill_holes(const TriMesh& mesh, const std::vector<HalfedgeLoop>& holes, HoleRegions& patches,
               const FillHolesParam& param, const std::function<int(int)>& progress)
{
    patches = {};
    BaseTriMesh flat;
    if (const int converted = TriMesh_convert_to_BaseTriMesh(mesh, flat); converted != kSuccess)
        return converted;
    // With deleted vertices the two forms would number the others differently.
    if (flat.vCoords.size() != mesh.n_vertices())
        return kIllegalInput;

    return if_measurable(flat, [&] {
        const HoleFiller filler(flat);
        patches.regions.reserve(holes.size());
        // One bad hole does not stop the rest: the largest result code is returned, and `statuses`
        // tells which loops were no border.
        int worst = kSuccess;
        for (const HalfedgeLoop& hole : holes) {
            worst = std::max(worst, make_region(filler, mesh, hole, param, patches));
            // Each hole adds one region, even a refused one, so four holes report 25, 50, 75 and
            // 100.
            report(progress, static_cast<int>(100 * patches.regions.size() / holes.size()));
        }
        return worst;
    });
}

int extract_holes(const TriMesh& mesh, const std::vector<HalfedgeLoop>& holes, HoleRegions& patches,
                  const QuickFillParam& /*param*/)
{
    return fill_holes(mesh, holes, patches, {});
}

int merge_back_hole_region(BaseTriMesh& mesh, const TriMesh& region, const std::map<int, int>& vertexMap)
{
    if (region.n_faces() == 0)
        return kSuccess;
    return if_usable(mesh, [&]() -> int {
        BaseTriMesh patch;
        if (const int converted = TriMesh_convert_to_BaseTriMesh(region, patch); converted != kSuccess)
            return converted;
        // Region vertices that the map does not mention stay kNone, and map keys beyond the patch
        // are ignored.
        std::vector<int> meshVertices(patch.vCoords.size(), kNone);
        for (const auto& [vertex, own] : vertexMap) {
            if (static_cast<size_t>(vertex) < meshVertices.size())
                meshVertices[vertex] = own;
        }
        const std::vector<std::pair<int, int>> joins = rim_joins(patch, meshVertices);
        BaseTriMesh joined;
        if (!joins.empty()) {
            // Rejoining changes the mesh before the patch is known to fit, so it works on a copy
            // that replaces `mesh` only after closes_around agrees. Without joins nothing is
            // changed before the check, and the copy is saved.
            joined = mesh;
            rejoin_rim(joined, joins);
        }
        if (!fits(joins.empty() ? mesh : joined, patch, meshVertices))
            return kIllegalInput;
        if (!joins.empty()) {
            append_patch(joined, patch, std::move(meshVertices));
            if (!closes_around(joined, joins))
                return kIllegalInput;
            mesh = std::move(joined);
        } else {
            append_patch(mesh, patch, std::move(meshVertices));
        }
        refresh_normals(mesh);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
