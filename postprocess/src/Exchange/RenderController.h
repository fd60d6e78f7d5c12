#pragma once

#include "Core/PostProcessController.h"

#include <memory>

namespace VelmPostProcess {

class StreamWritable;

/// Answers "$$meshRender": hands what "renderType" names to the host's viewer through shared memory.
class RenderController : public PostProcessController {
    Q_OBJECT

public:
    explicit RenderController(QObject* parent = nullptr);
    ~RenderController() override;

    QString controllerName() const override { return ControllerName::render; }
    int controllerType() const override { return RenderKind; }

    /// Returns 0 once the host has acknowledged the last chunk, or at once when there is nothing to show. Renders
    /// share the segments and the permits; the MeshSlotLock makes them run one at a time.
    int render(QVariantMap& request) override;

    /// The controller's stream, made if need be. Grants the permit for the first chunk.
    virtual StreamWritable* createStream();
    void destroyStream();

protected:
    std::unique_ptr<StreamWritable> stream_;

private:
    PostProcessDat* datToShow();
};

/// For a host that renders elsewhere: publishes one "meshDataReady" whose payload yields the committed mesh.
class RemoteRenderController : public RenderController {
    Q_OBJECT

public:
    using RenderController::RenderController;

    int render(QVariantMap& request) override;
    /// An in-process stream, and no permit.
    StreamWritable* createStream() override;
};

/// Shows what "LaserMeshDataObj" holds; nothing while that is not registered.
class LaserRenderController : public RenderController {
    Q_OBJECT

public:
    using RenderController::RenderController;

    PostProcessDat* getDat() override;
};

} // namespace VelmPostProcess
