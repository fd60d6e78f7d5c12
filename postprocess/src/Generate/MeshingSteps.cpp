/*
 * Translates between a host's meshing request and the engine's terms: mode numbers, depth steps,
 * marker sizes and result codes each pass through a small function here. None of them keeps the
 * state of a job; project data comes from the PostProcessDat that the caller passes, and progress
 * goes out through the registered controller. The debug archive is the exception, since its
 * settings go into the global gDAConfig. The functions that index the data object's lists check
 * the length first, and hasPlacements() lets a caller do the same for the matrices before it hands
 * meshes to appendProjectMesh().
 */
#include "Generate/MeshingSteps.h"

#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "Generate/MeshPost.h"
#include "VelmPostProcessFactory.h"
#include "platform/data/Settings.h"
#include "platform/reconstruction/OrvenixPost.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace VelmPostProcess {

using VelmAlgorithm::MarkerPtCloud;

namespace {

/// The engine's name for the mesh of a scan project, as against one that was fused from frames.
constexpr int kProjectMeshKind = 1;

/// By "depth".
struct DepthRatio {
    double wide;
    double narrow;
};
// Indexed by depth, so the order of the rows is the meaning of the number. A wide step at depth 2
// doubles a distance of 0.5 to 1.0, a narrow one gives 0.7.
constexpr DepthRatio kDepthRatios[] = {{0.8, 0.8}, {1.4, 1.0}, {2.0, 1.4}};

/// The radius that a marker spoils at the least, with its black ring.
float markerBaseRadius(float markerSize)
{
    constexpr std::pair<double, float> kBaseOfRadius[] = {{1.5, 3.0F}, {3.0, 5.0F}, {6.0, 9.0F}};
    for (const auto& [radius, base] : kBaseOfRadius) {
        // Compares radii, not diameters: a 12 mm marker has radius 6 and gets base 9.
        if (std::abs(markerSize / 2.0 - radius) < 1e-6)
            return base;
    }
    // With base 0 the margin in getHoleRadius() is multiplied away, so the whole radius becomes 0.
    return 0;
}

/// The margin around it, in fifths of the base radius. The jumps at 1.5 and 3 mm are meant.
double markerMargin(double pointDistance, bool fillMarkerHole)
{
    // A float 0.3 widened to double lies just above 0.3 and takes the next branch, which gives
    // practically the same margin there.
    if (pointDistance <= 0.3)
        return fillMarkerHole ? 2.0 : 1.0;
    if (pointDistance < kFineScanLimit)
        return fillMarkerHole ? fineScanMarkerMargin(pointDistance) : 1.0 + (pointDistance - 0.3) * 0.25;
    if (pointDistance < 3.0)
        return fillMarkerHole ? 2.7 + pointDistance : 1.3 + pointDistance * 0.3;
    return fillMarkerHole ? 3.7 : 2.0;
}

} // namespace

int jobResultOf(int algorithmResult)
{
    // One call both records a failure and supplies the 0 that counts as done.
    return reportEngineFailure(algorithmResult) == 0 ? kJobDone : kJobFailed;
}

void gdaStartup(QString storePath, bool enable, bool timestamp)
{
    VelmAlgorithm::gDAConfig.set_store_path(storePath.isEmpty() ? "./res/testbug" : storePath.toStdString());
    VelmAlgorithm::gDAConfig.set_enable(enable);
    VelmAlgorithm::gDAConfig.set_time_stamp(timestamp);
}

void gdaStartupFromConfig(CommonLib::VelmConfigAccess& config, VelmConfigStrategy* strategy, QString defaultStorePath)
{
    // Filled with the caller's default before the lookup; if it is still empty afterwards,
    // gdaStartup() puts in its own path.
    QString storePath = std::move(defaultStorePath);
    config.getConfig("gda_store_path", storePath, strategy);
    const bool enable = config.getConfig("gda_enable", strategy).toBool();
    gdaStartup(storePath, enable, config.getConfig("gda_enable_timestamp", strategy).toBool());
}

std::optional<VelmAlgorithm::MeshingMode> meshingModeOf(int watertight)
{
    using VelmAlgorithm::MeshingMode;
    switch (watertight) {
    case kOpenMode:
        return MeshingMode::Open;
    case kSemiWatertightMode:
        return MeshingMode::Trimmed;
    case kWatertightMode:
        return MeshingMode::Closed;
    default:
        return std::nullopt;
    }
}

int watertightOf(VelmAlgorithm::MeshingMode mode)
{
    using VelmAlgorithm::MeshingMode;
    switch (mode) {
    case MeshingMode::Trimmed:
        return kSemiWatertightMode;
    case MeshingMode::Closed:
        return kWatertightMode;
    default:
        return kOpenMode;
    }
}

