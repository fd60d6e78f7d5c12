#pragma once

#include "Optimization/PointCloudPostController.h"

namespace VelmPostProcess {

/// "$$LaserMeshPost": loading, editing and saving, on the laser data object and through the laser render controller.
class LaserMeshPostController : public PointCloudPostController {
public:
    using PointCloudPostController::PointCloudPostController;

    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override;
    QString controllerName() const override;

    /// Both are made if need be.
    PostProcessDat* getDat() override;
    PostProcessController* getRender(QString name) override;
};

} // namespace VelmPostProcess
