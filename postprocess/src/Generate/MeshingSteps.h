#pragma once

// Steps that the workers of all scan kinds share.

#include "platform/data/Markers.h"
#include "platform/data/MeshingParams.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class VelmConfigStrategy;

namespace CommonLib {
class VelmConfigAccess;
}
namespace VelmAlgorithm {
class BaseTriMesh;
class OrvenixPost;
class RigidMatrix;
} // namespace VelmAlgorithm

namespace VelmPostProcess {

class PostProcessDat;

/// Turns an algorithm's result into a step's: kJobDone for 0; otherwise kJobFailed, after the last error has become
/// EC_PPOK + `algorithmResult`.
int jobResultOf(int algorithmResult);

/// Sets up the algorithms' debug-data archive. An empty path means "./res/testbug".
void gdaStartup(QString storePath, bool enable, bool timestamp);

/// The same from "gda_store_path", "gda_enable" and "gda_enable_timestamp".
void gdaStartupFromConfig(CommonLib::VelmConfigAccess& config, VelmConfigStrategy* strategy,
                          QString defaultStorePath = {});

// The request

/// The engine's mode for a request's "watertight": 0 open, 1 semi-watertight, which is trimmed, and 2 watertight, which
/// is closed. Hosts count them so, and the engine counts closed first. None for any other value.
std::optional<VelmAlgorithm::MeshingMode> meshingModeOf(int watertight);

/// The request's "watertight" of one of the three modes that meshingModeOf() gives; 0 for any other.
int watertightOf(VelmAlgorithm::MeshingMode mode);

/// How far the point distance of a closed mesh moves from the scans' with the request's "depth", 0 fine, 1 medium and
/// 2 coarse: the workers of project meshes and range scans take wider steps than those of infrared and laser scans.
enum class DepthSteps { Wide, Narrow };

/// The factor on the scans' point distance at this "depth"; 1 for a depth that is none of the three.
double depthRatio(int depth, DepthSteps steps);

/// The point distance of a closed mesh at this "depth".
float distanceAtDepth(float pointDistance, int depth, DepthSteps steps = DepthSteps::Narrow);

// Progress

/// {"method": "meshing", "progress": percent}
QVariantMap meshingProgressNotice(int percent);

/// Publishes that notice through the registered generation controller, if there is one.
void publishMeshingProgress(int percent);

/// The share of a job's progress bar that one of its stages fills.
struct ProgressBand {
    float begin = 0;
    float end = 100;

    /// Where on the bar the stage is at `percent` of its own work, truncated.
    int at(double percent) const { return static_cast<int>(begin + percent / 100 * (end - begin)); }

    /// A progress callback for an algorithm, which publishes at() of each value and answers "go on".
    std::function<int(int)> publisher() const;
};

/// What the meshing engine's stages fill of a job's bar; texturing and the hand-over to the viewer take it on from 80.
inline constexpr ProgressBand kMeshingEngineProgress{0, 70};

// Markers

/// The radius, in millimetres, of the surface that a marker spoils. Markers are 3, 6 or 12 mm across; any other
/// `markerSize` gives 0. The margin grows with the point distance, and is wider where the hole is to be filled.
Q_DECL_EXPORT float getHoleRadius(float pointDistance, float markerSize, bool fillMarkerHole);

/// The point distance, in millimetres, below which a scan is fine enough for fineScanMarkerMargin().
inline constexpr double kFineScanLimit = 1.5;

/// The margin of a hole to be filled on scans finer than kFineScanLimit, in fifths of the marker's radius: two, and
/// half of what the point distance exceeds 0.3 mm by.
Q_DECL_EXPORT double fineScanMarkerMargin(double pointDistance);

/// The markers that are not excluded from meshing, in order.
std::vector<VelmAlgorithm::MarkerPtCloud> usableMarkers(const std::vector<VelmAlgorithm::MarkerPtCloud>& markers);

/// Whether any project has a marker, excluded or not.
bool hasMarkers(PostProcessDat& dat);

// Projects

/// Whether a stored point distance is one, and not the 0 that stands for none.
inline bool isPointDistance(float distance)
{
    return distance >= 0.0001;
}

/// Whether a point distance is that of the finest scans, 0.2 mm, as it is stored.
inline bool isFinestPointDistance(double distance)
{
    return distance >= 0.2 && distance <= 0.2001;
}

/// The point distance, in millimetres, of a job whose solution has none, or whose scans or mesh cannot be measured.
inline constexpr float kFallbackPointDistance = 0.5F;

/// The solution's point distance, or kFallbackPointDistance when it has none.
float jobPointDistance(PostProcessDat& dat);

/// The markers of a project; none when the host sent no list for it.
const std::vector<VelmAlgorithm::MarkerPtCloud>& projectMarkers(PostProcessDat& dat, std::size_t project);

/// Whether the host sent a placement for each of the first `projects` projects; logs when it did not. Ask before the
/// committed mesh is cleared.
bool hasPlacements(PostProcessDat& dat, std::size_t projects);

/// Gives the engine a project's mesh and its usable markers, all of one radius, in project coordinates. The engine
/// borrows the mesh. Returns the engine's result.
int appendProjectMesh(VelmAlgorithm::OrvenixPost& engine, const VelmAlgorithm::BaseTriMesh& mesh,
                      const VelmAlgorithm::RigidMatrix& placement,
                      const std::vector<VelmAlgorithm::MarkerPtCloud>& markers, float markerRadius);

} // namespace VelmPostProcess
