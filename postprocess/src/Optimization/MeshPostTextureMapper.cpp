/*
 * Takes the committed mesh out to an external texture mapper and passes the mapper's answers back
 * to the host. launch runs up to twice for one wish: the first request makes it ask whether the
 * mapper is installed, and launchResult calls it again once the answer is yes. Only then does
 * exportForTextureMapper write an OBJ file and publish the command that starts the mapper.
 */
#include "Optimization/MeshPostController.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Optimization/MatrixLayout.h"
#include "Optimization/Preview.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Result.h"
#include "platform/formats/Obj.h"
#include "platform/framework/StateFolder.h"

#include <QDir>
#include <QUuid>

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

/// The "launchRet" for a model that could not be written; all other values are the host's own.
constexpr int exportFailed = 7;

/// "./temp", or the working directory itself when that cannot be had.
QDir exportFolder()
{
    QDir folder(CommonLib::StateFolder::resolve("."));
    // mkdir also returns false for a folder that is already there, so this result is only logged
    // and the cd below decides which folder is used.
    if (!folder.mkdir("./temp"))
        VELM_LOG(0) << "mkdir failure";
    if (!folder.cd("./temp"))
        VELM_LOG(0) << "cd failure";
    return folder;
}

QString modelFileName(QString solutionPath)
{
    // "C:\work\head.sln" gives "head.obj" and "a/b.c.sln" gives "b.c.obj". A path without a
    // separator, the empty one included, gets a random name instead.
    const QStringList parts = solutionPath.replace('\\', '/').split('/');
    if (parts.size() < 2)
        return QUuid::createUuid().toString() + ".obj";
    const int dot = parts.last().lastIndexOf('.');
    // A dot in first place does not count as the start of an extension: ".sln" becomes ".sln.obj".
    return (dot > 0 ? parts.last().left(dot) : parts.last()) + ".obj";
}

QString matrixText(const RigidMatrix& motion)
{
    // Six significant digits each, so 0.1234567 is sent as "0.123457".
    QStringList numbers;
    for (const double number : columnByColumn(motion))
        numbers << QString::number(number, 'g', 6);
    return numbers.join(';');
}

QVariantMap launchReport(const QVariantMap& request, const QVariant& outcome)
{
    return {{"method", "launchResult"}, {"appName", request.value("appName")}, {"launchRet", outcome}};
}

} // namespace

int MeshPostController::launch(QVariantMap& request)
{
    if (request.contains("needInstall")) {
        publishSync({{"cmd", "installTexMapper"}});
        return RequestDone;
    }
    // Only the presence of "isInstall" counts here; launchResult has checked its value before it
    // calls.
    if (!request.contains("isInstall")) {
        QVariantMap question = request;
        question["cmd"] = "isInstallTexMapper";
        publishSync(question);
        return RequestDone;
    }
    PostProcessDat* dat = getDat();
    return dat ? exportForTextureMapper(*dat, request) : RequestFailed;
}

int MeshPostController::exportForTextureMapper(PostProcessDat& dat, const QVariantMap& request)
{
    const MeshSlotLock lock;
    VELM_LOG(0) << "launch, clone mesh begin.";
    const QString projectPath = dat.getSlnFullPath();
    // A preview's alignment has not reached the committed mesh, so the final align matrix could
    // hold a motion that this mesh never made.
    const RigidMatrix alignment = Preview(dat).confirmedAlignment();
    BaseTriMesh mesh = *dat.getMesh(CommittedSlot);
    VELM_LOG(0) << "launch, clone mesh end.";
    if (mesh.faces.empty()) {
        VELM_LOG(0) << "invalid launch parameters, " << reinterpret_cast<qintptr>(&mesh);
        return RequestFailed;
    }

    // The mapper's photographs fit the model where it was scanned.
    const QString modelPath = exportFolder().absoluteFilePath(modelFileName(projectPath));
    mesh.rigid_transformation(alignment.inverse());
    VELM_LOG(0) << "write tex file begin, " << modelPath;
    if (const int result = write_obj_with_texture(modelPath.toStdString(), mesh, false, false); result != kSuccess) {
        VELM_LOG(0) << "write tex file, errno: " << result;
        publishSync(launchReport(request, exportFailed));
        return RequestFailed;
    }

    VELM_LOG(0) << "write tex file succeed, file: " << modelPath;
    // The file holds the model with the alignment undone, so "rt" is the motion that leads from
    // the file back to the committed mesh.
    const QString rt = matrixText(alignment);
    VELM_LOG(0) << projectPath << modelPath << rt;
    publishSync({{"cmd", "launchTexMapper"}, {"projectPath", projectPath}, {"modelPath", modelPath}, {"rt", rt}});
    return RequestDone;
}

int MeshPostController::launchResult(QVariantMap& request)
{
    if (request.value("isInstall").toBool())
        launch(request);
    else
        publishSync(launchReport(request, request.value("launchRet")));
    return RequestDone;
}

} // namespace VelmPostProcess