double depthRatio(int depth, DepthSteps steps)
{
    // Guards the table index: -1 and 3 both leave the distance unchanged.
    if (depth < 0 || depth >= static_cast<int>(std::size(kDepthRatios)))
        return 1.0;
    const DepthRatio& ratio = kDepthRatios[depth];
    return steps == DepthSteps::Wide ? ratio.wide : ratio.narrow;
}

float distanceAtDepth(float pointDistance, int depth, DepthSteps steps)
{
    return static_cast<float>(pointDistance * depthRatio(depth, steps));
}

QVariantMap meshingProgressNotice(int percent)
{
    return {{"method", "meshing"}, {"progress", percent}};
}

void publishMeshingProgress(int percent)
{
    if (PostProcessController* controller = getMeshGenerateController())
        controller->notifyAll(meshingProgressNotice(percent));
}

std::function<int(int)> ProgressBand::publisher() const
{
    // Captures a copy of the band, so the callback stays valid after the ProgressBand it came from
    // is gone. With the band 0 to 70, an engine's 50 percent is published as 35.
    return [band = *this](int percent) {
        publishMeshingProgress(band.at(percent));
        return 0;
    };
}

double fineScanMarkerMargin(double pointDistance)
{
    // The clamp keeps the margin at 2 for distances below 0.3, where the difference is negative.
    return 2.0 + std::max(pointDistance - 0.3, 0.0) * 0.5;
}

float getHoleRadius(float pointDistance, float markerSize, bool fillMarkerHole)
{
    const float base = markerBaseRadius(markerSize);
    // For a 6 mm marker at distance 0.5 with filling, base is 5 and the margin 2.1 fifths, which
    // gives 5 + 5 * 2.1 / 5 = 7.1; without filling the margin is 1.05 and the radius 6.05.
    return static_cast<float>(base + base * static_cast<float>(markerMargin(pointDistance, fillMarkerHole)) / 5.0);
}

std::vector<MarkerPtCloud> usableMarkers(const std::vector<MarkerPtCloud>& markers)
{
    std::vector<MarkerPtCloud> usable;
    std::copy_if(markers.begin(), markers.end(), std::back_inserter(usable),
                 [](const MarkerPtCloud& marker) { return !marker.is_excluded(); });
    return usable;
}

bool hasMarkers(PostProcessDat& dat)
{
    const auto& lists = dat.getAllMarkers();
    return std::any_of(lists.begin(), lists.end(), [](const auto& markers) { return !markers.empty(); });
}

float jobPointDistance(PostProcessDat& dat)
{
    const float distance = dat.getSolutionMeshPointDis();
    return isPointDistance(distance) ? distance : kFallbackPointDistance;
}

const std::vector<MarkerPtCloud>& projectMarkers(PostProcessDat& dat, std::size_t project)
{
    // Static, because the function returns a reference and the empty list must outlive the call.
    static const std::vector<MarkerPtCloud> none;
    return project < dat.getAllMarkers().size() ? dat.getAllMarkers()[project] : none;
}

bool hasPlacements(PostProcessDat& dat, std::size_t projects)
{
    const std::size_t placements = dat.getAllMatrixs().size();
    // Surplus matrices are accepted, and zero projects pass with no matrix at all.
    if (placements < projects)
        VELM_LOG(0) << "only " << placements << " of " << projects << " projects have a matrix";
    return placements >= projects;
}

int appendProjectMesh(VelmAlgorithm::OrvenixPost& engine, const VelmAlgorithm::BaseTriMesh& mesh,
                      const VelmAlgorithm::RigidMatrix& placement, const std::vector<MarkerPtCloud>& markers,
                      float markerRadius)
{
    // Tests the unfiltered list: a project whose markers are all excluded still takes the call
    // with markers, with three empty lists.
    if (markers.empty())
        return engine.append_input_mesh(&mesh, kProjectMeshKind, placement);
    std::vector<Eigen::Vector3f> positions;
    std::vector<Eigen::Vector3f> normals;
    for (const MarkerPtCloud& marker : usableMarkers(markers)) {
        positions.emplace_back(marker.position.cast<float>());
        normals.emplace_back(marker.normal.cast<float>());
    }
    // Sized after the loop, so that positions, normals and radii have one entry per usable marker.
    const std::vector<float> radii(positions.size(), markerRadius);
    return engine.append_input_mesh_with_marker(&mesh, positions, normals, radii, kProjectMeshKind, placement);
}

} // namespace VelmPostProcess
