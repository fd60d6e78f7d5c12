/*
 * Binds the point cloud post-processing base to the laser data and render objects, answering
 * topics that have a laser subscriber itself and leaving the others to the base.
 */
#include "LaserScan/include/LaserMeshPostController.h"

#include "Core/PostProcessDat.h"
#include "Exchange/SdkSubscriber.h"
#include "VelmPostProcessFactory.h"

namespace VelmPostProcess {

int LaserMeshPostController::onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                                             std::shared_ptr<AbstractSerializableObject> payload)
{
    if (const auto subscriber = createSubscriber(topic, this, ScanLightType::Laser))
        return subscriber->subscribe(data);
    return PointCloudPostController::onSubscribeData(topic, source, target, data, payload);
}

QString LaserMeshPostController::controllerName() const
{
    return ControllerName::laserMeshPost;
}

// The object is looked up under the same name as in LaserMeshGenerateController, so both
// controllers work on the same meshes.
PostProcessDat* LaserMeshPostController::getDat()
{
    return getOrCreatePostProcessObject<PostProcessDat>(ObjectName::laserDat);
}

PostProcessController* LaserMeshPostController::getRender(QString /*name*/)
{
    return getOrCreatePostProcessObject<PostProcessController>(ObjectName::laserRender);
}

} // namespace VelmPostProcess
