#include "platform/reconstruction/inner/Finishing.h"

#include "platform/data/MeshingParams.h"
#include "platform/mesh/Holes.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Simplify.h"
#include "platform/mesh/Smooth.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/MarkerSet.h"

#include <Eigen/Geometry>

#include <algorithm>

namespace VelmAlgorithm {

namespace {

/// Requests offer three or four levels; higher ones would only cost time.
constexpr int kMaxLevel = 10;

/// Of the rim's vertex normals against the normal of a lid: below this the lid would lie on the back of the part.
constexpr float kOuterRim = -0.5F;

/// Whether the loop runs around its part, as the edge of a sheet does, and not around a hole in it.
bool is_outer_rim(const BaseTriMesh& mesh, const HoleLoop& loop)
{
    Eigen::Vector3f lid = Eigen::Vector3f::Zero();
    Eigen::Vector3f around = Eigen::Vector3f::Zero();
    const Eigen::Vector3f& first = mesh.vCoords[loop[0]];
    for (std::size_t i = 0; i < loop.size(); ++i) {
        lid += (mesh.vCoords[loop[i]] - first).cross(mesh.vCoords[loop[(i + 1) % loop.size()]] - first);
        around += mesh.vNrvs[loop[i]];
    }
    return lid.normalized().dot(around) < kOuterRim * static_cast<float>(loop.size());
}

/// A marker's hole follows `_fillMarkerHole` alone, whatever its size.
void fill_chosen_holes(BaseTriMesh& mesh, const OrvenixPostParam& param, const MarkerSet& markers)
{
    if (!(param._maxFillParam > 0) && (!param._fillMarkerHole || markers.empty()))
        return;
    mesh.update_VNrv();
    check(fill_holes_if(mesh, [&](const HoleLoop& loop) {
        if (is_outer_rim(mesh, loop))
            return false;
        if (markers.leftHole(mesh, loop, param._markerRadius))
            return param._fillMarkerHole;
        return loop_perimeter(mesh, loop) <= param._maxFillParam;
    }));
}

/// Filtering and smoothing are one denoiser, which keeps edges and volume. Filtering averages the normals over
/// twice as many rings of faces as smoothing does; both fit the vertices to them more closely.
void denoise(BaseTriMesh& mesh, const OrvenixPostParam& param)
{
    const int filter = std::clamp(param._optStg, 0, kMaxLevel);
    const int smooth = std::clamp(param._optSmooth, 0, kMaxLevel);
    if (filter + smooth == 0)
        return;
    DenoiseParam denoising;
    denoising.normalIterations = std::max(filter, 1) + smooth / 2;
    denoising.vertexIterations = filter + smooth;
    check(mesh_denoise_geometric_fidelity(mesh, denoising));
}

void reduce(BaseTriMesh& mesh, const OrvenixPostParam& param)
{
    const auto vertices = [&] { return static_cast<double>(mesh.vCoords.size()); };
    const auto faces = [&] { return static_cast<double>(mesh.faces.size()); };
    const double limit = param._maxOutputFaces > 0 ? param._maxOutputFaces : faces();
    const double share = std::min<double>(std::max(param._simpRate, 0.0F), limit / faces());
    if (share < 1)
        check(simplify_mesh(mesh, static_cast<std::size_t>(share * vertices())));

    // The simplifier counts vertices; one takes two faces with it, or one on a border.
    while (faces() > limit) {
        const double before = faces();
        check(simplify_mesh(mesh, static_cast<std::size_t>(std::max(0.0, vertices() - (faces() - limit + 1) / 2))));
        if (faces() == before)
            break;
    }
}

} // namespace

void finish_mesh(BaseTriMesh& mesh, const OrvenixPostParam& param, const MarkerSet& markers,
                 const std::function<void(float)>& stepDone)
{
    if (param._minSmallPartArea > 0)
        check(remove_mesh_smallarea(mesh, param._pointDist, param._minSmallPartArea));
    if (param._spikeSensitivity > 0)
        check(remove_spikes(mesh, std::min(param._spikeSensitivity, 1.0F)));
    stepDone(0.15F);
    fill_chosen_holes(mesh, param, markers);
    stepDone(0.35F);
    denoise(mesh, param);
    stepDone(0.6F);
    reduce(mesh, param);
    mesh.update_VNrv();
}

} // namespace VelmAlgorithm
