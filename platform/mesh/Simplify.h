#pragma once

#include <limits>
#include <string>
#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

struct SimplifyParam {
    double borderWeight = 1.0;    ///< How much the line of a border or seam counts against the surface.
    bool optimalPlacement = true; ///< False keeps a subset of the old vertices, where they were.
    bool keepTexture = true;      ///< False drops the texture, and with it the seams that hold the collapse back.
    double maxError = std::numeric_limits<double>::max();      ///< Millimetres, root mean square around a vertex.
    double maxEdgeLength = std::numeric_limits<double>::max(); ///< Millimetres; longer edges stay.
    bool lockBorders = false;                                  ///< No border vertex moves or goes.
    bool cutHandles = false; ///< Whether handles that hold the collapses up short of the target may be cut.

    /// How thin a collapse may make a triangle (1 is equilateral, 0 a line): no thinner than a fifth of this, or of the
    /// thinnest triangle that it touches where that is thinner, and no thinner than 0.01 unless one that it touches was
    /// as thin or the target cannot be reached otherwise. A triangle that lies flat along its length, its long edges as
    /// near the surface as the collapses of the moment come, may be thinner, down to 0.001.
    double minQuality = 0.1;
};

/// Collapses edges, cheapest first by the quadric error metric (Garland and Heckbert 1997), until `targetVertices` are
/// left. Each input vertex weighs in it by its area and, as much again, by the mean area of a vertex. Where each vertex
/// left stands for twenty or more of the input, the result is then fitted to the input's vertices, unless
/// `optimalPlacement` is off. It runs in parallel and gives the same mesh on any number of threads.
///
/// The mesh is made manifold first. No face flips, no hole opens or closes, no part vanishes; borders and UV seams keep
/// their shape as the surface does, and colours and texture stay in place. A chart that is too small for the target is
/// covered by its neighbours. A closed part keeps a body with volume, never less than a tetrahedron. Handles stay,
/// unless `cutHandles`: then, where they hold the collapses up short of the target, a handle is cut where it is three
/// edges round and each side closed, one at a time, as long as no piece falls apart. Each cut follows the shortest
/// such loop, or, on a mesh left with a few hundred vertices or fewer, that one of the few shortest whose cut leaves
/// the result clearly nearer the input once simplified to the end. The target
/// is missed where it would break one of these, so 0 gives the smallest sound mesh that keeps every handle, or with
/// `cutHandles` the smallest that the cuts reach. A target of the vertex count or more changes nothing; otherwise
/// unused vertices go. `survivors` receives, for each vertex of the result, the input vertex
/// that it descends from.
///
/// Returns 0, 2 (illegal input, such as a point over 100 km from the origin) or 7 (not enough memory).
int simplify_mesh(BaseTriMesh& mesh, size_t targetVertices, const SimplifyParam& param = {},
                  std::vector<int>* survivors = nullptr);

/// simplify_mesh with its parameters in a row. A negative target counts as 0; `debugFolder` is carried.
int QEM_simplification_omp(BaseTriMesh& mesh, int targetVertices, double borderWeight, bool optimalPlacement,
                           bool keepTexture, double maxError, const std::string& debugFolder, bool lockBorders,
                           double minQuality);

} // namespace VelmAlgorithm
