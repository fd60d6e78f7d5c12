#pragma once

#include "platform/data/Cloud.h"
#include "platform/data/Markers.h"

#include <vector>

namespace VelmAlgorithm {

/// The markers of a job, in the common frame.
class MarkerSet {
public:
    void add(const Eigen::Vector3f& centre, float radius, const RigidMatrix& placement);
    void add(const std::vector<RefPtsData>& markers, const RigidMatrix& placement = {});

    bool empty() const { return centres_.empty(); }

    /// Whether a marker left the hole with these vertices around it. `defaultRadius` (mm) serves markers without one.
    bool leftHole(const Cloud& mesh, const std::vector<int>& loop, float defaultRadius) const;

private:
    std::vector<Eigen::Vector3f> centres_;
    std::vector<float> radii_;
};

} // namespace VelmAlgorithm
