/*
 * Implements the command that plays a script. The whole script is parsed and, with a solution
 * given, checked for writes into that solution before the session is made, so a refusal comes
 * before any message is sent. The solution is then opened, or the editing controllers subscribed,
 * and the steps run in script order. Each step becomes a StepResult, printed as a JSON line among
 * the messages that the listener prints.
 */
#include "host/Play.h"

#include "host/JsonLines.h"
#include "host/OpenSolution.h"
#include "host/Script.h"
#include "host/Viewer.h"
#include "platform/projects/MatrixLists.h"

#include <QFileInfo>

#include <algorithm>

namespace VelmHost {
namespace {

// Visitor with one overload for each alternative of Step; all give a StepResult, so that runSteps
// judges the three kinds alike.
struct StepRunner {
    Session& session;

    StepResult operator()(const MessageStep& step) const { return session.runStep(step.topic, step.data, step.expect); }

    StepResult operator()(const SegmentStep& step) const
    {
        if (!session.writeSegment(step.name, step.values))
            return {QString("cannot write the segment %1").arg(step.name)};
        return {};
    }

    StepResult operator()(const WriteShownStep& step) const { return {session.viewer().writeShownMesh(step.path)}; }
};

ExitStatus runSteps(Session& session, const std::vector<Step>& steps)
{
    // A failed step does not end the run: later steps still go ahead, and one failure is enough to
    // make the final status kRequestFailed.
    ExitStatus status = kAllDone;
    // Counts steps from 0, not script lines, and so matches the numbers that refuseWritesWithin
    // reports.
    int index = 0;
    for (const Step& step : steps) {
        const StepResult result = std::visit(StepRunner{session}, step);
        printJsonLine({{"host", "step"}, {"index", index}, {"ok", result.ok()}});
        if (!result.ok()) {
            reportFailure(QString("step %1: %2").arg(index).arg(result.failure));
            status = kRequestFailed;
        }
        ++index;
    }
    return status;
}

/// The files that a save writes, from its folder and name joined and its "format".
QStringList filesOfSave(const QString& base, const QString& format)
{
    QStringList files;
    // Position n of the format stands for ending n of kSavedEndings: "101" selects endings 0 and
    // 2. Characters beyond the list are ignored.
    for (int position = 0; position < std::min<int>(format.size(), kSavedEndings.size()); ++position) {
        if (format[position] == '1' && !kSavedEndings[position].isEmpty())
            files << withCompanions(base + '.' + kSavedEndings[position]);
    }
    return files;
}

/// Refuses a step that would write into the solution folder: a save, whose file is its folder and name joined, or a
/// mesh as shown.
void refuseWritesWithin(const QString& solutionFolder, const std::vector<Step>& steps)
{
    for (std::size_t index = 0; index < steps.size(); ++index) {
        QString written;
        QStringList files;
        if (const auto* message = std::get_if<MessageStep>(&steps[index]);
            message && message->data.contains("folderPath")) {
            // Joined without a separator: "/a/" and "b" give "/a/b", but "/a" and "b" give "/ab".
            written = message->data.value("folderPath").toString() + message->data.value("fileName").toString();
            files = filesOfSave(written, message->data.value("format").toString());
        } else if (const auto* shown = std::get_if<WriteShownStep>(&steps[index])) {
            written = shown->path;
            files = QStringList{written};
        }
        // Segment steps and messages without "folderPath" end here.
        if (written.isEmpty())
            continue;
        const QString named = QString("step %1: %2").arg(index).arg(written);
        // The folder is checked by itself too, since a format without any '1' leaves the list of
        // files empty.
        refuseWithinSolution(solutionFolder, QFileInfo(written).path(), named);
        for (const QString& file : files)
            refuseWithinSolution(solutionFolder, file, named);
    }
}

void printPoses(const std::vector<VelmAlgorithm::RigidMatrix>& poses)
{
    QVariantList matrices;
    for (const VelmAlgorithm::RigidMatrix& pose : poses)
        matrices << QVariant(VelmProjects::byRow(pose.matrix()));
    printJsonLine({{"host", "poses"}, {"poses", matrices}});
}

int play(const Invocation& invocation)
{
    const std::vector<Step> steps = readScript(invocation.operands.front());
    const QString solutionFolder = invocation.parser.value("solution");
    if (invocation.parser.isSet("solution")) {
        refuseStateWithinSolution(solutionFolder, invocation.session);
        refuseWritesWithin(solutionFolder, steps);
    }

    SessionOptions options = invocation.session;
    // Must be settled before the session is made, because its viewer takes the option at
    // construction.
    options.keepShown = std::any_of(steps.begin(), steps.end(),
                                    [](const Step& step) { return std::holds_alternative<WriteShownStep>(step); });
    Session session(options);
    // Listening starts before the solution is opened, so that messages published while it opens
    // are printed as well.
    session.listen([](const Message& message) { printJsonLine(message.data); });
    if (invocation.parser.isSet("solution"))
        openSolution(session, VelmProjects::readSolution(solutionFolder), printPoses);
    else
        session.subscribeEditing();
    return runSteps(session, steps);
}

} // namespace

Command playCommand()
{
    return {"play",
            {"SCRIPT"},
            "Send a script's messages (- for standard input) and print the answers as JSON lines.",
            {{"solution", "Open this solution folder first.", "SOLUTION"}},
            play};
}

} // namespace VelmHost
