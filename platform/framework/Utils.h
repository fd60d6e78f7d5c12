#pragma once

#include <QString>

namespace Utils {

/// The last component of a folder's path, whichever slashes it uses: "front" for "/scans/front" and "/scans/front/".
/// The file system is not consulted.
QString getLastFolderName(const QString& path);

} // namespace Utils
