/*
 * Checks the kind and the folder, then has the sample solution written and reports the number of
 * scans.
 */
#include "host/Sample.h"

#include "platform/projects/SampleSolution.h"

#include <QDir>

#include <cstdio>

namespace VelmHost {
namespace {

int sample(const Invocation& invocation)
{
    const auto kind = VelmProjects::scanKindNamed(invocation.operands[0]);
    if (!kind)
        throw HostError("KIND must be one of " + VelmProjects::scanKindNames().join(", "));
    const QString& folder = invocation.operands[1];
    // Only a folder with a solution.json is refused; one with other files is accepted.
    if (QDir(folder).exists("solution.json"))
        throw HostError(QString("%1 holds a solution already").arg(folder));

    // Only the kind comes from the command line; the other options, views among them, keep their
    // defaults.
    VelmProjects::SampleOptions options;
    options.kind = *kind;
    VelmProjects::writeSampleSolution(folder, options);
    std::printf("%d scans with photographs: %s\n", options.views, qUtf8Printable(folder));
    return kAllDone;
}

} // namespace

Command sampleCommand()
{
    return {"sample",
            {"KIND", "FOLDER"},
            "Write synthetic scans of a painted jug; KIND is range, cloud, infrared or laser.",
            {},
            sample};
}

} // namespace VelmHost
