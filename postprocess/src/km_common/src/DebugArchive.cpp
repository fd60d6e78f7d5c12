/*
 * Creates the archive folder, with any missing parents, before gdaStartup() is given its path, and
 * passes one stored setting, false when absent, as both switches.
 */
#include "km_common/src/DebugArchive.h"

#include "Core/Log.h"
#include "Generate/MeshingSteps.h"
#include "platform/framework/StateFolder.h"
#include "platform/framework/VelmConfigSQLite.h"

#include <QDir>

namespace VelmPostProcess {

void setUpDebugArchive(const VelmConfigSQLite& store)
{
    const QString folder = CommonLib::StateFolder::dataLocation() + "/Quorta Tamsel/log/testbug";
    if (!QDir(folder).exists()) {
        VELM_LOG(0) << "tbPath:" << folder << " doesnot exist, need create.";
        QDir().mkpath(folder);
    }
    const bool enable = store.getValue("", false).toBool();
    gdaStartup(folder, enable, enable);
}

} // namespace VelmPostProcess
