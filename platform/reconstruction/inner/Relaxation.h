#pragma once

namespace VelmAlgorithm {

class BaseTriMesh;

/// Evens out the triangles of an extracted surface, which must be manifold and have its vertex flags.
///
/// Measured vertices slide along the surface, and stay where it has a crease; those of a border slide along the border,
/// which loses its steps. Unmeasured ones move freely, which smooths the seam of a closed gap, unless they lie on a
/// continued wall (kContinuedWallFlag): they keep its edges, sliding along it as measured ones do.
void relax_vertices(BaseTriMesh& mesh);

} // namespace VelmAlgorithm
