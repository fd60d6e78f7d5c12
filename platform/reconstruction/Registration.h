#pragma once

#include "platform/data/RigidMatrix.h"

#include <functional>
#include <vector>

namespace VelmAlgorithm {

class RangeData;

/// A scan with fewer valid points in distinct places takes no part in a registration.
inline constexpr std::size_t kMinRegistrationPoints = 100;

/// The points of a scan that a registration can use: kept, finite, and with a normal.
struct RegistrationPoints {
    std::size_t valid = 0;
    std::size_t places = 0; ///< The distinct places among them, counted up to kMinRegistrationPoints.
};

/// Of any scan. A frame that a sensor filled with zeros has many valid points, all in one place: no surface.
RegistrationPoints registration_points(const RangeData& scan);

/// Refines the transforms of overlapping scans, all at once.
///
/// Each round matches samples of every scan with the nearest points of the scans it overlaps, and solves one sparse
/// least-squares problem for all poses, so no error piles up along a chain of scans. The measure is the symmetric
/// point-to-plane distance (Rusinkiewicz, "A symmetric objective function for ICP", 2019) under Cauchy weights.
/// The scans must be roughly in place already: within `maxDistance` of where they belong.
///
/// \param scans Points in scanner coordinates, placed by `RT`, with normals that face the scanner. Null entries and
///        scans with fewer than kMinRegistrationPoints valid points in distinct places stay where they are, and the
///        others are registered as if they were not there.
/// \param stepFactor Share of each computed step that is taken, in (0, 2); 1 is the plain Gauss-Newton step.
/// \param sampleStep One point in this many is a sample. Large scans are sampled more thinly, tiny ones more densely.
/// \param maxDistance Points further apart are never matched (mm).
/// \param maxMarkerDistance The same for reference points (mm).
/// \param maxRounds Upper bound of the rounds; 0 only measures the residual.
/// \param convergence The rounds end once none moves a scan by this much (mm).
/// \param percentage Share of each pair's matches, the closest ones, that is used; in (0, 100].
/// \param ignoreMarkers When false, reference points seen by two scans are drawn together as well, which holds
///        shapes that could slide along themselves, and ties scans that share three markers but no surface.
/// \param holdFirst When true the first scan stays where it is; otherwise all move as little as they can.
/// \param residual Out: the median point-to-plane distance (mm), beyond what the scans' own noise explains: the largest
///        of that of the typical scan, of the worst overlap without which the scans would fall apart, of the scan that
///        fits worst, taken over patches of about 16 point spacings so that its noise averages out and a scan that is
///        bent shows, and of the scan that a scale would move furthest, where one that is scaled shows.
/// \param deltas Out: one transform a scan, to be applied after its `RT`; all identities after a failure.
/// \param progress Optional; gets 0 to 100 on the calling thread.
/// \return 0; 2 for a setting out of range or a transform that is not finite; 13 for fewer than two usable scans;
///         3 when the scans do not overlap enough to hang together, when a step cannot be solved for, or when their
///         scales cannot be, so that a scan that is scaled would not show in `residual`; 7 when memory runs out.
int global_registertion(const std::vector<const RangeData*>& scans, float stepFactor, int sampleStep, float maxDistance,
                        float maxMarkerDistance, int maxRounds, double convergence, double percentage,
                        bool ignoreMarkers, bool holdFirst, double& residual, std::vector<RigidMatrix>& deltas,
                        std::function<int(int)> progress);

} // namespace VelmAlgorithm
