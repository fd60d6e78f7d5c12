#pragma once

#include "platform/reconstruction/inner/Sources.h"

namespace VelmAlgorithm {

/// Moves each vertex beside a crease along its normal onto a robust local fit of the points that the sources measured
/// around it (Öztireli, Guennebaud and Gross 2009, "Feature preserving point set surfaces based on non-linear kernel
/// regression"). Points whose planes or normals disagree with the fit lose their say, so that beside a crease a vertex
/// lies on its own face's plane instead of on the rounded average of both faces, which the distance field gives.
///
/// Only beside a crease that the points show do vertices move: where the planes fitted at the two ends of an edge turn
/// apart further than noise or a curved surface explain, and the crease runs on through the next such edge. Elsewhere
/// the field, which averages more widely, is smoother, and the vertices stay. A vertex moves by as much as the noise of
/// its points cannot explain, and an edge across a crease is split where the planes of its ends meet, so that faces
/// run along the crease instead of cutting across it. Where the crease runs on through a face so split, between two of
/// its other corners, that edge is split too, at its middle moved onto the fit there: the mesh grows finer only where a
/// crease runs through it.
///
/// A mesh's normals near a crease blend the faces on both sides of it, and so do fits weighed by them, and so do
/// normals fitted to a scan's points, as for scans that brought none. Where the points are precise enough for their
/// positions to tell the faces apart, each point with a fitted normal takes that of the plane of its own side instead,
/// fitted to the points nearest it and then, round by round, to those that lie on that plane within their noise; and
/// the points near a crease are split into planar facets (see `Facets`), and those whose normals were made from faces
/// take their facets' normals, as do those with fitted normals on facets of many points; a normal measured at its
/// point, a cloud's own or one that a frame gave, is of one side already, and more precise than the plane of a facet
/// fitted to a few points, so it stays. Points that precise are fitted better than the field averages them, and the
/// field rounds off every crease of a finely faceted surface, not only those that edges show crossing: there every
/// vertex among facets that meet at a crease moves the whole way that its fit says. A vertex near which two facets turn
/// apart as a crease does goes onto the surface that they make up, where its normal's line meets it, and a split of an
/// edge across the crease goes where the facets there meet, on their line or at their corner.
///
/// `voxel` is in millimetres: a vertex heeds the points within 1.3 of it, moves a third of one at most, and stays where
/// it has too few points, or they face away from it. The sources' indices must be valid. Where frames gave normals for
/// the points of a mesh among the sources, `given` holds them, and the fit heeds those instead of the faces'. `kept`
/// holds points of frames that were fused as they came, kept with their normals; they count as measured, as those of
/// the sources do, but the vertices of fused surfaces among the sources say nothing of how precise the points are.
void fit_to_points(BaseTriMesh& mesh, const Sources& sources, float voxel, const GivenNormals* given = nullptr,
                   const Surfels& kept = {});

} // namespace VelmAlgorithm
