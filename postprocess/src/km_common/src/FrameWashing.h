#pragma once

// The projects' scan settings, and the washing that they may ask for.

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class VelmProjectsManager;

namespace VelmPostProcess {

/// The last folder name of each path: the names by which the project manager knows the projects.
QStringList projectNamesOf(const QStringList& projectPaths);

/// Whether there is a manager and any project to ask it about. If not, logs which is missing under the name `caller`.
bool hasProjectsToAsk(const char* caller, const VelmProjectsManager* manager, const QStringList& names);

/// A project's "xmlData". If it has none, logs that under the name `caller`.
std::optional<QVariantMap> scanSettingsOf(const char* caller, VelmProjectsManager& manager, const QString& name);

/// What washFrames() is given as its options.
enum class WashOptions { None, ScanSettings };

/// Has the manager wash each project whose "washFramesType" is above 0, and calls `washed`, if given, after each.
void washFramesIfNeed(VelmProjectsManager* manager, const QStringList& names, WashOptions options,
                      const std::function<void()>& washed = {});

} // namespace VelmPostProcess
