#pragma once

#include "Generate/MeshGenerateController.h"
#include "LaserScan/src/inner/LaserDelivery.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace VelmPostProcess {

/// "$$LaserMeshGen": asks the host for its laser projects, waits for them, and has them merged into one mesh in the
/// laser data object. docs/meshing.md has the requests and the replies.
class LaserMeshGenerateController : public MeshGenerateController {
public:
    using MeshGenerateController::MeshGenerateController;

    /// How long apply() waits for the host's projects.
    std::chrono::milliseconds deliveryTimeLimit = std::chrono::seconds(60);

    /// Takes the SDK's messages, every "undo" and the commands of commonExecute(), whoever they are addressed to.
    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override;

    QString controllerName() const override;
    int getDataType() const override;

    /// Both are made if need be.
    PostProcessDat* getDat() override;
    PostProcessController* getRender(QString name) override;

    /// Publishes "meshing", muted or not.
    void setProgress(int percent) override;

    /// Ends with "meshResult", unless another is running: then it returns 1 and publishes nothing. The committed mesh
    /// stays as it is when the projects do not come, or not all of them.
    int apply(QVariantMap& request) override;
    int undo(QVariantMap& request) override;
    int confirm(QVariantMap& request) override;

    /// Carries out "sendPrjsMeshDataToVQ" or "releaseMeshData" and returns 1; 0 for any other "cmd".
    int commonExecute(QVariantMap& data) override;
    int infoCollecting(QVariantMap& request) override;

    /// Runs the job on the delivery that apply() has taken.
    int generate(QVariantMap& request) override;

    /// Laser projects have no range data to report.
    void update() override {}

    /// Reads a delivery, for an apply() that waits for one, and returns its LaserDelivery::Result.
    int receiveProjectsData(const QVariantMap& message);

    /// "cfgType" "setProgress" publishes "value" as progress; others do nothing.
    void setCommonConfig(const QVariantMap& config);

    // Requests to the host's scene.
    void changeShowHideStatus(const QStringList& names, bool visible);
    void hideAllMarkers();
    void deleteMeshScene();

private:
    std::optional<LaserDelivery> requestProjects();
    int meshProjects(QVariantMap& request);

    std::atomic<bool> running_{false};
    LaserDelivery current_; ///< Belongs to the apply() that has set `running_`.

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<LaserDelivery> latest_; ///< Under the mutex, until an apply() takes it.
    std::size_t storedProjects_ = 0;      ///< Under the mutex: the projects of the last delivery, for the log.
};

} // namespace VelmPostProcess
