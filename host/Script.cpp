/*
 * Turns a script into typed steps, one JSON object a line. readScript reads the whole input first
 * and passes each line that holds a step to parseStep, which picks the kind by its leading key and
 * checks the keys and value types. The first bad line ends the reading with a HostError, so a
 * caller gets all steps or none.
 */
#include "host/Script.h"

#include "host/HostError.h"
#include "platform/projects/KnownKeys.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace VelmHost {
namespace {

QJsonValue member(const QJsonObject& object, const char* key, QJsonValue::Type type, const char* typeName)
{
    // A missing key gives the type Undefined, so it fails the same test as a value of the wrong
    // type.
    QJsonValue value = object.value(key);
    if (value.type() != type)
        throw HostError(QString("\"%1\" must be %2").arg(key, typeName));
    return value;
}

QString text(const QJsonObject& object, const char* key)
{
    return member(object, key, QJsonValue::String, "a string").toString();
}

std::vector<qint32> integers(const QJsonObject& object, const char* key)
{
    std::vector<qint32> values;
    const QJsonArray list = member(object, key, QJsonValue::Array, "a list").toArray();
    for (const QJsonValue& value : list) {
        // toInt() gives 0 for a number that is fractional or out of range, so 1.5 and 3000000000
        // both differ from it and are refused.
        if (!value.isDouble() || value.toDouble() != value.toInt())
            throw HostError(QString("\"%1\" must hold 32-bit integers only").arg(key));
        values.push_back(value.toInt());
    }
    return values;
}

/// Refuses a key of `object` that is none of `known`, so that a misspelt one is not quietly left out.
void onlyKnownKeys(const QJsonObject& object, const QStringList& known)
{
    for (const QString& key : object.keys()) {
        if (!known.contains(key))
            throw HostError(QString("%1 %2").arg(key, VelmProjects::unknownKeyReason(key, known)));
    }
}

Step parseStep(const QByteArray& line)
{
    QJsonParseError error{};
    // Valid JSON that is no object, such as a list, becomes an empty object here and is refused at
    // the end.
    const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
    if (error.error != QJsonParseError::NoError)
        throw HostError(error.errorString());

    // The first leading key found decides the kind. An object with both "topic" and "segment" is
    // refused, since "segment" is not known to a message step.
    if (object.contains("topic")) {
        onlyKnownKeys(object, {"topic", "data", "expect"});
        return MessageStep{text(object, "topic"),
                           member(object, "data", QJsonValue::Object, "an object").toObject().toVariantMap(),
                           object.contains("expect") ? text(object, "expect") : QString()};
    }
    if (object.contains("segment")) {
        onlyKnownKeys(object, {"segment", "int32"});
        return SegmentStep{text(object, "segment"), integers(object, "int32")};
    }
    if (object.contains("writeShown")) {
        onlyKnownKeys(object, {"writeShown"});
        return WriteShownStep{text(object, "writeShown")};
    }
    // A misspelt "topic", "segment" or "writeShown" is named as any other key is.
    onlyKnownKeys(object, {"topic", "data", "expect", "segment", "int32", "writeShown"});
    // Reached when no key is unknown but no leading one is there, as in {} or {"data": {}}.
    throw HostError(R"(a step is an object with "topic", "segment" or "writeShown")");
}

} // namespace

std::vector<Step> readScript(const QString& path)
{
    const bool fromInput = path == "-";
    const QString name = fromInput ? "standard input" : path;
    QFile file(fromInput ? QString() : path);
    const bool opened = fromInput ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    const QByteArray script = opened ? file.readAll() : QByteArray();
    // readAll() reports no failure by itself, so the file's error is checked after reading as well
    // as after opening.
    if (!opened || file.error() != QFile::NoError)
        throw HostError(QString("cannot read %1: %2").arg(name, file.errorString()));

    std::vector<Step> steps;
    int lineNumber = 0;
    for (const QByteArray& raw : script.split('\n')) {
        // Skipped lines count too, so that the number in an error is the line's place in the file.
        ++lineNumber;
        // Trimming also removes the carriage return of a Windows line ending, and lets a '#' be
        // indented.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        try {
            steps.push_back(parseStep(line));
        } catch (const HostError& error) {
            throw HostError(QString("%1, line %2: %3").arg(name, QString::number(lineNumber), error.what()));
        }
    }
    return steps;
}

} // namespace VelmHost
