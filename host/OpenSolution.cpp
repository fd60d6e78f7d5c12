/*
 * Opens a solution in a session and keeps paths that are to be written out of the solution's
 * folder. openSolution() adds the project manager, has subscribeObjects() choose the controllers
 * by kind of scan, installs a listener and then runs the announcements. The listener shares
 * ownership of the models and the manager, so both outlive the call and serve later messages. The
 * path checks need no session, so a command can refuse a bad path before it opens anything.
 */
#include "host/OpenSolution.h"

#include "platform/formats/Obj.h"
#include "platform/projects/GenerateDataProcess.h"
#include "platform/projects/SolutionModels.h"
#include "platform/projects/VelmProjectsManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace VelmHost {
namespace {

using VelmProjects::ScanKind;
using VelmProjects::SolutionModels;

constexpr char kRangeController[] = "PostProcessMeshGenerateController";

// Laser scans return early with a pair of names of their own; the other kinds differ in the
// generation name but share "$$meshPost" for editing.
ControllerNames subscribeObjects(Session& session, const VelmProjects::Solution& solution)
{
    // The workers of every kind report their progress through this one, whether or not it gets requests.
    session.create(kRangeController);

    if (solution.kind == ScanKind::Laser) {
        session.useDataObject("LaserMeshDataObj");
        for (const char* name : {"LaserPostProcessMeshGenerateController", "LaserPostProcessMeshOptController",
                                 "PostProcessLaserRenderController"})
            session.subscribe(name);
        return {"$$LaserMeshGen", "$$LaserMeshPost"};
    }

    session.subscribeEditing();
    const auto generateWith = [&](const char* object, const char* controller) {
        session.subscribe(object);
        return ControllerNames{controller, "$$meshPost"};
    };
    if (solution.kind == ScanKind::Cloud)
        return generateWith("GenenalMeshGenerateController", "$$genenalGen");
    if (solution.kind == ScanKind::Infrared) {
        session.addHostObject("GenerateDataProcess", std::make_shared<GenerateDataProcess>());
        return generateWith("PostProcessIrMeshGenerateController", "$$irMeshGenKM");
    }
    return generateWith(solution.textured() ? "PostProcessTextureMeshGenerateController" : kRangeController,
                        "$$meshGen");
}

/// Absolute, with every link resolved, where the folders at its end may not exist yet.
QString resolved(const QString& path)
{
    // Climbs to the deepest part that exists, since canonicalFilePath() is empty for a missing
    // path, and then puts the missing names back. Where /a/link leads to /b, /a/link/new/x.stl
    // becomes /b/new/x.stl.
    QString existing = QFileInfo(path).absoluteFilePath();
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        // The root is its own parent, so the climb has to stop there.
        if (info.path() == existing)
            break;
        missing.prepend(info.fileName());
        existing = info.path();
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + '/' + missing.join('/'));
}

} // namespace

void refuseWithinSolution(const QString& solutionFolder, const QString& path, const QString& named)
{
    const QString outer = QFileInfo(solutionFolder).canonicalFilePath();
    const QString inner = resolved(path);
    // The added slash keeps /scans/ab from counting as inside /scans/a; a root folder already ends
    // in one.
    if (!outer.isEmpty() && (inner == outer || inner.startsWith(outer.endsWith('/') ? outer : outer + '/')))
        throw HostError(QString("%1: lies in the solution folder, which is never written into").arg(named));
}

// The order matters: a save request sets the character at the ending's index to 1, so "stl" at
// index 2 gives "00100000".
const QStringList kSavedEndings{"asc", "", "stl", "obj", "ply", "p3", "3mf", "las"};

QStringList withCompanions(const QString& file)
{
    QStringList files{file};
    if (QFileInfo(file).suffix().toLower() == "obj") {
        for (const std::string& companion : VelmAlgorithm::obj_companion_paths(QFile::encodeName(file).toStdString()))
            files << QFile::decodeName(companion.c_str());
    }
    return files;
}

void refuseStateWithinSolution(const QString& solutionFolder, const SessionOptions& options)
{
    if (!options.stateFolder.isEmpty())
        refuseWithinSolution(solutionFolder, options.stateFolder, "--state " + options.stateFolder);
}

ControllerNames openSolution(Session& session, const VelmProjects::Solution& solution, PosesListener posesMoved)
{
    const auto models = std::make_shared<SolutionModels>(solution, session.stateFolder() + "/scans");
    const auto manager = std::make_shared<VelmProjectsManager>(solution);
    session.addHostObject("VelmProjectsManager", manager);
    ControllerNames names = subscribeObjects(session, solution);

    // Installed before the announcements run, so that messages they give rise to are handled too.
    session.listen([&session, models, manager, posesMoved = std::move(posesMoved)](const Message& message) {
        const QVariant command = message.data.value("cmd");
        if (command == "getMeshData" && message.data.value("target") == SolutionModels::kTopic) {
            session.post(SolutionModels::kTopic, models->laserDelivery(manager->solution()));
        } else if (command == "updateRT") {
            // Stored before the poses are read, so that the caller's listener gets them with this
            // move included.
            models->storeRangeTransforms(message.data.value("rangeDataMap").toMap());
            if (posesMoved)
                posesMoved(models->rangePoses());
        }
    });

    // The announcements run in order, and the first that fails ends the opening with its reason.
    for (const QVariantMap& announcement : models->announcements())
        if (const StepResult result = session.runStep(SolutionModels::kTopic, announcement); !result.ok())
            throw HostError(QString("%1: the plug-in does not take it: %2").arg(solution.folder, result.failure));
    return names;
}

} // namespace VelmHost
