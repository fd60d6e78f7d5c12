/*
 * Fills border loops of the flat mesh in two phases: patches are computed side by side, then
 * joined to the mesh one after another. The loops are checked together first, so one bad loop
 * stops the call before any patch is added. The other two fill functions only choose loops, by
 * edge count or by a callback, and hand them to that same path.
 */
#include "platform/mesh/Holes.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/inner/HoleFiller.h"
#include "platform/mesh/inner/Manifold.h"
#include "platform/mesh/inner/MeshLists.h"

#include <cmath>
#include <iterator>

namespace VelmAlgorithm {

namespace {

/// Whether each loop runs along open edges, and no vertex occurs twice in all of them.
bool are_separate_borders(const HoleFiller& filler, const std::vector<HoleLoop>& holes)
{
    // Collected over all loops, so a vertex shared by two holes is found as well as one that a
    // single loop passes twice.
    std::vector<int> vertices;
    for (const HoleLoop& loop : holes) {
        if (loop.size() < 3)
            return false;
        for (size_t i = 0; i < loop.size(); ++i) {
            // The index wraps round, so the closing edge from the last vertex to the first is
            // tested too.
            if (!filler.is_open(loop[i], loop[(i + 1) % loop.size()]))
                return false;
        }
        vertices.insert(vertices.end(), loop.begin(), loop.end());
    }
    std::sort(vertices.begin(), vertices.end());
    return std::adjacent_find(vertices.begin(), vertices.end()) == vertices.end();
}

template <typename Chosen>
std::vector<HoleLoop> those_of(const std::vector<HoleLoop>& holes, const Chosen& chosen)
{
    std::vector<HoleLoop> kept;
    std::copy_if(holes.begin(), holes.end(), std::back_inserter(kept), chosen);
    return kept;
}

} // namespace

int find_holes(const BaseTriMesh& mesh, double maxPerimeter, std::vector<HoleLoop>& holes)
{
    // Comparisons with NaN are false, so it would otherwise pass as a limit that no loop meets.
    if (std::isnan(maxPerimeter))
        return kIllegalInput;
    return if_usable(mesh, [&] {
        holes = those_of(boundary_loops(mesh),
                         [&](const HoleLoop& loop) { return loop_perimeter(mesh, loop) <= maxPerimeter; });
        return kSuccess;
    });
}

int fill_holes(BaseTriMesh& mesh, const std::vector<HoleLoop>& holes, const FillHolesParam& param,
               const std::function<int(int)>& progress)
{
    return if_measurable(mesh, [&] {
        if (!holes.empty()) {
            const HoleFiller filler(mesh);
            if (!are_separate_borders(filler, holes))
                return kIllegalInput;
            report(progress, 10);
            // One slot a hole, sized beforehand: each task writes only at its own index, so no
            // lock is needed and the order of finishing does not matter.
            std::vector<BaseTriMesh> patches(holes.size());
            std::vector<std::vector<std::pair<int, int>>> joins(holes.size());
            for_each_task(holes.size(), [&](size_t i) {
                patches[i] = filler.patch(holes[i], param);
                joins[i] = filler.joins(holes[i]);
            });
            report(progress, 90);
            for (size_t i = 0; i < holes.size(); ++i) {
                // Where joining would not close the surface, the rim is spanned as one loop after all.
                if (!joins[i].empty() && filler.closes_around(patches[i], holes[i], joins[i]))
                    filler.rejoin(mesh, joins[i]);
                else if (!joins[i].empty())
                    patches[i] = filler.patch(holes[i], param, false);
                append_patch(mesh, patches[i], holes[i]);
            }
            refresh_normals(mesh);
        }
        report(progress, 100);
        return kSuccess;
    });
}

int quick_fill_holes(BaseTriMesh& mesh, const std::vector<HoleLoop>& holes, const QuickFillParam& param)
{
    return guarded([&] {
        // A closed loop has as many edges as vertices: with maxEdges 100, a loop of 100 vertices
        // is filled and one of 101 stays open.
        return fill_holes(mesh, those_of(holes, [&](const HoleLoop& loop) {
                              return static_cast<int>(loop.size()) <= param.maxEdges;
                          }));
    });
}

int fill_holes_if(BaseTriMesh& mesh, const std::function<bool(const HoleLoop&)>& chosen, const FillHolesParam& param)
{
    return if_measurable(mesh, [&] {
        // Must come before the search, since loops refer to the vertices of the repaired mesh. The
        // repair stays even when `chosen` accepts nothing.
        make_manifold(mesh);
        return fill_holes(mesh, those_of(boundary_loops(mesh), chosen), param);
    });
}

} // namespace VelmAlgorithm
