#pragma once

#include "Exchange/Cluster.h"
#include "Exchange/Streams.h"
#include "platform/framework/AbstractSerializableObject.h"

#include <memory>

namespace VelmPostProcess {

/// The payload of a remote render: the host pulls the committed mesh from it, chunk by chunk, into buffers of any size.
/// The mesh goes as it is, without scaling or new normals, and must not change until the last chunk has been taken.
class PrivateDataSerialize : public AbstractSerializableObject {
    Q_OBJECT

public:
    static constexpr int kComplete = 0x28000002;
    static constexpr int kMoreToCome = 0x28000004;
    static constexpr int kNotSupported = 0x29000002;

    explicit PrivateDataSerialize(std::unique_ptr<Cluster> cluster) : cluster_(std::move(cluster)) {}

    /// The data object is borrowed.
    void setDat(PostProcessDat* dat) { dat_ = dat; }

    /// kComplete or kMoreToCome; the latter also, with nothing written, when the buffer has no room for the next count
    /// or element, and on the acknowledging thread while a request holds the mesh. kNotSupported without a data
    /// object. Waits for the mesh on any other thread.
    int serializeData(char* buffer, int length) override;
    int deserializeData(char* /*buffer*/, int /*length*/) override { return kNotSupported; }

private:
    std::unique_ptr<Cluster> cluster_;
    PostProcessDat* dat_ = nullptr;
    BufferStream stream_;
};

} // namespace VelmPostProcess
