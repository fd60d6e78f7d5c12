#pragma once

#include <cstdint>

namespace VelmAlgorithm {

class BaseTriMesh;

/// Marks an unmeasured vertex on a wall that closing continued, such as a bore's: it keeps the wall's edges.
inline constexpr std::uint8_t kContinuedWallFlag = 8;

/// Evens out the triangles of an extracted surface, which must be manifold and have its vertex flags.
///
/// Measured vertices slide along the surface, and stay where it has a crease; those of a border slide along the border,
/// which loses its steps. Unmeasured ones move freely, which smooths the seam of a closed gap, unless they lie on a
/// continued wall: they slide along it as measured ones do.
void relax_vertices(BaseTriMesh& mesh);

} // namespace VelmAlgorithm
