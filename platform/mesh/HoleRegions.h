#pragma once

// Holes by half-edge handles, for filling them one at a time: a patch is first made as a region of its own, which can
// be shown, and merged later. The filler and the result codes are those of Holes.h.

#include "platform/mesh/Holes.h"
#include "platform/mesh/TriMesh.h"

#include <map>

namespace VelmAlgorithm {

/// The boundary half-edges of one hole, each following the one before.
using HalfedgeLoop = std::vector<OpenMesh::HalfedgeHandle>;

/// Replaces `holes` by every boundary loop of the mesh.
int find_holes(const TriMesh& mesh, std::vector<HalfedgeLoop>& holes);

/// Whether the handles are one whole boundary loop of this mesh. Any handles may be asked about.
bool is_boundary_loop(const TriMesh& mesh, const HalfedgeLoop& loop);

/// A patch that is not yet part of its mesh; the four lists have one entry a hole, at the hole's index.
///
/// A region holds the patch's faces only. Its vertex map takes each of its vertices to the mesh's (-1 for a new one),
/// and its face map each of its faces to the index that it would get if merged next. A loop that is no boundary loop
/// gives an empty region, empty maps and HoleNotABorder, and makes the result 2.
struct HoleRegions {
    std::vector<TriMesh> regions;
    std::vector<HoleFillStatus> statuses;
    std::vector<std::map<int, int>> vertexMaps;
    std::vector<std::map<int, int>> faceMaps;
};

int fill_holes(const TriMesh& mesh, const std::vector<HalfedgeLoop>& holes, HoleRegions& patches,
               const FillHolesParam& param, const std::function<int(int)>& progress = {});
int extract_holes(const TriMesh& mesh, const std::vector<HalfedgeLoop>& holes, HoleRegions& patches,
                  const QuickFillParam& param);

/// Appends a region to the flat form of the mesh that it was made for, so the handles of other holes stay valid in the
/// next conversion. An empty region changes nothing and gives 0. A region whose rim is no longer an open border of the
/// mesh, in the same place, changes nothing and gives 2.
int merge_back_hole_region(BaseTriMesh& mesh, const TriMesh& region, const std::map<int, int>& vertexMap);

} // namespace VelmAlgorithm
