#pragma once

#include <QString>

/// Where a plug-in's databases and working files go. Plug-ins name them relative to the application's working
/// directory ("./post.p3", "../Resources/res/config.db"). A host that sets a state folder gets them all inside it, with
/// its sub-folder "work" standing in for the working directory. Safe from any thread.
namespace CommonLib::StateFolder {

/// Creates the folder and its "work" sub-folder; false, with nothing changed, when that fails. An empty path goes back
/// to the real working directory.
bool set(const QString& folder);
/// Absolute; empty while none is set.
QString get();

/// The absolute path that a relative working file stands for; an absolute path comes back as it is. A trailing slash
/// is kept. Creates nothing. Not for paths that a user chose.
QString resolve(const QString& path);

/// The user's generic data location, or the sub-folder "data" of the state folder when one is set. Creates nothing.
QString dataLocation();

} // namespace CommonLib::StateFolder
