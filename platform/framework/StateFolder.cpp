#include "platform/framework/StateFolder.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace CommonLib::StateFolder {
namespace {

std::mutex folderMutex;

QString& storedFolder()
{
    static auto* const folder = new QString;
    return *folder;
}

QString workFolderOf(const QString& folder)
{
    return folder + "/work";
}

} // namespace

bool set(const QString& folder)
{
    const QString absolute = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    if (!absolute.isEmpty() && !QDir().mkpath(workFolderOf(absolute)))
        return false;
    const std::lock_guard lock(folderMutex);
    storedFolder() = absolute;
    return true;
}

QString get()
{
    const std::lock_guard lock(folderMutex);
    return storedFolder();
}

QString resolve(const QString& path)
{
    if (QDir::isAbsolutePath(path))
        return path;
    const QString folder = get();
    const QString base = folder.isEmpty() ? QDir::currentPath() : workFolderOf(folder);
    const QString resolved = QDir::cleanPath(base + '/' + path);
    return path.endsWith('/') && !resolved.endsWith('/') ? resolved + '/' : resolved;
}

QString dataLocation()
{
    const QString folder = get();
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : folder + "/data";
}

} // namespace CommonLib::StateFolder
