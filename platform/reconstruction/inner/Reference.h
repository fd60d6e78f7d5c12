#pragma once

// Points that say where the user kept the scan.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/PointIndex.h"
#include "platform/reconstruction/inner/Sources.h"

#include <optional>

namespace VelmAlgorithm {

/// Nothing for a null cloud, or one without finite points.
std::optional<PointIndex> index_of_reference(const Cloud* reference);

/// The same with points all over each large face of `meshes` whose corners are in the reference. Corners alone would
/// leave the flat parts of a simplified mesh far from it. `resolution` is in millimetres.
std::optional<PointIndex> index_of_reference(const Cloud* reference, const Sources& meshes, float resolution);

/// Whether the reference's points lie near a place on the surface: kHeeded takes the distance at which they lie apart
/// there as near too.
enum class Spread { kHeeded, kIgnored };

/// Whether the reference has a point within a few times `resolution` (mm), or within the distance at which its own
/// points lie there; with the spread ignored, whether it has one within twice `resolution`, the reach of the field.
bool is_near(const PointIndex& reference, const Eigen::Vector3f& place, float resolution,
             Spread spread = Spread::kHeeded);

/// 1 for each face with a vertex that is near neither the reference nor `details`, nor within twice `resolution` (mm)
/// of a point of `unheld`; both may be null. Points of the scans that no mesh holds lie sparse where a scan grazes
/// the surface, and how far apart they lie there says nothing of how far the surface reaches. Nor does it for a vertex
/// that the field made up, where no point lies at all: among points that lie far apart, a gap that closing spanned
/// is a stretch of the surface that no scan reached.
std::vector<std::uint8_t> faces_away_from(const PointIndex& reference, const PointIndex* details,
                                          const PointIndex* unheld, const BaseTriMesh& mesh, float resolution);

} // namespace VelmAlgorithm
