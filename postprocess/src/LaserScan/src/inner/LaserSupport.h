#pragma once

// The log, the settings and the progress of a laser run.

#include "Core/ConfigStrategies.h"
#include "Core/Log.h"
#include "VelmPostProcessFactory.h"
#include "platform/framework/VelmQObject.h"

#include <functional>
#include <string>

/// A line of level 0 under the name of an operation.
#define LASER_LOG(operation) VELM_LOG(0) << (operation) << " vq: "

namespace VelmPostProcess {

/// A setting of LaserPostProcessConfigStrategy; `value` when it has none. T is bool, int, float or double.
template <class T>
T laserSetting(const char* key, T value)
{
    getConfigObj()->getConfig(key, value, LaserPostProcessConfigStrategy::getInst());
    return value;
}

void storeLaserSetting(const char* key, const QVariant& value);

/// Runs `step` between two log lines, of which the second has the processor time that it took, in clock ticks.
void timedStep(const char* operation, const char* name, const std::function<void()>& step);

/// Shows `percent` through the host's progress manager. The log has it under the name `operation`; the worker's lines
/// have always had this odd one.
void setProcessBar(int percent, const char* operation = "operator()");

/// Where the diagnostic file of this name goes: into "./res", which is made if need be.
std::string diagnosticFile(const QString& name);

} // namespace VelmPostProcess
