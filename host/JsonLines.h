#pragma once

#include <QVariantMap>

namespace VelmHost {

/// Writes a map to standard output as one line of JSON, whole even when several threads do. A value that JSON cannot
/// hold (an in-process record, a number that is not finite) becomes null.
void printJsonLine(const QVariantMap& map);

} // namespace VelmHost
