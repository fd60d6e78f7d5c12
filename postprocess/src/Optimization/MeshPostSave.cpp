/*
 * Writes the committed mesh and its markers to one file for each wanted format. The work is done
 * on a copy in the scratch slot, which is scaled, given the stored texture settings and cleared at
 * the end, so the model itself stays unchanged. A file that fails does not stop the others: the
 * job goes on, lists the files that were written and returns a failure at the end. Progress goes
 * out as "saveMeshState" messages, and "saveMeshFinished" closes the job whether it succeeded or
 * not.
 */
#include "Optimization/MeshPostController.h"

#include "Core/ErrorCode.h"
#include "Core/FrameMarker.h"
#include "Core/Guard.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Exchange/TextureResolution.h"
#include "Files/Writer.h"
#include "Optimization/GeometryEdits.h"
#include "Optimization/MeshTextureOpt.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/RangeData.h"
#include "platform/data/Result.h"
#include "platform/formats/Las.h"
#include "platform/formats/Obj.h"
#include "platform/formats/OutputFile.h"
#include "platform/formats/Stl.h"
#include "platform/formats/ThreeMf.h"
#include "platform/framework/Pause.h"

#include <bitset>
#include <cerrno>
#include <system_error>
#include <utility>

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

/// The positions in a request's "format".
enum Format { Asc = 0, Stl = 2, Obj = 3, Ply = 4, P3 = 5, ThreeMf = 6, Las = 7, FormatCount = 8 };

// `position` is both the place in the request's "format" and the bit in the set of wanted formats.
// `progress` is the percentage shown once the file has been dealt with.
struct MeshFormat {
    Format position;
    const char* name;
    const char* logLabel;
    int progress;
    int (*write)(const QString& path, const BaseTriMesh& mesh);
};

/// In the order of writing, between ".asc" and ".p3".
constexpr MeshFormat meshFormats[] = {
    {Stl, "stl", "write stl", 40,
     [](const QString& path, const BaseTriMesh& mesh) { return write_stl_mesh(path.toStdString(), mesh); }},
    {Obj, "obj", "write obj,", 50,
     [](const QString& path, const BaseTriMesh& mesh) {
         return write_obj_with_texture(path.toStdString(), mesh, true, false);
     }},
    {Ply, "ply", "write ply,", 60,
     [](const QString& path, const BaseTriMesh& mesh) { return Writer::getInst()->writeMeshAsPLY(path, &mesh); }},
    {Las, "las", "write las,", 70,
     [](const QString& path, const BaseTriMesh& mesh) { return write_las_mesh(path.toStdString(), mesh); }},
    {ThreeMf, "3mf", "write 3mf,", 80,
     [](const QString& path, const BaseTriMesh& mesh) {
         return write_3mf_mesh(path.toStdString(), mesh, false, true);
     }},
};

// Each '1' selects the format at its position: "0011" asks for STL and OBJ. Positions beyond the
// end of the text stay off and surplus characters are ignored.
std::bitset<FormatCount> wantedFormats(const QVariantMap& request, bool textured)
{
    std::bitset<FormatCount> wanted;
    const QString flags = request.value("format").toString();
    for (int position = 0; position < std::min<int>(flags.size(), FormatCount); ++position)
        wanted[position] = flags[position] == '1';

    // A third party gets the one of the two that suits the mesh.
    if (request.value("from").toString() == "thirdparty" && request.value("policy").toInt() == 0)
        wanted.reset(textured ? Stl : Obj);
    return wanted;
}

// The position takes the whole motion, the normal only its rotation, because a shift must not
// change a direction.
MarkerPtCloud moved(MarkerPtCloud marker, const RigidMatrix& motion)
{
    marker.position = motion.apply(marker.position);
    marker.normal = motion.rotate(marker.normal);
    return marker;
}

/// From the first source that has any. None when there is no source, and so no file.
std::optional<int> writeMarkers(PostProcessDat& dat, const QString& path)
{
    if (!dat.getFrameMarker()->points.empty())
        return Writer::getInst()->writeP3(path, dat.getFrameMarker());
    if (!dat.getAllTempRangeData().empty())
        return MeshPostController::saveRangeDataP3(dat, path);
    if (dat.getAllMarkers().empty())
        return std::nullopt;

    // These markers are moved by the model's matrix, so that they follow the motions collected by
    // updateModelRt().
    std::vector<MarkerPtCloud> markers;
    for (const std::vector<MarkerPtCloud>& project : dat.getAllMarkers()) {
        for (const MarkerPtCloud& marker : project)
            markers.push_back(moved(marker, dat.getModelRigidMatrix()));
    }
    return Writer::getInst()->writeP3(path, markers);
}

