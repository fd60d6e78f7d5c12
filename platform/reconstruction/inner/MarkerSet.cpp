#include "platform/reconstruction/inner/MarkerSet.h"

#include "platform/mesh/MarkerHoles.h"

namespace VelmAlgorithm {

namespace {

/// In radii. The radii that callers give already include what is cut away around a marker; this allows for a ragged
/// rim.
constexpr float kReach = 1.2F;

} // namespace

void MarkerSet::add(const Eigen::Vector3f& centre, float radius, const RigidMatrix& placement)
{
    if (centre.allFinite()) {
        centres_.push_back(placement.apply(centre));
        radii_.push_back(radius);
    }
}

void MarkerSet::add(const std::vector<RefPtsData>& markers, const RigidMatrix& placement)
{
    for (const RefPtsData& marker : markers)
        add(marker.position.cast<float>(), marker.radius, placement);
}

bool MarkerSet::leftHole(const Cloud& mesh, const std::vector<int>& loop, float defaultRadius) const
{
    std::vector<Eigen::Vector3f> rim;
    for (const int vertex : loop)
        rim.push_back(mesh.vCoords[vertex]);
    for (std::size_t i = 0; i < centres_.size(); ++i) {
        if (is_marker_hole(rim, centres_[i], kReach * (radii_[i] > 0 ? radii_[i] : defaultRadius)))
            return true;
    }
    return false;
}

} // namespace VelmAlgorithm
