/*
 * Turns a request into the edit that it names, and gives all edits their common means: progress,
 * vectors from the request and a restarted preview. createMeshOpt() looks the name up in a table,
 * and the object that it makes keeps its own copy of the request.
 */
#include "Optimization/MeshOpt.h"

#include "Core/PostProcessController.h"
#include "Optimization/GeometryEdits.h"
#include "Optimization/HoleFilling.h"
#include "Optimization/MeshAlign.h"
#include "Optimization/MeshTextureOpt.h"
#include "Optimization/Preview.h"
#include "VelmPostProcessFactory.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace VelmPostProcess {
namespace {

// Gives every edit class a maker of the same signature, so that the table can hold plain function
// pointers.
template <class Edit>
std::unique_ptr<MeshOpt> make(const QVariantMap& request)
{
    return std::make_unique<Edit>(request);
}

struct NamedEdit {
    const char* name;
    std::unique_ptr<MeshOpt> (*make)(const QVariantMap&);
};

// A new edit needs a row here to be found. Names must match in full, including upper and lower
// case.
constexpr NamedEdit edits[] = {
    {"simplify", make<MeshSimplify>},
    {"smooth", make<MeshSmooth>},
    {"optimization", make<MeshOptimization>},
    {"removeSmallPart", make<MeshRemoveSmall>},
    {"autoFillHole", make<MeshAutoFillHole>},
    {"manualFillHole", make<MeshManualFillHole>},
    {"flipNormal", make<MeshFlipNormal>},
    {"planeAlign", make<MeshAlign>},
    {"mirror", make<MeshMirror>},
    {"textureAdjust", make<MeshTextureOpt>},
    {"zoom", make<MeshZoom>},
};

} // namespace

int MeshOpt::optimization(PostProcessDat*)
{
    return EditDone;
}

void MeshOpt::setProgress(int percent) const
{
    // Without a controller the progress is dropped, and the edit runs on.
    if (PostProcessController* controller = getMeshPostController())
        controller->setProgress(percent);
}

std::optional<Eigen::Vector3f> MeshOpt::getVector(const QString& key) const
{
    const QVariantList list = getValue(key).toList();
    // Numbers after the third are ignored, and an entry that does not convert reads as 0.
    if (list.size() < 3)
        return std::nullopt;
    return Eigen::Vector3f(list[0].toFloat(), list[1].toFloat(), list[2].toFloat());
}

VelmAlgorithm::BaseTriMesh& MeshOpt::freshPreview(PostProcessDat* dat)
{
    // Edits should restart through here, because calling Preview::restart() directly would leave
    // this flag false.
    restartedPreview_ = true;
    return Preview(*dat).restart();
}

std::unique_ptr<MeshOpt> createMeshOpt(const QVariantMap& request)
{
    const QString name = request.value("optimization").toString();
    for (const NamedEdit& edit : edits) {
        if (name == QLatin1String(edit.name))
            return edit.make(request);
    }
    return nullptr;
}

int truncated(double value)
{
    // NaN is sorted out first, as clamping would let it through to a cast that is undefined for
    // it. 2.9 gives 2, -2.9 gives -2, and 1e12 gives 2147483647.
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp<double>(value, INT_MIN, INT_MAX));
}

} // namespace VelmPostProcess
