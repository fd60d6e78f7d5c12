#pragma once

#include "platform/data/BaseTriMesh.h"

namespace VelmAlgorithm {

class DistanceField;

/// The surface of distance 0 in every cell whose corners are all known, in millimetres, with kUnmeasuredFlag (Lorensen
/// and Cline 1987). No edge has more than two faces, all are wound outwards, and borders lie only beside unknown nodes.
/// Some vertices beside those belong to no face.
BaseTriMesh extract_surface(const DistanceField& field);

inline bool is_measured(const BaseTriMesh& mesh, const BaseTriFace& face)
{
    return !is_unmeasured(mesh.vFlags[face[0]] | mesh.vFlags[face[1]] | mesh.vFlags[face[2]]);
}

} // namespace VelmAlgorithm
