#pragma once

// Hole search and filling on the flat mesh; HoleRegions.h has the same for one hole at a time.
//
// There is one filler (after Liepa 2003): it triangulates the rim, refines the patch to the rim's density and fairs it.
// Old vertices do not move and filling only appends, so the loops of other holes stay valid. The exception is a rim
// that passes a point twice, where a vertex was split from its copy: each of its loops is filled as a hole of its own,
// and the copy's faces take the vertex again where that closes the surface around it. New vertices get colours
// blended from the rim; on a textured mesh each new face shows the texel of the nearest face on the rim.
//
// The mesh must be manifold (see remove_non_manifold_verts) and lie within 100 km of the origin. The functions return
// 0, 2 (illegal input) or 7 (not enough memory). `progress` may be empty; it is told percentages on the calling thread,
// and its answer is not used.

#include "platform/mesh/Topology.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace VelmAlgorithm {

enum HoleFillStatus : int32_t {
    HoleFilled = 0,
    HoleNotABorder = 1, ///< The loop is not, or no longer, a border loop of the mesh.
};

struct FillHolesParam {
    /// 0 spans the hole like a soap film, flat where the rim is; 1 and more continue the surface around it.
    int smooth = 1;
    /// False is faster and leaves large patches light: their triangles grow with the distance from the rim.
    bool rimDensity = true;
    int bigHoleEdges = 0; ///< Carried: holes of any size take the same road.
    int rings = 3;        ///< Carried.
};

/// The quick entry points fill as `FillHolesParam{}` does.
struct QuickFillParam {
    int maxEdges = INT_MAX; ///< Holes with more edges are left open.
    int minEdges = 0;       ///< Carried.
    int bigHoleEdges = 700; ///< Carried.
    float radius = 0;       ///< Carried.
};

/// Replaces `holes` by the border loops of at most `maxPerimeter` millimetres.
int find_holes(const BaseTriMesh& mesh, double maxPerimeter, std::vector<HoleLoop>& holes);

/// Fills the given holes, in parallel and repeatably. A loop that is not a border of the mesh is illegal, and nothing
/// is filled then.
int fill_holes(BaseTriMesh& mesh, const std::vector<HoleLoop>& holes, const FillHolesParam& param = {},
               const std::function<int(int)>& progress = {});
int quick_fill_holes(BaseTriMesh& mesh, const std::vector<HoleLoop>& holes, const QuickFillParam& param);

/// Makes the mesh manifold, then fills the holes that `chosen` accepts. It is asked on the calling thread.
int fill_holes_if(BaseTriMesh& mesh, const std::function<bool(const HoleLoop&)>& chosen,
                  const FillHolesParam& param = {});

} // namespace VelmAlgorithm
