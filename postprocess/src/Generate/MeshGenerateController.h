#pragma once

#include "Core/PostProcessController.h"
#include "platform/data/MeshingParams.h"

#include <optional>

namespace VelmPostProcess {

/// Turns scan data into a mesh: runs the worker of its data type on the data object, shows the result and announces
/// it. This class serves range scans and is the base of the controllers of all other scan kinds, which differ in their
/// name, data type, configuration strategy and defaults. docs/meshing.md has the requests and the replies.
class MeshGenerateController : public PostProcessController {
public:
    using PostProcessController::PostProcessController;

    /// Drops messages for "$$LaserMeshGen" with result 1.
    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override;

    QString controllerName() const override;
    int controllerType() const override;

    /// Runs generate() and publishes "meshResult".
    int apply(QVariantMap& request) override;

    /// Drops the committed mesh or, with "globalRegistration", the registered scans.
    int undo(QVariantMap& request) override;

    /// With "globalRegistration", sends the host the registered transforms.
    int confirm(QVariantMap& request) override;

    /// Stores the request's "lastChoice".
    int save(QVariantMap& request) override;

    /// With "all", empties the data object.
    int clear(QVariantMap& request) override;

    /// Publishes the default options ("paramType" 0) or the last choice (1).
    int getParameters(QVariantMap& request) override;

    /// Publishes the request as a usage report. No method leads here: subclasses call it.
    int infoCollecting(QVariantMap& request) override;

    /// A MeshDataType.
    virtual int getDataType() const;

    /// Where the options and the last choice are kept.
    virtual VelmConfigStrategy* getStrategyInst();

    virtual QVariantMap getDefaultParameters(QVariantMap& request);
    virtual QVariantMap getLastParameters(QVariantMap& request);

    /// One whole job, from "postProcessStarted" to "postProcessFinished"; returns a JobResult and throws nothing. It
    /// holds the MeshSlotLock, so it waits for other jobs and for edits.
    virtual int generate(QVariantMap& request);

    /// Runs after the worker, whose result is in "executeRet". kEndsWithoutMesh ends the job there.
    virtual int generateFinished(QVariantMap& request);
    static constexpr int kEndsWithoutMesh = 2;

    /// Publishes the transforms of the range data if a registration has touched them since the last time.
    virtual void update();

    void publishUpdateRt();

protected:
    /// Publishes {"method": method, "code": code, "success": code == 0}.
    void publishResult(const char* method, int code);

    /// Has the host fit its view to the mesh, and gives it a moment for that.
    void fitView();

private:
    void publishPostProcessStarted();
    void publishPostProcessFinished(int errorCode, qint64 milliseconds);
    int showMesh(PostProcessDat& dat, const QVariantMap& request, std::optional<VelmAlgorithm::MeshingMode> mode);
    /// Hands the committed mesh to the host's viewer. A JobResult.
    int renderMesh(const QVariantMap& request);
    void publishProgressAndPause(int percent, int milliseconds);
};

} // namespace VelmPostProcess
