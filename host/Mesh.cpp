#include "host/Mesh.h"

#include "host/OpenSolution.h"
#include "host/ProgressBar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace VelmHost {
namespace {

/// Each at the index that is its "watertight" value.
const QStringList kModes{"open", "semi", "closed"};

/// Each at its position in the "format" of a save. Those without a name hold no mesh.
const QStringList kEndings{"asc", "", "stl", "obj", "ply", "", "3mf", "las"};

std::pair<QString, QVariant> parseParameter(const QString& text)
{
    const int equals = text.indexOf('=');
    // Qt parses only arrays and objects.
    const QJsonArray values = QJsonDocument::fromJson('[' + text.mid(equals + 1).toUtf8() + ']').array();
    if (equals < 1 || values.size() != 1)
        throw HostError(QString("--param %1 is not KEY=JSON").arg(text));
    return {text.left(equals), values.first().toVariant()};
}

QVariantMap meshingRequest(const QCommandLineParser& parser)
{
    const int mode = kModes.indexOf(parser.value("mode"));
    if (mode < 0)
        throw HostError("--mode must be one of " + kModes.join(", "));
    QVariantMap request{{"method", "apply"}, {"watertight", mode}, {"depth", 1}};
    for (const QString& parameter : parser.values("param")) {
        const auto [key, value] = parseParameter(parameter);
        request[key] = value;
    }
    return request;
}

/// Checks what it can beforehand, so that no meshing is wasted on a file that cannot be written.
QVariantMap saveRequest(const QString& path)
{
    if (path.isEmpty())
        throw HostError("-o FILE is needed; see --help");
    const QFileInfo file(path);
    const int position = file.suffix().isEmpty() ? -1 : kEndings.indexOf(file.suffix());
    if (position < 0)
        throw HostError(QString("%1: the ending must be .stl, .obj, .ply, .3mf, .asc or .las").arg(path));
    if (!file.dir().exists())
        throw HostError(QString("%1: there is no such folder").arg(file.path()));

    QString format(kEndings.size(), '0');
    format[position] = '1';
    return {{"method", "save"},
            {"folderPath", file.path() + '/'},
            {"fileName", file.completeBaseName()},
            {"format", format},
            {"zoom", 100}};
}

/// What the closing line is made from.
struct Report {
    QVariantMap mesh;
    QStringList files;

    void see(const Message& message)
    {
        if (message.is("finishMesh"))
            mesh = message.data;
        else if (message.is("saveMeshFinished"))
            files = message.data.value("saveFiles").toStringList();
    }

    void print(double seconds) const
    {
        const auto size = [&](const char* key) { return QString::number(mesh[key].toDouble(), 'f', 1); };
        const QString line =
            QString("%1 vertices, %2 triangles, %3 x %4 x %5 mm, %6 s: %7")
                .arg(mesh["vertexs"].toString(), mesh["triangles"].toString(), size("modelLength"), size("modelWidth"),
                     size("modelHeight"), QString::number(seconds, 'f', 1), files.join(", "));
        std::puts(qUtf8Printable(line));
    }
};

int mesh(const Invocation& invocation)
{
    QElapsedTimer timer;
    timer.start();
    QVariantMap meshing = meshingRequest(invocation.parser);
    QVariantMap save = saveRequest(invocation.parser.value("o"));
    const VelmProjects::Solution solution = VelmProjects::readSolution(invocation.operands.front());

    Report report;
    ProgressBar bar;
    Session session(invocation.session);
    session.listen([&](const Message& message) {
        report.see(message);
        bar.see(message);
    });
    const ControllerNames controllers = openSolution(session, solution);
    meshing["controller"] = controllers.generation;
    save["controller"] = controllers.editing;

    const auto run = [&](const QString& step, const char* topic, const QVariantMap& request, const char* answer) {
        bar.begin(step);
        const StepResult result = session.runStep(topic, request, answer);
        bar.wipe();
        if (!result.ok())
            reportFailure(step + ": " + result.failure);
        return result.ok();
    };
    if (!run("meshing", "MeshGenerate", meshing, "finishMesh") || !run("saving", "MeshPost", save, "saveMeshFinished"))
        return kRequestFailed;
    report.print(static_cast<double>(timer.elapsed()) / 1000);
    return kAllDone;
}

} // namespace

Command meshCommand()
{
    return {"mesh",
            {"SOLUTION"},
            "Mesh the scans of a solution folder and save the result.",
            {{"o", "The file to write: .stl, .obj, .ply, .3mf, .asc or .las.", "FILE"},
             {"mode", "open, semi or closed (the default).", "MODE", "closed"},
             {"param", "A further key of the meshing request; may be repeated.", "KEY=JSON"}},
            mesh};
}

} // namespace VelmHost
