#pragma once

#include "Optimization/MeshOpt.h"

namespace VelmPostProcess {

/// Fills every hole of at most "perimeter" millimetres. "smooth" 0 makes flat patches, more follows the surface.
class MeshAutoFillHole : public MeshOpt {
public:
    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;

    int fillHole(double perimeter, int rings, int smooth, PostProcessDat* dat);
};

/// Filling by hand, one step for each "action". Holes and patches are kept in the data object.
class MeshManualFillHole : public MeshOpt {
public:
    using MeshOpt::MeshOpt;

    /// An unknown "action" does nothing, and counts as done.
    int optimization(PostProcessDat* dat) override;

    /// Restarts the preview, forgets all patches and lists the holes.
    virtual int start(PostProcessDat* dat);
    /// Makes the patch of the hole "holeid", to be shown; the preview stays as it is.
    virtual int fillHole(PostProcessDat* dat);
    /// Changes nothing, so that the preview is shown and measured.
    virtual int fillHoles(PostProcessDat* dat);
    /// Merges the patches of "holes" into the preview: all of them, or none. An id without a patch is passed over.
    virtual int refillHoles(PostProcessDat* dat);
};

} // namespace VelmPostProcess
