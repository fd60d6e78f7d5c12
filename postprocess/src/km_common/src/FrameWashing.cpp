/*
 * Reads the scan settings of projects by name through the project manager and starts the washing
 * of frames where those settings ask for it.
 */
#include "km_common/src/FrameWashing.h"

#include "Core/Log.h"
#include "platform/framework/Utils.h"
#include "platform/projects/VelmProjectsManager.h"

namespace VelmPostProcess {

// Keeps the order and the count, so name i belongs to path i.
QStringList projectNamesOf(const QStringList& projectPaths)
{
    QStringList names;
    for (const QString& path : projectPaths)
        names << Utils::getLastFolderName(path);
    return names;
}

bool hasProjectsToAsk(const char* caller, const VelmProjectsManager* manager, const QStringList& names)
{
    if (!manager)
        VELM_LOG(0) << caller << ", projMgr is nullptr";
    else if (names.isEmpty())
        VELM_LOG(0) << caller << ", projectNames is empty";
    return manager && !names.isEmpty();
}

// An empty result means that the key is missing. A value that is present but holds no map comes
// back as an empty map instead.
std::optional<QVariantMap> scanSettingsOf(const char* caller, VelmProjectsManager& manager, const QString& name)
{
    const QVariantMap config = manager.getProjConfig(name, {{"wantXmlData", true}});
    if (config.contains("xmlData"))
        return config["xmlData"].toMap();
    VELM_LOG(0) << caller << ", project config did not contain xmlData: " << name;
    return std::nullopt;
}

void washFramesIfNeed(VelmProjectsManager* manager, const QStringList& names, WashOptions options,
                      const std::function<void()>& washed)
{
    if (!hasProjectsToAsk(__func__, manager, names))
        return;
    for (const QString& name : names) {
        const auto settings = scanSettingsOf(__func__, *manager, name);
        // A missing "washFramesType" reads as 0, so such a project is skipped, and the loop goes
        // on to the next one.
        if (!settings || settings->value("washFramesType").toInt() <= 0)
            continue;
        // The settings may carry their own "NAME", which then takes precedence over the name used
        // for the look-up.
        manager->washFrames(settings->value("NAME", name).toString(),
                            options == WashOptions::None ? QVariantMap() : QVariantMap{{"xmlData", *settings}});
        if (washed)
            washed();
    }
}

} // namespace VelmPostProcess
