#pragma once

#include "platform/mesh/inner/RimNotches.h"

namespace VelmAlgorithm {

/// Spans a rim with triangles of its own corners, wound as the rim is. Its notches are closed first; the rest gets the
/// triangles of the least area and bending (after Liepa 2003). That search is too slow for a long polygon, which is
/// triangulated in its mean plane if it does not cross itself there, and otherwise on a subset of its corners first.
FaceList triangulate_rim(const HoleRim& rim);

} // namespace VelmAlgorithm
