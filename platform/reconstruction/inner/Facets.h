#pragma once

#include "platform/data/PointIndex.h"

namespace VelmAlgorithm {

/// A plane that some of the points lie on, within their noise.
struct FacetPlane {
    Eigen::Vector3f normal = Eigen::Vector3f::Zero(); ///< Unit, on the side that the points' normals face.
    Eigen::Vector3f centre = Eigen::Vector3f::Zero();
};

/// The noise of points off the surface, in millimetres, from the flattest neighbourhoods, of a dozen indexed points
/// within `reach` millimetres, around the places.
float planar_noise(const PointIndex& index, const std::vector<Eigen::Vector3f>& places, float reach);

/// The indexed points of a faceted surface, split into its planar facets by their positions alone, and each facet's
/// plane as its points away from its border give it. Where a scan's normals blend the faces on both sides of a crease,
/// the positions still tell the faces apart, except within about twice the noise of one of them.
///
/// Facets grow from the points whose neighbours fit a plane best, through neighbours that lie on it within twice
/// `noise`, and no further than `reach` from where they began, so that none creeps over a shallow crease by tilting as
/// it grows; then neighbouring facets that one plane fits within the noise merge, and each point joins the facet of
/// its own or its neighbours' whose plane it lies nearest. A facet of fewer than a dozen points is none, and its points
/// belong to no facet. `reach`, in millimetres, also bounds the neighbourhoods; `normals`, one for each point, only say
/// which side of a facet is outside. The result does not depend on the number of threads.
class Facets {
public:
    Facets(const PointIndex& index, const std::vector<Eigen::Vector3f>& normals, float reach, float noise);

    /// The facet of each point, as an index into planes(), or -1.
    const std::vector<int>& facetOf() const { return facetOf_; }
    const std::vector<FacetPlane>& planes() const { return planes_; }

private:
    std::vector<int> facetOf_;
    std::vector<FacetPlane> planes_;
};

} // namespace VelmAlgorithm
