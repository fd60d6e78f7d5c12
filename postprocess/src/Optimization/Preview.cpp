/*
 * Ties the preview slot to the committed mesh through a revision number in the preview record:
 * equal revisions mean a live preview. The same record keeps the final align matrix from before
 * the first unconfirmed motion, so that drop can restore it.
 */
#include "Optimization/Preview.h"

#include "Core/PostProcessDat.h"
#include "Core/PreviewRecord.h"
#include "platform/data/BaseTriMesh.h"

using namespace VelmAlgorithm;

namespace VelmPostProcess {

bool Preview::isLive() const
{
    return dat_.getPreviewRecord().revision == dat_.meshRevision();
}

BaseTriMesh& Preview::restart()
{
    drop();
    dat_.getMesh(PreviewSlot)->clear(); // So that the old and the new copy are never in memory together.
    BaseTriMesh& mesh = *dat_.cloneMesh(PreviewSlot);
    dat_.getPreviewRecord().revision = dat_.meshRevision();
    return mesh;
}

BaseTriMesh& Preview::resume()
{
    BaseTriMesh& mesh = *dat_.getMesh(PreviewSlot);
    return isLive() && !mesh.vCoords.empty() ? mesh : restart();
}

void Preview::align(const RigidMatrix& motion)
{
    dat_.getMesh(PreviewSlot)->rigid_transformation(motion);
    // The first motion saves the final matrix F; later ones find it saved and keep it. After A and
    // B the final matrix is B * A * F, and drop returns to F. This must precede the change below.
    dat_.getPreviewRecord().confirmedAlignment = confirmedAlignment();
    dat_.getAlignMatrix() = motion;
    dat_.getFinalAlignMatrix() = motion * dat_.getFinalAlignMatrix();
}

void Preview::commit()
{
    if (!isLive()) {
        drop();
        return;
    }
    dat_.rewriteMesh(PreviewSlot, nullptr);
    // The new revision keeps the preview live, and without a saved matrix a later drop leaves the
    // alignment in place.
    dat_.getPreviewRecord() = {dat_.meshRevision(), std::nullopt};
}

void Preview::drop()
{
    PreviewRecord& record = dat_.getPreviewRecord();
    if (record.confirmedAlignment) {
        dat_.getFinalAlignMatrix() = *record.confirmedAlignment;
        dat_.getAlignMatrix() = RigidMatrix();
    }
    record = {};
}

RigidMatrix Preview::confirmedAlignment() const
{
    return dat_.getPreviewRecord().confirmedAlignment.value_or(dat_.getFinalAlignMatrix());
}

} // namespace VelmPostProcess
