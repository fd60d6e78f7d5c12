#pragma once

#include "platform/reconstruction/inner/Sources.h"

namespace VelmAlgorithm {

/// Moves each vertex beside a crease along its normal onto a robust local fit of the points that the sources measured
/// around it (Öztireli, Guennebaud and Gross 2009, "Feature preserving point set surfaces based on non-linear kernel
/// regression"). Points whose planes or normals disagree with the fit lose their say, so that beside a crease a vertex
/// lies on its own face's plane instead of on the rounded average of both faces, which the distance field gives.
///
/// Where the surface is smooth, the field, which averages more widely, meets it already, and the vertices stay. `voxel`
/// is in millimetres: a vertex heeds the points within 1.3 of it, moves a third of one at most, and stays where it has
/// too few points, or they face away from it. The sources' indices must be valid.
void fit_to_points(BaseTriMesh& mesh, const Sources& sources, float voxel);

} // namespace VelmAlgorithm
