#pragma once

#include <QString>

namespace CommonLib {
class VelmQObject;
}

namespace VelmHost {

/// The plug-in's object of that name, made and started on the first call. The first call of all loads the plug-in,
/// which is found relative to the program and stays loaded. Throws HostError. One thread at a time.
CommonLib::VelmQObject* pluginObject(const QString& objectName);

/// Sends the plug-in's log, and Qt's, to standard error or nowhere. It never goes to a file.
void showPluginLog(bool shown);

} // namespace VelmHost
