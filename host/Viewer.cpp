/*
 * Assembles results that arrive in chunks through shared memory. A notice names its channel, which
 * gives the segment to read and the kind of result; readChunk adds the chunk to the unfinished
 * result and, once that is complete, publishes it for shown() and writeShownMesh(). The mutex
 * guards the published results only, so calls of readChunk must not overlap.
 */
#include "host/Viewer.h"

#include "host/HostError.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/formats/Ply.h"
#include "platform/framework/VelmSharedMemory.h"

#include <utility>

namespace VelmHost {
namespace {

struct Channel {
    const char* notice;
    const char* segment;
    ResultKind kind;
};

// Meshes and hole patches share a segment, so the kind must come from the notice and not from the
// segment.
constexpr Channel kChannels[] = {
    {"meshDataReady", "PostProcess.Mesh", ResultKind::Mesh},
    {"holeFilledDataReady", "PostProcess.Mesh", ResultKind::HolePatch},
    {"frameMarkerDataReady", "PostProcess.FrameMarker", ResultKind::Markers},
    {"pointCloudDataReady", "PostProcess.PointCloud", ResultKind::PointCloud},
};

const Channel* channelOf(const QVariantMap& message)
{
    const QString method = message.value("method").toString();
    for (const Channel& channel : kChannels) {
        if (method == QLatin1String(channel.notice))
            return &channel;
    }
    return nullptr;
}

CommonLib::VelmSharedMemoryReader attach(const Channel& channel)
{
    const CommonLib::VelmSharedMemory* segment = CommonLib::VelmSharedMemoryManager::instance()->createSharedMemory(
        channel.segment, 0, CommonLib::VelmSharedMemory::AttachForReading);
    if (!segment)
        throw HostError(QString("\"%1\" came without the segment %2").arg(channel.notice, channel.segment));
    return segment->reader();
}

} // namespace

bool Viewer::isChunkNotice(const QVariantMap& message)
{
    return channelOf(message) != nullptr;
}

void Viewer::readChunk(const QVariantMap& notice)
{
    const Channel* channel = channelOf(notice);
    if (!channel)
        return;

    // Taken out before anything can throw: after a bad chunk the unfinished result is gone, and
    // the next chunk starts a new one.
    std::optional<ChunkReader> reader = std::exchange(arriving_, std::nullopt);
    // A chunk of another kind also drops what was unfinished. "hasTexture" counts only here, for
    // the first chunk of a result.
    if (!reader || arrivingKind_ != channel->kind)
        reader.emplace(layoutOf(channel->kind, notice.value("hasTexture").toBool()), keepResults_);

    const CommonLib::VelmSharedMemoryReader segment = attach(*channel);
    if (!reader->read(segment.buffer(), segment.bufferSize()) || !reader->agreesWith(notice))
        throw HostError(QString("a chunk does not match its notice \"%1\"").arg(channel->notice));

    if (reader->complete()) {
        const std::lock_guard lock(mutex_);
        // Replaces the last result of this kind; a caller that still holds the old one from
        // shown() keeps it alive through its shared pointer.
        shown_[channel->kind] = std::make_shared<const ChunkReader>(std::move(*reader));
    } else {
        arriving_ = std::move(reader);
        arrivingKind_ = channel->kind;
    }
}

std::shared_ptr<const ChunkReader> Viewer::shown(ResultKind kind) const
{
    const std::lock_guard lock(mutex_);
    const auto found = shown_.find(kind);
    return found == shown_.end() ? nullptr : found->second;
}

QString Viewer::writeShownMesh(const QString& path) const
{
    const std::shared_ptr<const ChunkReader> result = shown(ResultKind::Mesh);
    if (!result)
        return QString("no mesh has been shown to write to %1").arg(path);

    VelmAlgorithm::BaseTriMesh mesh;
    mesh.vCoords = result->values<Eigen::Vector3f>(kVertices);
    mesh.faces = result->values<VelmAlgorithm::BaseTriFace>(kFaces);
    mesh.vNrvs = result->values<Eigen::Vector3f>(kNormals);
    // Normals and colours are optional: an empty list switches the attribute off.
    mesh.vNrvEnabled = !mesh.vNrvs.empty();
    mesh.vColors = result->values<Eigen::Vector3f>(kMeshColours);
    mesh.vColorEnabled = !mesh.vColors.empty();
    // A non-zero return means failure. The text returned becomes the step's failure, and an empty
    // one means success.
    if (VelmAlgorithm::write_ply_mesh(path.toStdString(), mesh) != 0)
        return QString("cannot write %1").arg(path);
    return {};
}

} // namespace VelmHost
