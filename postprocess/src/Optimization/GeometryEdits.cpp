/*
 * Runs the edits that rework the whole mesh in a single step. Each one takes the preview mesh,
 * reads its settings from the request, changes the mesh in place and answers EditDone or
 * EditFailed. Most restart the preview before they judge their settings, so a refused request can
 * still leave a plain copy of the committed mesh in it. Flipping is the exception: it reads the
 * host's selection first, and can go on with the present preview. Numbers from the request pass
 * through truncated() before they become counts.
 */
#include "Optimization/GeometryEdits.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Generate/MeshingSteps.h"
#include "Optimization/Preview.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Result.h"
#include "platform/framework/VelmSharedMemory.h"
#include "platform/mesh/PointDistance.h"
#include "platform/mesh/Reflect.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Simplify.h"
#include "platform/mesh/Smooth.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

/// Logs a result that is not 0 after `label`.
bool failed(int result, const char* label)
{
    if (result != kSuccess)
        VELM_LOG(2) << label << result;
    return result != kSuccess;
}

/// Empty when the segment is missing, or does not hold the indices that its count promises.
std::vector<int> readSelectedFaces()
{
    using CommonLib::VelmSharedMemory;
    const VelmSharedMemory* segment = CommonLib::VelmSharedMemoryManager::instance()->createSharedMemory(
        MeshFlipNormal::selectionSegment, 1, VelmSharedMemory::AttachForReading);
    // An empty reader stands in for a missing segment, so that the next test covers both cases.
    const auto reader = segment ? segment->reader() : CommonLib::VelmSharedMemoryReader();
    if (!reader || !reader.buffer())
        return {};

    // Without a data size the whole buffer is the limit. The numbers that fit include the count
    // itself, so the count must stay below them: 16 bytes hold 4 numbers, hence at most 3 faces. A
    // larger count would make the copy read past the end.
    const size_t numbers = (reader.dataSize() != 0 ? reader.dataSize() : reader.bufferSize()) / sizeof(qint32);
    const qint32 count = numbers > 0 ? qFromLittleEndian<qint32>(reader.buffer()) : 0;
    if (count < 1 || static_cast<size_t>(count) >= numbers)
        return {};

    std::vector<int> faces(count);
    qFromLittleEndian<qint32>(reader.buffer() + sizeof(qint32), count, faces.data());
    return faces;
}

} // namespace

int MeshSimplify::optimization(PostProcessDat* dat)
{
    BaseTriMesh& mesh = freshPreview(dat);
    setProgress(25);
    const double keep = 100.0 - getDoubleValue("simplify");
    // Negated so that NaN, which fails every comparison, is caught together with a negative
    // "simplify". Both leave the full copy as the result.
    if (!(keep <= 100.0))
        return EditDone;

    setProgress(30);
    VELM_LOG(0) << "simplification begin.";
    // With "simplify" 75 and 200000 vertices, keep is 25 and the target 50000. More than 100
    // percent makes the target negative, and it is raised to 0 before the cast, which would turn
    // it into a huge size.
    const int target = truncated(keep / 100.0 * static_cast<double>(mesh.vCoords.size()));
    SimplifyParam param;
    param.cutHandles = true;
    const int simplified = simplify_mesh(mesh, static_cast<size_t>(std::max(target, 0)), param);
    VELM_LOG(0) << "simplification end.";
    setProgress(72);
    if (failed(simplified, "simplification_omp error, "))
        return EditFailed;

    const int repaired = remove_non_manifold_verts(mesh);
    VELM_LOG(0) << "remove_non_manifold end.";
    setProgress(75);
    return failed(repaired, "remove_non_manifold error, ") ? EditFailed : EditDone;
}

int MeshSmooth::optimization(PostProcessDat* dat)
{
    BaseTriMesh& mesh = freshPreview(dat);
    setProgress(30);
    const double strength = getDoubleValue("smooth");

    // Strength 50 gives 10 rounds for the normals, 20 for the vertices and then 3 of smoothing
    // (3.5 cut off). Below 5 both denoising counts are 0, but one round of smoothing remains.
    DenoiseParam denoise;
    denoise.normalIterations = truncated(strength / 5.0);
    denoise.vertexIterations = truncated(2.0 * denoise.normalIterations);
    if (failed(mesh_denoise_geometric_fidelity(mesh, denoise), "denoise err, "))
        return EditFailed;

    const int iterations = truncated(strength / 20.0 + 1.0);
    const int smoothed = smooth_mesh_fix_bounding_box(mesh, 0.0F, iterations, LapWeightType::Uniform);
    return failed(smoothed, "smooth err,") ? EditFailed : EditDone;
}

