#pragma once

#include <QString>

#include <stdexcept>

namespace VelmHost {

enum ExitStatus { kAllDone = 0, kRequestFailed = 1, kBadInput = 2 };

/// Bad arguments, a bad script or solution, or a plug-in that cannot be set up. The text is one line that names the
/// file or the argument; the command line prints it and ends with kBadInput.
class HostError : public std::runtime_error {
public:
    explicit HostError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

} // namespace VelmHost
