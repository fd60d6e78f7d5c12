/*
 * Hands one result of a data object to the host: the request's "renderType" selects a Cluster
 * method, which writes through the stream that this controller creates and owns. The local variant
 * holds the slot lock meanwhile and drops its stream and the permits on leaving. The remote
 * variant writes nothing itself; it publishes a payload that carries the cluster and the data
 * object. The laser variant changes only which data object is used.
 */
#include "Exchange/RenderController.h"

#include "Core/PostProcessDat.h"
#include "Exchange/Cluster.h"
#include "Exchange/ClusterLocker.h"
#include "Exchange/PrivateDataSerialize.h"
#include "Exchange/RenderRequest.h"
#include "Exchange/Streams.h"
#include "VelmPostProcessFactory.h"

#include <QScopeGuard>

namespace VelmPostProcess {
namespace {

PostProcessDat* laserDat()
{
    return getPostProcessObject<PostProcessDat>(ObjectName::laserDat);
}

using AddOperation = int (Cluster::*)(PostProcessDat*, StreamWritable*);

/// Null for a value that names nothing.
AddOperation operationFor(RenderType type)
{
    switch (type) {
    case RenderType::Mesh:
        return &Cluster::addMesh;
    case RenderType::HolePatches:
        return &Cluster::addFillingHoles;
    case RenderType::FrameMarkers:
        return &Cluster::addFrameMarker;
    case RenderType::PointCloud:
        return &Cluster::addPointCloud;
    }
    return nullptr;
}

} // namespace

RenderController::RenderController(QObject* parent) : PostProcessController(parent) {}

RenderController::~RenderController() = default;

int RenderController::render(QVariantMap& request)
{
    Cluster cluster(request);
    if (cluster.isSDKRole())
        return 0;
    PostProcessDat* dat = datToShow();
    // The cast takes any integer, so a missing "renderType" (0) or an unknown one such as 5 passes
    // the switch without a match and ends the request before the lock is taken.
    const AddOperation add = operationFor(RenderType(request.value("renderType").toInt()));
    if (!dat || !add)
        return 0;

    const MeshSlotLock lock;
    const MeshSlotLock::Rendering rendering;
    // A permit too many would let a chunk overwrite one that the host has not read. So none is left behind by a render
    // that could not begin.
    ClusterLocker::getInstance()->discardPermits();
    // Declared after the lock, so it runs before the lock is released, also when an exception
    // leaves the method: the next render finds neither this one's stream nor its permits.
    const auto tidy = qScopeGuard([this] {
        destroyStream();
        ClusterLocker::getInstance()->discardPermits();
    });
    (cluster.*add)(dat, createStream());
    return 0;
}

StreamWritable* RenderController::createStream()
{
    PostProcessDat* dat = getDat();
    if (!dat)
        return nullptr;
    dat->notifyWriteReady();
    if (!stream_)
        stream_ = std::make_unique<ClusterStream>();
    return stream_.get();
}

void RenderController::destroyStream()
{
    stream_.reset();
}

PostProcessDat* RenderController::datToShow()
{
    PostProcessDat* own = getDat();
    return isLaserProjectOpen(own) ? laserDat() : own;
}

int RemoteRenderController::render(QVariantMap& request)
{
    PostProcessDat* dat = getDat();
    PostProcessController* post = getMeshPostController();
    if (!dat || !post)
        return 0;

    // The cluster moves into a shared payload, which lives on after this call for as long as a
    // receiver holds it.
    const auto payload = std::make_shared<PrivateDataSerialize>(std::make_unique<Cluster>(request));
    payload->setDat(dat);
    const QVariantMap notice{{"method", "meshDataReady"}, {"vertexIndex", 0}, {"normalIndex", 0}, {"faceIndex", 0},
                             {"hasTexture", false},       {"finish", false}};
    const MeshSlotLock::Rendering rendering;
    post->publish({}, {}, {}, notice, false, payload);
    return 0;
}

StreamWritable* RemoteRenderController::createStream()
{
    if (!stream_)
        stream_ = std::make_unique<BufferStream>();
    return stream_.get();
}

PostProcessDat* LaserRenderController::getDat()
{
    return laserDat();
}

} // namespace VelmPostProcess
