/*
 * Connects a laser run to the services of its host: settings, log, progress display and the folder
 * for diagnostic files.
 */
#include "LaserScan/src/inner/LaserSupport.h"

#include "platform/framework/ProgressManager.h"
#include "platform/framework/StateFolder.h"

#include <QDir>

#include <ctime>

namespace VelmPostProcess {

// Uses the same strategy as laserSetting(), so both work on the same set of settings.
void storeLaserSetting(const char* key, const QVariant& value)
{
    getConfigObj()->setConfig(key, value, LaserPostProcessConfigStrategy::getInst());
}

void timedStep(const char* operation, const char* name, const std::function<void()>& step)
{
    const std::clock_t start = std::clock();
    LASER_LOG(operation) << " taketime: start of " << name;
    // If the step throws, the closing line is missing from the log.
    step();
    LASER_LOG(operation) << " taketime: leave of " << name << ": " << std::clock() - start;
}

void setProcessBar(int percent, const char* operation)
{
    LASER_LOG(operation) << "setProcessBar: " << percent;
    ProgressCtrl::ProgressManager::getInstance()->setProgressValue(percent, false);
}

std::string diagnosticFile(const QString& name)
{
    const QDir folder(CommonLib::StateFolder::resolve("./res"));
    // Does nothing if the folder exists already.
    folder.mkpath(".");
    return folder.filePath(name).toStdString();
}

} // namespace VelmPostProcess
