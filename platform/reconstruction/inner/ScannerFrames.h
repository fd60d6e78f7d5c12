#pragma once

// Frames that were not seen from the origin of their coordinates, as scans that other software exported already
// registered into one shared frame: the pose then moves that frame, and says nothing of where the scanner stood.

#include "platform/reconstruction/inner/Sources.h"

namespace VelmAlgorithm {

/// The frames, of those not judged before, whose points show that their scanner did not sit at their origin. A
/// scanner sees no surface that faces away from it, and only one surface along a ray: a frame is taken as seen from
/// elsewhere when its surface, with its own normals or with fitted ones turned alike over it, faces the origin at some
/// points and away at others; when its grid of cells, where it has one, does not fit rays from the origin, whose
/// neighbours a scanner's cells keep a fixed angle apart however near or slanted the surface; when points of its own,
/// or of the job, lie well in front of its own along its rays; or when the job's points surround its origin, which
/// holds of a frame too small to judge by itself too; and so is every frame, even one too small to judge, that shares
/// its origin with more frames so taken than not.
/// `others` (meshes, and frames judged before) and `fused` count as points of the job.
struct FrameTest {
    std::vector<std::size_t> elsewhere; ///< In order.
    float spacing = 0;                  ///< Typical of the frames' points, in millimetres; 0 when none was judged.
    /// Where asked for, of each frame, the usable points in order, for the stages after: empty for those that it did
    /// not judge.
    std::vector<std::vector<std::size_t>> usable;
    /// Of each frame seen from elsewhere, where its scanner stood in its own coordinates, where its grid shows that
    /// well: a projection from there fits all of its cells, and none from afar does.
    std::vector<std::optional<Eigen::Vector3f>> places;
    /// In order, frames not taken as seen from elsewhere whose own normals face away from their origin over a surface
    /// that does not bulge toward it: they were not seen from there either when another frame, which no scanner
    /// shares, shares their origin.
    std::vector<std::size_t> behind;
    /// Of each frame, whether it showed enough to be judged by itself: only such frames count among those that share
    /// an origin.
    std::vector<std::uint8_t> judged;
    /// Of each frame seen from elsewhere without such a place, the unit direction, either way and in its own
    /// coordinates, along which its scanner looked, where its grid fits rays from afar closely.
    std::vector<std::optional<Eigen::Vector3f>> directions;
};
FrameTest frames_seen_elsewhere(const Sources& frames, const Sources& others, const Surfels& fused,
                                bool listsUsable = false);

/// Whether frames that share an origin, each too small to judge by itself, show together that their scanners did not
/// stand there: one place sees no surface that faces away from it, and the frames' points, placed where they lie, face
/// the origin at some points and away at others.
bool face_both_ways_together(const Sources& frames);

/// Marks those frames as seen from elsewhere and gives them normals: their own where they agree with their
/// neighbours, fitted ones where they have none, all turned to agree with the surface around them over the whole job;
/// of the other frames, those too small to judge do not count.
/// A part of the surface that nothing orients faces outward, unless its points are too few to tell which way that is:
/// they take the side of the surface around them, or get no normal where none is near. `spacing` is the points'
/// typical distance, in millimetres.
void orient_frames(Sources& frames, const std::vector<std::size_t>& elsewhere, const Sources& others,
                   const Surfels& fused, float spacing);

/// Meshes whose faces disagree with those of others where they meet, as from software that wound each to face the
/// origin of a shared frame, are turned to agree with the frames seen from their origin, or else to face outward.
/// Meshes that all agree keep their sides, unless all together they face the space that they close around. Where
/// neither frames seen from their origin nor `fused` orient anything, the own normals of the frames `sidedBy`, seen
/// from elsewhere, that clearly face away from their origin turn the meshes that they lie on to agree, unless the
/// meshes close around a space; without them, meshes that agree and do not close keep their sides.
void orient_meshes(Sources& meshes, const Sources& frames, const Surfels& fused, float spacing,
                   const Sources& sidedBy = {});

} // namespace VelmAlgorithm
