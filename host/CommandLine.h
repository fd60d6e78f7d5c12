#pragma once

#include "host/Session.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <vector>

namespace VelmHost {

/// What the user asked of a command.
struct Invocation {
    /// As many as the command has operands.
    QStringList operands;
    /// Holds the values of the command's own options.
    const QCommandLineParser& parser;
    /// From the options that all commands have.
    SessionOptions session;
};

/// One command of velm-host. To add one, add its row to commands() in CommandLine.cpp.
struct Command {
    QString name;
    /// Their names, for the help text.
    QStringList operands;
    QString summary;
    QList<QCommandLineOption> options;
    /// Returns an ExitStatus, having called reportFailure() for each failure, or throws HostError.
    int (*run)(const Invocation&);
};

/// Runs the command that the arguments name (the first is the program's name) and returns the exit status.
int runCommandLine(const QStringList& arguments);

/// Writes one line to standard error, after the program's name.
void reportFailure(const QString& text);

} // namespace VelmHost
