#pragma once

#include "platform/data/BaseTriMesh.h"
#include "platform/data/PointIndex.h"
#include "platform/reconstruction/inner/SurfelGrid.h"

#include <optional>

namespace VelmAlgorithm {

/// A cylindrical hole in the material, as the surfels on its wall show it. Scanners see little of a narrow bore's
/// wall: rays that reach it graze it, and give no points. What they saw of it fixes the cylinder, and the wall runs on
/// across what they did not see.
struct Bore {
    Eigen::Vector3f centre = Eigen::Vector3f::Zero(); ///< On the axis.
    Eigen::Vector3f axis = Eigen::Vector3f::UnitZ();  ///< Unit.
    float radius = 0;                                 ///< In millimetres, as are the rest.
    float low = 0;    ///< The reach along the axis from the centre of the surfels that lie on the wall, to either
    float high = 0;   ///< side, or short of a floor by the margin.
    float margin = 0; ///< How far beyond them, and beyond the wall, the bore says anything.

    /// The signed distance from the wall, negative in the material around the bore; none away from it.
    std::optional<float> distance(const Eigen::Vector3f& place) const;

    /// How far the place lies along the axis from the centre.
    float along(const Eigen::Vector3f& place) const { return (place - centre).dot(axis); }
    /// The part of the vector square to the axis.
    Eigen::Vector3f squareToAxis(const Eigen::Vector3f& vector) const { return vector - vector.dot(axis) * axis; }
    /// The way from the axis to the place, square to it.
    Eigen::Vector3f fromAxis(const Eigen::Vector3f& place) const { return squareToAxis(place - centre); }
    /// How far the place lies off the axis.
    float off(const Eigen::Vector3f& place) const { return fromAxis(place).norm(); }
    /// Whether a place `along` the axis lies within the reach of the wall and `beyond` further.
    bool spans(float along, float beyond) const { return along > low - beyond && along < high + beyond; }
};

/// In millimetres from the wall of a bore around the place, positive in its hollow: the largest that the bores there
/// give, as a place in the hollow of one is open whatever the others say of it. None where no bore says anything.
std::optional<float> hollow_distance(const std::vector<Bore>& bores, const Eigen::Vector3f& place);

/// Whether the place lies within `reach` millimetres of the wall of one of the bores, and of where it ends.
bool is_beside_wall(const std::vector<Bore>& bores, const Eigen::Vector3f& place, float reach);

/// The bores whose walls border the gaps of `measured`, a surface over `surfels`. Each rim is matched against trial
/// cylinders through pairs of the surfels beside it, whose normals cross at the axis (a random sample consensus, after
/// Schnabel, Wahl and Klein 2007, seeded by the rim's number so that the result repeats). A bore is kept where enough
/// of them lie on its wall within a fifth of `voxel`, in millimetres, with their normals towards its axis, the fit
/// through them misses by less than a tenth of one, no surface crosses its hollow, and few of the surfels about its
/// wall face round the axis rather than towards it: a concave curve of another shape, such as the floor of a slit
/// narrower than its circle, is not taken for a bore. Of the bores of rims that border one passage, as at either end of
/// a stretch of its wall that went unseen, only the one with the most of the surfels beside all of those rims on its
/// wall is kept, so that the passage is one bore whichever rim showed it. `index` holds the surfels' positions.
std::vector<Bore> bores_at_rims(const BaseTriMesh& measured, const Surfels& surfels, const PointIndex& index,
                                float voxel);

} // namespace VelmAlgorithm
