/*
 * Tells a laser scan by asking the project manager for the current project's uuid, then for its
 * configuration, where "ScanMode" inside "xmlData" must be 4.
 */
#include "Exchange/RenderRequest.h"

#include "VelmPostProcessFactory.h"
#include "platform/projects/VelmProjectsManager.h"

namespace VelmPostProcess {

bool isLaserProjectOpen(CommonLib::VelmQObject* object)
{
    constexpr int kLaserScanMode = 4;

    VelmProjectsManager* manager = getMultiPrjManager(object);
    const QVariantMap current = manager ? manager->getProjUuidList(QString()) : QVariantMap();
    if (current.isEmpty())
        return false;
    const QVariantMap config = manager->getProjConfig(current.value("uuid").toString(), {{"wantXmlData", true}});
    // A missing "xmlData" or "ScanMode" converts to 0, so it counts as no laser scan.
    return config.value("xmlData").toMap().value("ScanMode").toInt() == kLaserScanMode;
}

} // namespace VelmPostProcess
