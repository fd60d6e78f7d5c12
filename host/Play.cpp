#include "host/Play.h"

#include "host/JsonLines.h"
#include "host/OpenSolution.h"
#include "host/Script.h"
#include "host/Viewer.h"
#include "platform/projects/MatrixLists.h"

#include <algorithm>

namespace VelmHost {
namespace {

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
    ExitStatus status = kAllDone;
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

    SessionOptions options = invocation.session;
    options.keepShown = std::any_of(steps.begin(), steps.end(),
                                    [](const Step& step) { return std::holds_alternative<WriteShownStep>(step); });
    Session session(options);
    session.listen([](const Message& message) { printJsonLine(message.data); });
    if (invocation.parser.isSet("solution"))
        openSolution(session, VelmProjects::readSolution(invocation.parser.value("solution")), printPoses);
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
