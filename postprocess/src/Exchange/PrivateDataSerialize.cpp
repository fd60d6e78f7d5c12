#include "Exchange/PrivateDataSerialize.h"

#include "Core/PostProcessDat.h"

namespace VelmPostProcess {

int PrivateDataSerialize::serializeData(char* buffer, int length)
{
    // A request may replace the mesh at any time. The acknowledging thread must not wait: it is told to call again.
    const MeshSlotLock lock = MeshSlotLock::ifPossible();
    if (!lock.held())
        return kMoreToCome;
    const VelmAlgorithm::BaseTriMesh* mesh = dat_ ? dat_->getMesh(CommittedSlot) : nullptr;
    if (!mesh)
        return kNotSupported;
    stream_.bind(buffer, length);
    cluster_->writeMesh(&stream_, mesh);
    return cluster_->writtenCompleted() ? kComplete : kMoreToCome;
}

} // namespace VelmPostProcess
