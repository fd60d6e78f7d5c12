#pragma once

namespace VelmAlgorithm {

class BaseTriMesh;

/// Cuts an open mesh back from its rims where faces there fold back over their neighbours, by more than 120 degrees,
/// and removes what that cuts loose with less than `speckArea` square millimetres. The mesh must be manifold; it stays
/// so.
///
/// Where a scan's rim runs along a crease, the face that it saw reaches past the crease alone, and the surface runs on
/// past the edge in a spur narrower than a voxel, which then folds back. Such flaps reach about two rings in.
void trim_flaps(BaseTriMesh& mesh, double speckArea);

} // namespace VelmAlgorithm
