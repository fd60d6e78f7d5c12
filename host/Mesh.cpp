#include "host/Mesh.h"

#include "host/OpenSolution.h"
#include "host/ProgressBar.h"
#include "platform/formats/OutputFile.h"
#include "platform/projects/KnownKeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace VelmHost {
namespace {

/// Each at the index that is its "watertight" value.
const QStringList kModes{"open", "semi", "closed"};

/// What a meshing request may hold beside "controller" and "method", for every kind of scan; docs/meshing.md says what
/// each does. The misspellings are those the plug-in reads.
const QStringList kMeshingKeys{"watertight",
                               "depth",
                               "filter",
                               "smooth",
                               "isNeedRemoveSpike",
                               "removeSmall",
                               "isNeedFillSmallHole",
                               "smallHolePerimeter",
                               "isNeedFillMarkerHole",
                               "isNeedSimplify",
                               "simplify",
                               "isNeedMaxTriangles",
                               "maxTrianglesNum",
                               "hightQualityExtend",
                               "ignoreCheckMemory",
                               "isGlobalRegistertion",
                               "isRecommend",
                               "scanType",
                               "role",
                               "async",
                               "sync",
                               "textureMap",
                               "globalRegistration",
                               "loadPrjFrom",
                               "neighborhoodPerimeter",
                               "intelliresolution",
                               "isKR4",
                               "ignore_memory_check",
                               "vq_mem_fileter_level",
                               "vq_mem_smooth_level",
                               "vq_mem_remove_small_floating_parts",
                               "vq_mem_max_trianlges_ischeck",
                               "vq_mem_max_trianlges_value",
                               "vq_mem_fill_small_hole_ischeck",
                               "vq_mem_fill_small_hole_ischeck_un",
                               "vq_mem_fill_small_hole_value",
                               "vq_mem_marker_hole_filling_ischeck",
                               "vq_mem_marker_hole_filling_ischeck_un",
                               "vq_mem_remove_spike_ischeck",
                               "vq_mem_neighborhood_perimeter"};

std::pair<QString, QVariant> parseParameter(const QString& text)
{
    const int equals = text.indexOf('=');
    // Qt parses only arrays and objects.
    const QJsonArray values = QJsonDocument::fromJson('[' + text.mid(equals + 1).toUtf8() + ']').array();
    if (equals < 1 || values.size() != 1)
        throw HostError(QString("--param %1 is not KEY=JSON").arg(text));
    const QString key = text.left(equals);
    if (!kMeshingKeys.contains(key))
        throw HostError(QString("--param %1: %2 %3").arg(text, key, VelmProjects::unknownKeyReason(key, kMeshingKeys)));
    return {key, values.first().toVariant()};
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

/// Copies the file into `to` and finishes it, to be committed once every file is complete. False when the file cannot
/// be read or copied.
bool copyInto(const QString& path, VelmAlgorithm::OutputFile& to)
{
    QFile from(path);
    constexpr qint64 kChunk = qint64{1} << 20;
    if (!from.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray bytes = from.read(kChunk); !bytes.isEmpty(); bytes = from.read(kChunk))
        to.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return from.error() == QFile::NoError && to.finish();
}

/// The file that `-o` names. The plug-in adds the ending to a save in lower case: a file asked for with another is
/// saved in a folder of its own in the state folder first, and then put in its place, with the files that go with it.
class Output {
public:
    /// Checks what it can beforehand, so that no meshing is wasted on a file that cannot be written, and that the file
    /// lies outside the folder of the scans, which is never written into.
    Output(const QString& path, const QString& solutionFolder) : file_(path)
    {
        if (path.isEmpty())
            throw HostError("-o FILE is needed; see --help");
        const QString ending = file_.suffix().toLower();
        position_ = ending.isEmpty() || ending == kSavedEndings[kMarkersPosition] ? -1 : kSavedEndings.indexOf(ending);
        if (position_ < 0)
            throw HostError(QString("%1: the ending must be .stl, .obj, .ply, .3mf, .asc or .las").arg(path));
        // As loads take it, so that the file can be loaded again.
        if (file_.suffix() != ending && file_.suffix() != ending.toUpper())
            throw HostError(QString("%1: the ending must be in lower or in upper case").arg(path));
        if (!file_.dir().exists())
            throw HostError(QString("%1: there is no such folder").arg(file_.path()));
        if (file_.isDir())
            throw HostError(QString("%1: is a folder").arg(path));
        for (const QString& written : withCompanions(file_.filePath()))
            refuseWithinSolution(solutionFolder, written, path);
    }

    QVariantMap saveRequest(const QString& stateFolder)
    {
        QString folder = file_.path();
        if (file_.suffix() != kSavedEndings[position_]) {
            // Empty, as a kept state folder may hold an earlier save. A save that cannot make it fails.
            saved_ = stateFolder + "/save";
            QDir(saved_).removeRecursively();
            QDir().mkpath(saved_);
            folder = saved_;
        }
        QString format(kSavedEndings.size(), '0');
        format[position_] = '1';
        return {{"method", "save"},
                {"folderPath", folder + '/'},
                {"fileName", file_.completeBaseName()},
                {"format", format},
                {"zoom", 100}};
    }

    /// After the save; the file that could not be written, or an empty string. The files beside the mesh, such as an
    /// OBJ file's material and texture, keep the names that the mesh gives them. Files replace others only once all are
    /// complete, and the mesh comes last, as the plug-in's own do.
    QString putInPlace() const
    {
        if (saved_.isEmpty())
            return {};
        QDir folder(saved_);
        const QString mesh = file_.completeBaseName() + '.' + kSavedEndings[position_];
        QStringList names = folder.entryList(QDir::Files);
        names.removeOne(mesh);
        names.append(mesh);

        std::vector<std::pair<QString, std::unique_ptr<VelmAlgorithm::OutputFile>>> targets;
        QString failed;
        for (const QString& name : names) {
            const QString target = name == mesh ? file_.filePath() : file_.dir().filePath(name);
            auto& [path, to] = targets.emplace_back(
                target, std::make_unique<VelmAlgorithm::OutputFile>(QFile::encodeName(target).toStdString()));
            if (!copyInto(folder.filePath(name), *to) && failed.isEmpty())
                failed = path;
        }
        for (auto& [path, to] : targets) {
            if (failed.isEmpty() && !to->commit())
                failed = path;
        }
        folder.removeRecursively();
        return failed;
    }

    QString path() const { return file_.filePath(); }

private:
    QFileInfo file_;
    int position_ = -1;
    QString saved_; ///< The folder in the state folder; empty where the plug-in saves in place.
};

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
    Output output(invocation.parser.value("o"), invocation.operands.front());
    refuseStateWithinSolution(invocation.operands.front(), invocation.session);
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
    QVariantMap save = output.saveRequest(session.stateFolder());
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
    if (const QString failed = output.putInPlace(); !failed.isEmpty()) {
        reportFailure(failed + ": cannot be written");
        return kRequestFailed;
    }
    report.files = QStringList{output.path()};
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
