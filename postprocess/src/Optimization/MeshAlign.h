#pragma once

#include "Optimization/MeshOpt.h"

namespace VelmPostProcess {

/// The values of "planePosition".
enum PlaneSide : int { ModelOnBothSides = 0, ModelBehindPlane = 1, ModelBeforePlane = 2 };

/// Cutting and aligning by a plane, one step for each "action". The plane is kept in the data object.
class MeshAlign : public MeshOpt {
public:
    using MeshOpt::MeshOpt;

    /// An unknown "action" fails.
    int optimization(PostProcessDat* dat) override;

    /// Restarts the preview, stores the plane and finds on which side of it the model lies.
    virtual int intersectPlane(PostProcessDat* dat);
    virtual int invertPlane(PostProcessDat* dat);
    /// Keeps what lies on the side of the normal, and closes the cut for "delAndClose". Fails when nothing is left.
    virtual int applyEdit(PostProcessDat* dat);
    /// Moves the preview so that the plane becomes z = 0.
    virtual int align(PostProcessDat* dat);
};

} // namespace VelmPostProcess
