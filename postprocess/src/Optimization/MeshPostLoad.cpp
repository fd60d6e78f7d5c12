/*
 * Replaces the current model with the content of an STL, OBJ or PLY file, chosen by the ending of
 * its path. The file is first read into a mesh of its own, so a failed read leaves the model, its
 * preview and its settings alone. After a good read the old preview and texture settings are
 * discarded, the new mesh is committed, and finishLoad() measures and repairs it and publishes the
 * statistics. A failure is reported through the last error and not through a "finishMesh" message.
 */
#include "Optimization/MeshPostController.h"

#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Files/Reader.h"
#include "Optimization/MeshStatistics.h"
#include "Optimization/MeshTextureOpt.h"
#include "Optimization/Preview.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Result.h"
#include "platform/formats/Obj.h"
#include "platform/formats/Ply.h"
#include "platform/formats/Stl.h"
#include "platform/framework/Pause.h"

#include <QFileInfo>

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

// Only has to differ from kSuccess. load() looks at the ending again to choose the error code, so
// this number gets no further than the log.
constexpr int unknownEnding = 7;

enum class MeshEnding { Stl, Obj, Ply, Unknown };

/// All in lower or all in upper case.
MeshEnding endingOf(const QString& path)
{
    // "part.stl" and "part.STL" match, "part.Stl" does not.
    const auto hasEnding = [&](const QString& ending) {
        return path.endsWith(ending) || path.endsWith(ending.toUpper());
    };
    if (hasEnding(".stl"))
        return MeshEnding::Stl;
    if (hasEnding(".obj"))
        return MeshEnding::Obj;
    return hasEnding(".ply") ? MeshEnding::Ply : MeshEnding::Unknown;
}

int readStlFile(const QString& path, BaseTriMesh& mesh)
{
    VELM_LOG(0) << "read stl, begin";
    const int result = read_stl_mesh(path.toStdString(), mesh, {}, false);
    VELM_LOG(0) << "read stl, end. ret: " << result;
    return result;
}

int readPlyFile(const QString& path, BaseTriMesh& mesh)
{
    // The first reader has the say when it accepts the file, and a file without faces then counts
    // as empty. read_ply_mesh() is tried only when the first one declines.
    if (Reader::getInst()->readFromPLY(path, &mesh))
        return mesh.faces.empty() ? kEmptyData : kSuccess;
    const int result = read_ply_mesh(path.toStdString(), mesh);
    VELM_LOG(0) << "read ply, end. ret: " << result;
    return result;
}

} // namespace

int MeshPostController::load(QVariantMap& request)
{
    const MeshSlotLock lock;
    setProgress(10);
    const QString path = request.value("filePath").toString();
    VELM_LOG(0) << "load," << path;
    PostProcessDat* dat = getDat();
    if (!dat) {
        VELM_LOG(2) << "invalid mesh";
        setLastError(EC_NoMesh);
        return RequestFailed;
    }

    setProgress(20);
    // A missing file is not refused here; it is merely not logged, and the reader below gives the
    // result.
    if (const QFileInfo file(path); file.exists())
        VELM_LOG(0) << "filePath: " << path << ", fileSize: " << file.size();
    BaseTriMesh mesh;
    const int result = guarded([&] { return readMeshFile(path, mesh); });
    setProgress(80);
    // The reader's result is added to EC_PPOK, so a result of 3 is reported as EC_PPOK + 3. An
    // unknown ending has an error code of its own.
    if (result != kSuccess) {
        VELM_LOG(2) << "read model, " << path << ", ret: " << result;
        // There is no closing message: this is what tells the host that the load failed.
        setLastError(endingOf(path) == MeshEnding::Unknown ? EC_InvalidParameter
                                                           : EC_PPOK + static_cast<unsigned>(result));
        return RequestFailed;
    }

    // Follows the successful read and precedes the commit, so that nothing of the old model is
    // applied to the new one.
    discardModel(*dat);
    dat->commitMesh(std::move(mesh));
    return finishLoad(*dat);
}

// Texture settings left behind would be applied to the new model by the next save.
void MeshPostController::discardModel(PostProcessDat& dat)
{
    Preview(dat).drop();
    MeshTextureOpt::dropSettings(dat);
}

int MeshPostController::readMeshFile(const QString& path, BaseTriMesh& mesh)
{
    switch (endingOf(path)) {
    case MeshEnding::Stl:
        return readStlFile(path, mesh);
    case MeshEnding::Obj:
        return readObjFile(path, mesh);
    case MeshEnding::Ply:
        return readPlyFile(path, mesh);
    case MeshEnding::Unknown:
        break;
    }
    return unknownEnding;
}

// Brackets the reading with two notices. The second is published after a failed read too, so a
// host that waits for the end is not left hanging.
int MeshPostController::readObjFile(const QString& path, BaseTriMesh& mesh)
{
    QVariantMap notice{
        {"method", "readModelBegin"}, {"fileSize", QFileInfo(path).size()}, {"fileType", "obj"}, {"filePath", path}};
    publishSync(notice);

    VELM_LOG(0) << "read obj, begin";
    bool namesTexture = false;
    const int result = read_obj_with_texture(path.toStdString(), mesh, true, &namesTexture);
    VELM_LOG(0) << "read obj, end. ret: " << result;
    // A file whose texture cannot be shown loads plain; one that names no texture at all keeps its vertex colours.
    if (mesh.textureImage.empty()) {
        mesh.disable_texture();
        if (namesTexture)
            mesh.disable_vColor();
    }

    // The map is reused, so the end notice repeats size, type and path of the begin notice.
    notice["method"] = "readModelEnd";
    publishSync(notice);
    return result;
}

// Expects the new mesh in the committed slot. The size is measured before the repair and handed on
// to the statistics, which themselves describe the repaired mesh.
int MeshPostController::finishLoad(PostProcessDat& dat)
{
    dat.setLoadModel(true);
    dat.getModelType() = MeshModel;
    BaseTriMesh* mesh = dat.getMesh(CommittedSlot);
    const VelmAlgorithmProxy* proxy = getAlgorithmProxy();

    VELM_LOG(0) << "calculateBoundBox begin";
    const Eigen::Vector3f size = proxy->sizeOf(mesh);
    VELM_LOG(0) << "calculateBoundBox end";
    proxy->repairLoadedMesh(mesh);
    VELM_LOG(0) << "isWatertight begin";
    QVariantMap result = meshStatistics(*mesh, size);
    VELM_LOG(0) << "isWatertight end";
    VELM_LOG(0) << "estimatePointDis begin";
    // Kept in the data object, because it is a property of the model and not part of the reply.
    dat.getPointDisFroHole() = proxy->estimatePointDis(mesh);
    VELM_LOG(0) << "estimatePointDis end";

    setProgress(99);
    // Runs before the reply is put together, so that the ratio read below is the one it leaves.
    changeTextureRatio();
    result.insert({{"loadMesh", true},
                   {"isPost", false},
                   {"scaleTexture", dat.hasProperty(PropertyName::resolutionRatio)},
                   {"resolutionRatio", dat.getDoubleValue(PropertyName::resolutionRatio)},
                   {"meshId", dat.getId(true)}});
    CommonLib::pauseFor(200);
    finish(result);
    return RequestDone;
}

} // namespace VelmPostProcess
