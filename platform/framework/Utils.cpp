#include "platform/framework/Utils.h"

namespace Utils {

QString getLastFolderName(const QString& path)
{
    return QString(path).replace('\\', '/').section('/', -1, -1, QString::SectionSkipEmpty);
}

} // namespace Utils
