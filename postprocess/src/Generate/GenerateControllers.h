#pragma once

// The generation controllers for textured range scans and for project meshes.

#include "Generate/MeshGenerateController.h"

#include <atomic>

namespace VelmPostProcess {

/// Range scans with photographs.
class TextureMeshGenerateController : public MeshGenerateController {
public:
    using MeshGenerateController::MeshGenerateController;

    int getDataType() const override;
};

/// The meshes of hand-held scan projects. Hosts know the class and its name, "$$genenalGen", by this spelling.
class GenenalMeshGenerateController : public MeshGenerateController {
public:
    using MeshGenerateController::MeshGenerateController;

    QString controllerName() const override;
    int getDataType() const override;
    VelmConfigStrategy* getStrategyInst() override;
    QVariantMap getDefaultParameters(QVariantMap& request) override;
};

/// For scanners that work both ways: it meshes textured range scans as "$$meshGen" and project meshes as
/// "$$genenalGen", and takes on whichever of the two names a message carries. A thread that is handling a message
/// keeps seeing that message's name, so a later message never changes a running job.
class MeshQ7GenerateController : public GenenalMeshGenerateController {
public:
    using GenenalMeshGenerateController::GenenalMeshGenerateController;

    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override;
    int request(QVariantMap& data) override;

    QString controllerName() const override;
    int getDataType() const override;
    QVariantMap getDefaultParameters(QVariantMap& request) override;

    /// Any name but the two, compared exactly, is ignored.
    void setControllerName(QString name);
    bool isMeshGenController() const;

private:
    std::atomic<bool> meshGenMode_{false};
};

/// The same with the JB scanners' worker for project meshes.
class JBMeshQ7GenerateController : public MeshQ7GenerateController {
public:
    using MeshQ7GenerateController::MeshQ7GenerateController;

    int getDataType() const override;
};

} // namespace VelmPostProcess