/// One "save", on a copy of the committed mesh in the scratch slot.
class SaveJob {
public:
    // Keeps references only, so the job must not outlive the request. notice() reads `request_`
    // while `state_` is being initialized; `request_` therefore has to stay declared before it.
    SaveJob(MeshPostController& controller, PostProcessDat& dat, const QVariantMap& request)
        : controller_(controller), dat_(dat), request_(request), state_(notice("saveMeshState", false))
    {
    }

    int run()
    {
        // An error left by earlier work would otherwise be blamed on the first file that fails.
        OutputFile::resetLastError();
        if (resultOrFailure("save", [this] { return writeFiles(); }) != RequestDone)
            code_ = RequestFailed;

        showStep("", 90);
        CommonLib::pauseFor(1000);
        VELM_LOG(0) << "clear temp mesh," << mesh().faces.size();
        // Done after a failure too, and before the closing message, so that the copy does not
        // linger when the host goes on.
        dat_.clearMesh(ScratchSlot);

        QVariantMap end = notice("saveMeshFinished", true);
        // "hasTexture" says whether OBJ was among the wanted formats, after the choice made for
        // third parties.
        end.insert({{"code", code_}, {"hasTexture", wanted_.test(Obj)}, {"saveFiles", written_}});
        controller_.publishSync(end);
        return code_;
    }

private:
    BaseTriMesh& mesh() const { return *dat_.getMesh(ScratchSlot); }

    QVariantMap notice(const char* method, bool finish) const
    {
        QVariantMap message{{"method", method}, {"finish", finish}};
        if (request_.contains("hideProgress"))
            message["hideProgress"] = request_["hideProgress"];
        return message;
    }

    /// The host's "folderPath" ends with its separator.
    QString pathFor(const char* format) const
    {
        // "/out/" and "part" give "/out/part.stl" for the format "stl".
        return request_.value("folderPath").toString() + request_.value("fileName").toString() + '.' + format;
    }

    // Leaves the format of the last step in the message.
    void showProgress(int percent)
    {
        state_["progress"] = percent;
        controller_.publishSync(state_);
    }

    void showStep(const char* format, int percent)
    {
        state_["format"] = format;
        showProgress(percent);
    }

    // Cloning fills the scratch slot that mesh() refers to, so it has to come first. If scaling
    // fails, no file is written at all.
    int writeFiles()
    {
        wanted_ = wantedFormats(request_, dat_.cloneMesh(ScratchSlot)->textureEnabled);
        if (!scale())
            return RequestFailed;
        if (wanted_[Asc])
            writeAsc();
        for (const MeshFormat& format : meshFormats) {
            // Done at the turn of OBJ even when OBJ is not wanted, because PLY, LAS and 3MF come
            // later and need the settings too. ASC and STL are already written by then.
            if (format.position == Obj)
                applyTextureSettings();
            if (wanted_[format.position])
                writeMesh(format);
        }
        if (wanted_[P3])
            writeP3();
        return RequestDone;
    }

    /// The texture when it is too large to be shown, and otherwise the model. False for a zoom that the coordinates
    /// cannot hold, or that leaves a point.
    bool scale()
    {
        // With this property only the texture is scaled, and the request's "zoom" is not looked
        // at.
        if (dat_.hasProperty(PropertyName::resolutionRatio)) {
            TextureResolution resolution(&dat_);
            resolution.ratio = request_.value("resolutionRatio", 1.0).toDouble();
            VELM_LOG(0) << "ratio: " << resolution.ratio << ", begin scale";
            resolution.scale();
            VELM_LOG(0) << "ratio: " << resolution.ratio << ", end scale";
            return true;
        }
        const QVariant zoom = request_.value("zoom", 100);
        const std::optional<double> factor = zoomFactor(zoom);
        VELM_LOG(0) << "zoom start, " << zoom.toString();
        // Without a valid factor the model is not touched, and the save fails.
        const bool zoomed = factor && getAlgorithmProxy()->zoomModel(&mesh(), *factor);
        VELM_LOG(0) << "zoom end, " << zoom.toString();
        return zoomed;
    }

