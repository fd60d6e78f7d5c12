#pragma once

#include "host/ChunkReader.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace VelmHost {

/// Stands where an application's 3-D view would: takes the chunks that the plug-in puts into shared memory.
class Viewer {
public:
    /// Without `keepResults` the sections of a result are counted but not kept.
    explicit Viewer(bool keepResults) : keepResults_(keepResults) {}

    static bool isChunkNotice(const QVariantMap& message);

    /// Reads the chunk that the notice announces. Throws HostError when it cannot be read or does not match the notice;
    /// that result is then given up. One thread at a time.
    void readChunk(const QVariantMap& notice);

    /// The last result of that kind that arrived whole; null when none has. Safe from any thread.
    std::shared_ptr<const ChunkReader> shown(ResultKind kind) const;

    /// Writes the last mesh, without its texture, as a binary PLY file. Returns why it could not, or nothing.
    QString writeShownMesh(const QString& path) const;

private:
    bool keepResults_;
    std::optional<ChunkReader> arriving_;
    ResultKind arrivingKind_ = ResultKind::Mesh;

    mutable std::mutex mutex_;
    std::map<ResultKind, std::shared_ptr<const ChunkReader>> shown_;
};

} // namespace VelmHost
