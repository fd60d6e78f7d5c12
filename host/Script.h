#pragma once

#include <QVariantMap>

#include <variant>
#include <vector>

namespace VelmHost {

struct MessageStep {
    QString topic;
    QVariantMap data;
    /// A "method" or "cmd" that must be published during the step; empty for none.
    QString expect;
};

struct SegmentStep {
    QString name;
    std::vector<qint32> values;
};

struct WriteShownStep {
    QString path;
};

using Step = std::variant<MessageStep, SegmentStep, WriteShownStep>;

/// Reads a script of one JSON object a line, "-" for standard input; blank lines and those that begin with '#' are
/// skipped. Throws HostError, with the file and the line, unless every line is a step.
std::vector<Step> readScript(const QString& path);

} // namespace VelmHost