    void applyTextureSettings()
    {
        // The settings go to the scratch slot, so the committed mesh does not get them. The work
        // is skipped when only ASC, STL or P3 is wanted.
        if (MeshTextureOpt::hasSettings(dat_) && (wanted_[Obj] || wanted_[Ply] || wanted_[Las] || wanted_[ThreeMf]))
            MeshTextureOpt({{"meshInd", int{ScratchSlot}}}).optimization(&dat_);
    }

    // One failure is enough to make the whole save fail, and later successes do not undo it.
    void record(const QString& path, int result)
    {
        if (result == kSuccess)
            written_ << path;
        else
            code_ = RequestFailed;
        // What the system said of the file, so that the host can tell a full disk from a bad mesh.
        const int reason = OutputFile::lastError();
        // Reset after every file, so that its error is not taken for the next one's.
        OutputFile::resetLastError();
        if (result != kSuccess && reason != 0) {
            VELM_LOG(0) << "cannot write " << path << ": " << std::generic_category().message(reason);
            // Only a full disk or an exhausted quota gets an error code here; other reasons are
            // just logged.
            if (reason == ENOSPC || reason == EDQUOT)
                setLastError(EC_NoSpaceLeft);
        }
    }

    /// An empty mesh never reaches a writer, so that it cannot replace a good file.
    template <class Write>
    int attempt(const QString& path, Write write)
    {
        const int result = mesh().vCoords.empty() ? int{kEmptyData} : guarded(write);
        record(path, result);
        return result;
    }

    void writeAsc()
    {
        const QString path = pathFor("asc");
        int lastStep = 0;
        // Maps the writer's share to 10 to 30 percent: 0.5 gives step 10 and shows 20. A message
        // goes out only when the whole step changes, so a share rising from 0 to 1 causes at most
        // 20 of them, however often the writer calls.
        const auto onProgress = [&](float share) {
            const int step = static_cast<int>(20.0F * share);
            if (std::exchange(lastStep, step) != step)
                showStep("asc", 10 + step);
        };
        VELM_LOG(0) << "write asc," << path;
        attempt(path, [&] { return Writer::getInst()->writeMeshAsASC(path, &mesh(), onProgress); });
        showProgress(30);
        VELM_LOG(0) << "write asc end";
    }

    void writeMesh(const MeshFormat& format)
    {
        const QString path = pathFor(format.name);
        VELM_LOG(0) << format.logLabel << path;
        const int result = attempt(path, [&] { return format.write(path, mesh()); });
        VELM_LOG(0) << "write " << format.name << ", ret: " << result;
        showStep(format.name, format.progress);
    }

    // Markers do not depend on the mesh, so this does not go through attempt(), and an empty mesh
    // does not prevent the file.
    void writeP3()
    {
        const QString path = pathFor("p3");
        VELM_LOG(0) << "write p3, " << path;
        const std::optional<int> result = writeMarkers(dat_, path);
        // No markers means no file, which counts neither as written nor as failed.
        if (result)
            record(path, *result);
        VELM_LOG(0) << "write p3, ret: " << result.value_or(0);
        showStep("p3", 80);
    }

    MeshPostController& controller_;
    PostProcessDat& dat_;
    const QVariantMap& request_;
    QVariantMap state_; ///< Every "saveMeshState" keeps the keys of the one before.
    std::bitset<FormatCount> wanted_;
    QStringList written_;
    int code_ = RequestDone;
};

} // namespace

int MeshPostController::save(QVariantMap& request)
{
    PostProcessDat* dat = getDat();
    if (!dat) {
        VELM_LOG(2) << "invalid mesh";
        return RequestFailed;
    }
    // Held for the whole job, since any other request that used the scratch slot would spoil the
    // copy.
    const MeshSlotLock lock;
    return SaveJob(*this, *dat, request).run();
}

// Every scan has its own frame; its `RT` takes the points into the common one before they are
// joined. Null scans are skipped.
std::optional<int> MeshPostController::saveRangeDataP3(PostProcessDat& dat, const QString& path)
{
    std::vector<MarkerPtCloud> markers;
    for (const RangeData* scan : dat.getAllTempRangeData()) {
        if (!scan)
            continue;
        for (const RefPtsData& point : scan->refPts)
            markers.push_back(moved({point.position, point.normal, point.radius}, scan->RT));
    }
    if (markers.empty())
        return std::nullopt;
    return Writer::getInst()->writeP3(path, markers);
}

} // namespace VelmPostProcess
