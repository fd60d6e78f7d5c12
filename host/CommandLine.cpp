/*
 * Turns the program's arguments into one run of a command and an exit status. run() parses twice,
 * first to find the command's name and then with that command's options added, and either prints a
 * text or hands operands, parser and session options to the command. Errors travel as exceptions
 * to runCommandLine(), which reports them on standard error and chooses the status. The help is
 * built from the same commands and options that are parsed, so the two stay in step.
 */
#include "host/CommandLine.h"

#include "host/Mesh.h"
#include "host/Play.h"
#include "host/Sample.h"
#include "platform/projects/Solution.h"

#include <algorithm>
#include <cstdio>

namespace VelmHost {
namespace {

constexpr char kProgram[] = "velm-host";

std::vector<Command> commands()
{
    return {meshCommand(), playCommand(), sampleCommand()};
}

QList<QCommandLineOption> commonOptions()
{
    return {
        {"state", "Keep the configuration and working files in FOLDER, not in a temporary folder.", "FOLDER"},
        {"pauses", "Keep the plug-in's fixed pauses."},
        {"v", "Write the plug-in's log to standard error."},
        {"version", "Print the version."},
        {{"h", "help"}, "Print this help."},
    };
}

QString row(const QString& term, const QString& explanation)
{
    constexpr int kTermWidth = 24;
    // A term longer than the width is not cut; it only pushes its explanation to the right.
    return "  " + term.leftJustified(kTermWidth) + ' ' + explanation + '\n';
}

QString optionRows(const QList<QCommandLineOption>& options)
{
    QString text;
    for (const QCommandLineOption& option : options) {
        QStringList names;
        // Gives "-h, --help" for the names "h" and "help".
        for (const QString& name : option.names())
            names << (name.size() == 1 ? "-" : "--") + name;
        text += row((names.join(", ") + ' ' + option.valueName()).trimmed(), option.description());
    }
    return text;
}

QString synopsis(const Command& command)
{
    return (QStringList(command.name) + command.operands).join(' ');
}

/// Of one command, or of the program when there is none.
QString helpText(const Command* command)
{
    QString text;
    if (command) {
        // All three texts go in with one call, so a percent sign and digit inside a summary are
        // not taken for a placeholder.
        text = QString("Usage: %1 %2 [OPTIONS]\n%3\n").arg(kProgram, synopsis(*command), command->summary);
    } else {
        text = QString("Usage: %1 COMMAND [OPTIONS]\nDrives the Velm post-processing plug-in.\n\nCommands:\n")
                   .arg(kProgram);
        for (const Command& each : commands())
            text += row(synopsis(each), each.summary);
    }
    return text + "\nOptions:\n" + (command ? optionRows(command->options) : QString()) + optionRows(commonOptions()) +
           "\nExit status: 0 all done, 1 a request failed, 2 bad arguments, script or solution.\n";
}

int print(const QString& text)
{
    // The result is not checked here; runCommandLine() finds a failed write when it flushes.
    std::fputs(qUtf8Printable(text), stdout);
    return kAllDone;
}

/// The first operand, which only the common options may precede.
QString commandName(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOptions(commonOptions());
    // Everything after the first operand is left alone. Otherwise a command's own options, which
    // this parser does not know, would make the parse fail.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(arguments))
        throw HostError(parser.errorText());
    // Empty when there is no operand, which run() takes as no command given.
    return parser.positionalArguments().value(0);
}

int run(const QStringList& arguments)
{
    const QString name = commandName(arguments);
    const std::vector<Command> known = commands();
    const auto found = std::find_if(known.begin(), known.end(), [&](const Command& each) { return each.name == name; });
    // Points into `known`, which therefore has to live until the command has run.
    const Command* command = found == known.end() ? nullptr : &*found;
    // An unknown name is an error even beside --help. No name at all is let through for now, so
    // that --help and --version work alone.
    if (!command && !name.isEmpty())
        throw HostError(QString("there is no command \"%1\"; see --help").arg(name));

    QCommandLineParser parser;
    parser.addOptions(commonOptions());
    if (command)
        parser.addOptions(command->options);
    if (!parser.parse(arguments))
        throw HostError(parser.errorText());
    // Comes before the operands are counted, so that a command's help can be asked for without
    // giving them.
    if (parser.isSet("help"))
        return print(helpText(command));
    if (parser.isSet("version"))
        return print(QString("%1 %2\n").arg(kProgram, VELM_VERSION));
    if (!command)
        throw HostError("a command is needed; see --help");

    // Drops the command's name, which is the first positional argument here too.
    const QStringList operands = parser.positionalArguments().mid(1);
    if (operands.size() != command->operands.size())
        throw HostError(QString("usage: %1 %2 [OPTIONS]").arg(kProgram, synopsis(*command)));

    SessionOptions session;
    session.stateFolder = parser.value("state");
    session.verbose = parser.isSet("v");
    session.pauses = parser.isSet("pauses");
    return command->run({operands, parser, session});
}

} // namespace

int runCommandLine(const QStringList& arguments)
{
    try {
        const int status = run(arguments);
        // Output is buffered, so a full disk may show only at the flush, while ferror() also
        // catches a write that failed earlier. Either way the command's own status is replaced by
        // kRequestFailed.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout))
            return status;
        reportFailure("cannot write to standard output");
    } catch (const HostError& error) {
        reportFailure(error.what());
        return kBadInput;
    } catch (const VelmProjects::SolutionError& error) {
        reportFailure(error.what());
        return kBadInput;
    } catch (const std::exception& error) {
        // Returns nothing itself: control goes on to the kRequestFailed below, whereas the two
        // handlers above end with kBadInput.
        reportFailure(error.what());
    }
    return kRequestFailed;
}

void reportFailure(const QString& text)
{
    // Line breaks become spaces, so that each failure takes one line.
    std::fprintf(stderr, "%s: %s\n", kProgram, qUtf8Printable(QString(text).replace('\n', ' ')));
}

} // namespace VelmHost
