/*
 * Collects the markers of all projects into one list in the common frame. Both public functions
 * use the same loop and differ in which markers they keep and where the radius comes from.
 */
#include "Generate/Infrared/IrMarkers.h"

#include "Core/PostProcessDat.h"
#include "platform/data/RigidMatrix.h"

#include <cmath>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

// Applies to the squared length, so a normal may be off by about half of this in length.
constexpr double kUnitTolerance = 1e-5;

std::vector<RefPtsData> placedMarkers(PostProcessDat& dat, bool (*keep)(const MarkerPtCloud&),
                                      const std::function<float(float)>& radiusOf)
{
    std::vector<RefPtsData> placed;
    const auto& lists = dat.getAllMarkers();
    for (std::size_t project = 0; project < lists.size(); ++project) {
        const RigidMatrix& placement = dat.getAllMatrixs().at(project);
        // A copy, so that placing it leaves the project's own marker unchanged.
        for (MarkerPtCloud marker : lists[project]) {
            marker.position = placement.apply(marker.position);
            marker.normal = placement.rotate(marker.normal);
            // The number is the size of the list so far, which leaves no gaps: if the second of
            // three markers is dropped, the others get 0 and 1.
            if (keep(marker))
                placed.push_back({marker.position, marker.normal, static_cast<int>(placed.size()), 1.0F,
                                  radiusOf ? radiusOf(static_cast<float>(marker.radius)) : kFixedMarkerRadius});
        }
    }
    return placed;
}

} // namespace

std::vector<RefPtsData> getMarkerData(PostProcessDat& dat, const std::function<float(float)>& radiusOf)
{
    return placedMarkers(
        dat, [](const MarkerPtCloud& marker) { return std::abs(marker.normal.squaredNorm() - 1) <= kUnitTolerance; },
        radiusOf);
}

std::vector<RefPtsData> getUsableMarkerData(PostProcessDat& dat)
{
    return placedMarkers(dat, [](const MarkerPtCloud& marker) { return !marker.is_excluded(); }, {});
}

} // namespace VelmPostProcess