int MeshOptimization::optimization(PostProcessDat* dat)
{
    BaseTriMesh& mesh = freshPreview(dat);
    setProgress(30);
    const double value = getDoubleValue("value");
    // The strength is cut to a whole number for the library, while the log keeps the fraction: 7.9
    // runs as 7.
    if (const int result = mesh_smooth_and_optimal(mesh, truncated(value), 0); result != kSuccess) {
        VELM_LOG(2) << "mesh optimization, " << result << ", optimizationValue, " << value;
        return EditFailed;
    }
    setProgress(72);
    return EditDone;
}

double MeshRemoveSmall::getMaxRemoveSmallPartValue(const BaseTriMesh* mesh)
{
    const double tenth = getAlgorithmProxy()->sizeOf(mesh).cast<double>().norm() / 10.0;
    return tenth * tenth;
}

int MeshRemoveSmall::optimization(PostProcessDat* dat)
{
    BaseTriMesh& mesh = freshPreview(dat);
    setProgress(30);

    // Set beforehand, so that the distance has a value even if the estimate for a loaded model
    // writes none.
    float pointDistance = kFallbackPointDistance;
    if (dat->isLoadModel())
        estimate_point_dis_mesh(mesh, pointDistance);
    else
        pointDistance = dat->getSolutionMeshPointDis();

    // A box with a diagonal of 200 gives a tenth of 20 and a maximum of 400, so 5 percent removes
    // parts below 20. The result is a whole number: a product below 1 becomes 0.
    const int minArea = truncated(getMaxRemoveSmallPartValue(&mesh) * getDoubleValue("removeSmallPart") / 100.0);
    VelmAlgorithmProxy* proxy = getAlgorithmProxy();
    // True means failure here, and the proxy keeps the code of it in lastStatus.
    if (proxy->removeSmallArea(mesh, pointDistance, minArea)) {
        VELM_LOG(2) << "remove smallarea, " << proxy->lastStatus;
        return EditFailed;
    }
    return EditDone;
}

int MeshMirror::optimization(PostProcessDat* dat)
{
    BaseTriMesh& mesh = freshPreview(dat);
    setProgress(30);
    const auto centre = getVector("planeCenter");
    const auto normal = getVector("planeDirection");
    if (!centre || !normal ||
        mesh_reflect_by_plane(mesh, *centre, *normal, getValue("keepRawData").toBool()) != kSuccess)
        return EditFailed;
    setProgress(72);
    return EditDone;
}

std::optional<double> zoomFactor(const QVariant& percent)
{
    // Text and switches convert to numbers as well, but are no size that anyone gave.
    constexpr int kNumbers[] = {QMetaType::Int,   QMetaType::UInt,   QMetaType::LongLong, QMetaType::ULongLong,
                                QMetaType::Short, QMetaType::UShort, QMetaType::Long,     QMetaType::ULong,
                                QMetaType::Float, QMetaType::Double};
    // The test is on the stored type, not on whether a conversion works. A missing "rate" is an
    // invalid variant, whose type is not in the list, so it is refused too.
    if (std::find(std::begin(kNumbers), std::end(kNumbers), percent.userType()) == std::end(kNumbers))
        return std::nullopt;
    // Read as a double, so that a rate beyond an int is refused rather than wrapped.
    const double whole = std::trunc(percent.toDouble());
    if (!std::isfinite(whole))
        return std::nullopt;
    // 150.7 percent becomes 150 and then 1.5. Zero and negative numbers pass, so a caller must be
    // ready for them.
    return whole / 100.0;
}

int MeshZoom::optimization(PostProcessDat* dat)
{
    const std::optional<double> factor = zoomFactor(getValue("rate"));
    BaseTriMesh& mesh = freshPreview(dat);
    VELM_LOG(0) << "zoom start, rate: " << QString::number(factor.value_or(0) * 100, 'f', 0);
    // The factor is tested first, as an empty one must not be dereferenced. The log above shows a
    // refused rate as 0.
    const bool zoomed = factor && getAlgorithmProxy()->zoomModel(&mesh, *factor);
    VELM_LOG(0) << "zoom end.";
    return zoomed ? EditDone : EditFailed;
}

int MeshFlipNormal::optimization(PostProcessDat* dat)
{
    // Read before the preview is touched, so that an empty selection leaves the preview, and
    // restartedPreview(), as they were.
    const std::vector<int> faces = readSelectedFaces();
    if (faces.empty()) {
        VELM_LOG(2) << "flip normal selected faces empty";
        return EditFailed;
    }
    // Going on with the preview keeps the flips made before; a fresh copy would drop them.
    BaseTriMesh& mesh = getValue("hasFlip").toBool() ? Preview(*dat).resume() : freshPreview(dat);
    setProgress(30);
    return flip_face_by_selected_faces(mesh, faces) == kSuccess ? EditDone : EditFailed;
}

} // namespace VelmPostProcess
