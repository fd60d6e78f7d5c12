#pragma once

#include <QSharedPointer>

#include <cstdint>

namespace VelmAlgorithm {
class OrvenixPost;
}

namespace VelmPostProcess {

class PostProcessDat;

/// Decides whether a job fits into the free physical memory. A worker asks just before its big meshing call.
class MemoryReqPolicy {
public:
    virtual ~MemoryReqPolicy() = default;

    /// True when the job may run. A refusal sets the last error to EC_OutOfMemory.
    virtual bool ask(QSharedPointer<VelmAlgorithm::OrvenixPost> engine) = 0;
};

/// What all policies share.
class MemoryReqMethodImpl : public MemoryReqPolicy {
public:
    PostProcessDat* dat = nullptr;
    float pointDistance = 0; ///< Of the mesh to be made, in millimetres. Only the range-data policy reads it.
    float depth = 0;         ///< The Poisson depth. Only the range-data policy reads it.
    bool skip = false;       ///< Admits without measuring.

    /// Whether the bytes are free, with a tenth to spare. True when the system cannot say what is free.
    bool isEnough(std::uint64_t requestBytes) const;
};

/// Estimates from the data object's range data, and needs no engine.
class RangeDataMemoryReqMethod : public MemoryReqMethodImpl {
public:
    bool ask(QSharedPointer<VelmAlgorithm::OrvenixPost> engine) override;
};

/// Asks for one and a half times the engine's estimate.
class SpeckleMemoryReqMethod : public MemoryReqMethodImpl {
public:
    bool ask(QSharedPointer<VelmAlgorithm::OrvenixPost> engine) override;
};

/// Logs the engine's estimate and never refuses.
class IrMemoryReqMethod : public MemoryReqMethodImpl {
public:
    bool ask(QSharedPointer<VelmAlgorithm::OrvenixPost> engine) override;
};

/// A new policy for the MeshDataType; null when there is none.
QSharedPointer<MemoryReqMethodImpl> createMemoryReqPolicy(int dataType, PostProcessDat* dat);

} // namespace VelmPostProcess
