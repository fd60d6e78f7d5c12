#pragma once

#include "Generate/MeshGenerateController.h"

#include <mutex>

namespace VelmPostProcess {

/// Meshes infrared and speckle projects, as "$$irMeshGenKM". It also serves the SDK's topic.
class IrMeshGenerateController : public MeshGenerateController {
public:
    using MeshGenerateController::MeshGenerateController;

    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override;

    QString controllerName() const override;
    bool isMeshGenController(const QString& name) const { return name == ControllerName::meshGenerate; }
    int getDataType() const override;
    VelmConfigStrategy* getStrategyInst() override;

    /// Follows the current project's point distance and scan type, and the projects' size and markers. Waits up to
    /// 0.2 s for project meshes that are still on their way.
    QVariantMap getDefaultParameters(QVariantMap& request) override;

    /// "simplify" keeps its fraction.
    QVariantMap getLastParameters(QVariantMap& request) override;

    /// Always takes the worker's asynchronous steps.
    int generate(QVariantMap& request) override;
};

/// The same name and worker for the KM scanners, whose dialog stores a choice only once its mesh is confirmed.
class IrKMMeshGenerateController : public IrMeshGenerateController {
public:
    using IrMeshGenerateController::IrMeshGenerateController;

    /// The result of a "save" of another "saveMode" than the two.
    static constexpr int kUnknownSaveMode = 0x31000001;

    /// Has the host's scene fit the view to the mesh.
    int confirm(QVariantMap& request) override;

    /// "saveMode" "applied" keeps the request; "confirmed" stores the "lastChoice" of the one kept, if there is one.
    int save(QVariantMap& request) override;

    QVariantMap getDefaultParameters(QVariantMap& request) override;

private:
    // Both under `keptMutex_`.
    int saveApplied(const QVariantMap& request);
    int saveConfirmed(const QVariantMap& kept);

    std::mutex keptMutex_;
    QVariantMap kept_;
};

} // namespace VelmPostProcess
