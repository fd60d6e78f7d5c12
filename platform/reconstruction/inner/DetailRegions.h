#pragma once

#include "platform/data/BaseTriMesh.h"
#include "platform/data/PointIndex.h"
#include "platform/reconstruction/inner/SurfelGrid.h"

namespace VelmAlgorithm {

/// The places that were scanned again more finely. The whole surface is reconstructed at their resolution, so that it
/// has no seam, and is then thinned to the job's own everywhere else.
class DetailRegions {
public:
    /// The two resolutions are in millimetres.
    DetailRegions(Surfels details, float fine, float coarse);

    /// The details, and the surfels that they do not cover.
    Surfels replacing(const Surfels& surfels) const;

    /// Simplifies the mesh outside the regions, where its vertices are `voxel` millimetres apart.
    void thinElsewhere(BaseTriMesh& mesh, float voxel) const;

    /// Of the places of the details' surfels.
    const PointIndex& index() const { return index_; }

private:
    bool covers(const Surfel& surfel) const;

    Surfels details_;
    PointIndex index_;
    float fine_;
    float coarse_;
};

} // namespace VelmAlgorithm
