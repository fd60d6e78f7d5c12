/*
 * Turns a map into compact JSON and hands it to stdout with its newline in one fwrite, then
 * flushes.
 */
#include "host/JsonLines.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace VelmHost {

void printJsonLine(const QVariantMap& map)
{
    const QByteArray line = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace VelmHost
