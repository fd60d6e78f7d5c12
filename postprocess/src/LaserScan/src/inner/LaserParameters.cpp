/*
 * Translates a host's request into the parameters of the reconstruction engine. It picks the set
 * of keys that the request uses, condenses the facts about the projects into a Job, and then
 * writes in layers: engine defaults, request and settings, additions for one kind of host, memory
 * and merging. Later layers overwrite or rescale earlier ones, so their order matters. The log
 * comes last and shows the values as the engine will use them.
 */
#include "LaserScan/src/inner/LaserParameters.h"

#include "Core/MemoryInfo.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingSteps.h"
#include "LaserScan/src/inner/LaserSupport.h"
#include "platform/reconstruction/OrvenixPost.h"

#include <algorithm>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

/// The request keys of one generation of hosts, with their spelling.
struct Vocabulary {
    const char* operation; ///< In the log.
    const char* filter;
    const char* smooth;
    // Its value is a percentage of "specBoxArea", not an area.
    const char* smallParts;
    // The switch for the number under faceLimit; a request without it has the limit on.
    const char* limitFaces;
    const char* faceLimit;
    // Read only if the matching switch in fillHoles is on.
    const char* holeSize;
    const char* fillHoles[2]; ///< For an open mesh, and for the other modes.
    const char* fillMarkerHoles[2];
    const char* removeSpikes;
    bool tidiesByDefault; ///< Whether marker holes and spikes go unless the request says otherwise.
};

// The spelling, "fileter" and "trianlges" included, has to match the request letter for letter,
// because a key that is not found silently gives the default.
constexpr Vocabulary kGeneralKeys{"setMeshAlgorithmParam",
                                  "vq_mem_fileter_level",
                                  "vq_mem_smooth_level",
                                  "vq_mem_remove_small_floating_parts",
                                  "vq_mem_max_trianlges_ischeck",
                                  "vq_mem_max_trianlges_value",
                                  "vq_mem_fill_small_hole_value",
                                  {"vq_mem_fill_small_hole_ischeck_un", "vq_mem_fill_small_hole_ischeck"},
                                  {"vq_mem_marker_hole_filling_ischeck_un", "vq_mem_marker_hole_filling_ischeck"},
                                  "vq_mem_remove_spike_ischeck",
                                  true};

// These requests have one switch for both kinds of mode, so it stands twice and the choice by
// index works as for the general keys.
constexpr Vocabulary kKR4Keys{"setKR4MeshAlgorithmParam",
                              "filter",
                              "smooth",
                              "removeSmall",
                              "isNeedMaxTriangles",
                              "maxTrianglesNum",
                              "smallHolePerimeter",
                              {"isNeedFillSmallHole", "isNeedFillSmallHole"},
                              {"isNeedFillMarkerHole", "isNeedFillMarkerHole"},
                              "isNeedRemoveSpike",
                              false};

/// What the worker has found out about the projects, and the mode.
struct Job {
    // A request without a number of projects counts as one project, and so does a number of 0.
    // Missing distances become kFallbackPointDistance.
    Job(const QVariantMap& request, std::optional<MeshingMode> mode)
        : mode(mode), oneProject(request.value("prjsNum", 1).toUInt() <= 1),
          hasDetail(request.value("hasSophyMesh").toBool()),
          distance(request.value("curPointDist", kFallbackPointDistance).toFloat()),
          detailDistance(request.value("sophyPointDist", kFallbackPointDistance).toFloat())
    {
    }

    // False without a mode, so such a request is read with the keys for an open mesh.
    bool closes() const { return mode && VelmAlgorithm::closes(*mode); }
    bool oneProjectWithDetail() const { return oneProject && hasDetail; }

    std::optional<MeshingMode> mode;
    bool oneProject;
    bool hasDetail;
    float distance;
    float detailDistance;
};

// Gives 0 if the request switches the limit off.
unsigned faceLimit(const QVariantMap& request, const Vocabulary& keys)
{
    if (!request.value(keys.limitFaces, true).toBool())
        return 0;
    const auto limit = static_cast<unsigned>(request.value(keys.faceLimit, 20'000'000).toLongLong());
    // Limits above 10,000 are lowered by 20: the default of 20,000,000 becomes 19,999,980, while
    // 10,000 stays as it is.
    return limit > 10'000 ? limit - 20 : limit;
}

// Tracking mode has a setting of its own; either one falls back to 0.4.
float spikeSensitivity()
{
    const bool tracking = laserSetting("isUseTrackingMode", false);
    return static_cast<float>(
        laserSetting(tracking ? "vq_algo_spikeSensitivity_useTracking" : "vq_algo_spikeSensitivity", 0.4));
}

void setPostParam(OrvenixPostParam& param, const QVariantMap& request, const Vocabulary& keys, const Job& job)
{
    param._deviceType = 1;
    // Several projects outweigh a detail mesh: two projects with detail give OpenOfSeveral. The
    // choice only takes effect if the request's mode does not close the mesh.
    const MeshingMode open = !job.oneProject ? MeshingMode::OpenOfSeveral
                                             : (job.hasDetail ? MeshingMode::OpenWithDetail : MeshingMode::Open);
    param._meshingType = laserMeshingType(job.mode, open);
    // The bool serves as index: false picks the key for an open mesh, true the one for closing
    // modes.
    param._fillMarkerHole = request.value(keys.fillMarkerHoles[job.closes()], keys.tidiesByDefault).toBool();
    // Needs _fillMarkerHole from the line above. One project with distances 0.5 and 0.2 for detail
    // gets 0.2 if marker holes are filled and 0.5 if not.
    param._pointDist = job.oneProjectWithDetail() && param._fillMarkerHole ? job.detailDistance : job.distance;
    // With 1 percent and a "specBoxArea" of 5000 this is 50. Without that area it is 0.
    param._minSmallPartArea = static_cast<float>(request.value(keys.smallParts, 1.0).toDouble() / 100 *
                                                 request.value("specBoxArea").toDouble());
    param._markerRadius = 6.0F;
    param._holeSmoothRing = request.value("vq_mem_neighborhood_perimeter", 2).toInt();
    // A request that lacks the switch fills no holes; with the switch but no size, 10 is used.
    param._maxFillParam =
        request.value(keys.fillHoles[job.closes()]).toBool() ? request.value(keys.holeSize, 10.0).toFloat() : 0.0F;
    param._spikeSensitivity =
        request.value(keys.removeSpikes, keys.tidiesByDefault).toBool() ? spikeSensitivity() : 0.0F;
    param._optSmooth = request.value(keys.smooth, 3).toInt();
    param._optStg = request.value(keys.filter, 1).toInt();
    // The setting replaces level 1 only. A level of 0 passes through, as configureLaserEngine()
    // tests for it later.
    if (param._optStg == 1 && laserSetting("vq_opentest_set_optstg_of__smooth_feature_line__to_low", false))
        param._optStg = 4;
    param._boundarySmoothIter = laserSetting("vq_algo_boundarySmoothIter", 0);
    param._poissonPointWeigt = static_cast<float>(laserSetting("vq_algo_poissonPointWeight", 3.0));
    param._maxOutputFaces = faceLimit(request, keys);
    param._meshOpt = false;
    param._fastOpt = true;
    param._simpRate = 1.0F;
    param._mergeRate = 2.0F;
}

void setKR4MeshAlgorithmParam(OrvenixPostParam& param, const QVariantMap& request, const Job& job)
{
    // Rescales the distance that setPostParam() has chosen, so it has to run after that.
    if (job.mode == MeshingMode::Closed)
        param._pointDist = distanceAtDepth(param._pointDist, request.value("depth", 1).toInt());
    // The request names the percentage to remove and the engine takes the share to keep: 30
    // becomes 0.7, and the default of 1 becomes 0.99.
    if (request.value("isNeedSimplify").toBool())
        param._simpRate = (100 - request.value("simplify", 1.0).toFloat()) / 100;
    param._useBdOpt = true;
}

void setMemoryLimit(OrvenixPostParam& param)
{
    unsigned long long unused = 0;
    unsigned long long availableBytes = 0;
    // Without memory information _maxMem keeps the engine's default.
    if (getWindowsMemInfo(unused, unused, unused, availableBytes) == 0)
        return;
    // The setting is multiplied by 1024 and the free bytes are shifted by 20 bits, so both are in
    // megabytes. A setting of 15 with 8 GB available gives 15360 + 8192 = 23552.
    const double megabytes =
        laserSetting("vq_added_to_algo_maxMem", 15.0) * 1024 + static_cast<double>(availableBytes >> 20);
    // A negative setting can bring the sum below 0, and converting a negative number to unsigned
    // would be undefined.
    param._maxMem = static_cast<unsigned>(std::max(megabytes, 0.0));
}

void setMergeParam(TriMeshMergeParam& merge, const Job& job)
{
    // With a detail mesh the range runs from its distance to the normal one, such as 0.2 to 0.5.
    // Without one both ends are equal.
    merge._minDis = job.hasDetail ? job.detailDistance : job.distance;
    merge._maxDis = job.distance;
    merge._maxFillVNum = laserSetting("vq_algo_merge_maxFillVNum", 10);
    merge._removeBoundarySpike = false;
    // In other cases _preBdRing keeps the value that it had.
    if (job.oneProjectWithDetail())
        merge._preBdRing = laserSetting("vq_algo_preBdRing", 4);
}

/// Two lines come twice and one lacks its field's name, as the readers of the log know them.
void logParameters(const OrvenixPost& engine, const Vocabulary& keys, const Job& job)
{
// The field's name in the code becomes part of the line, so renaming a field also changes the log.
#define LOG_FIELD(field) LASER_LOG(keys.operation) << "algorthPost->" #field ":" << engine.field
    LASER_LOG(keys.operation) << "---------------";
    LASER_LOG(keys.operation) << "hasSophyMesh:" << job.hasDetail;
    LOG_FIELD(param._deviceType);
    LASER_LOG(keys.operation) << "algorthPost->param._meshingType:" << static_cast<int>(engine.param._meshingType);
    LOG_FIELD(param._maxOutputFaces);
    LOG_FIELD(param._fastOpt);
    LOG_FIELD(param._fillMarkerHole);
    LOG_FIELD(param._markerRadius);
    LOG_FIELD(param._maxFillParam);
    LOG_FIELD(param._mergeRate);
    LOG_FIELD(param._meshOpt);
    LOG_FIELD(param._minSmallPartArea);
    LOG_FIELD(param._optSmooth);
    LOG_FIELD(param._optStg);
    LOG_FIELD(param._pointDist);
    LOG_FIELD(param._poissonPointWeigt);
    LOG_FIELD(param._simpRate);
    LOG_FIELD(param._spikeSensitivity);
    LOG_FIELD(param._thinWall);
    LOG_FIELD(param._waterTight);
    LOG_FIELD(param._poissonMinCurv);
    LOG_FIELD(param._boundarySmoothIter);
    LASER_LOG(keys.operation) << "algorthPost->param" << engine.param._holeSmoothRing;
    // Compares addresses, so `keys` must refer to the constant itself and not to a copy.
    if (&keys == &kKR4Keys)
        LOG_FIELD(param._useBdOpt);
    LOG_FIELD(merge_param._geodesicThreshold);
    LOG_FIELD(merge_param._maxDis);
    LOG_FIELD(merge_param._minDis);
    LOG_FIELD(merge_param._geodesicThreshold);
    LOG_FIELD(merge_param._multiSearch);
    LOG_FIELD(merge_param._multiSearchBd);
    LOG_FIELD(merge_param._preBdRing);
    LOG_FIELD(merge_param._removeBoundarySpike);
    LOG_FIELD(merge_param._smoothBdRing);
    LOG_FIELD(merge_param._maxFillVNum);
    LOG_FIELD(merge_param._preBdRing);
    LASER_LOG(keys.operation) << "---------------";
#undef LOG_FIELD
}

} // namespace

void configureLaserEngine(OrvenixPost& engine, const QVariantMap& request, std::optional<MeshingMode> mode)
{
    const bool isKR4 = request.value("isKR4").toBool();
    const Vocabulary& keys = isKR4 ? kKR4Keys : kGeneralKeys;
    const Job job(request, mode);

    engine.set_default_param(job.distance);
    setPostParam(engine.param, request, keys, job);
    if (isKR4)
        setKR4MeshAlgorithmParam(engine.param, request, job);
    engine.tuning = 0;
    setMemoryLimit(engine.param);
    setMergeParam(engine.merge_param, job);

    // Stands after all other steps so that level 0 wins: these three values end at 0 whatever the
    // request and the settings say.
    if (engine.param._optStg == 0) {
        LASER_LOG(keys.operation) << "par_post._mergeRate = 0";
        engine.param._mergeRate = 0;
        engine.param._minSmallPartArea = 0;
        engine.param._boundarySmoothIter = 0;
    }
    logParameters(engine, keys, job);
}

MeshingMode laserMeshingType(std::optional<MeshingMode> mode, MeshingMode open)
{
    // An open mode in the request is replaced too, since `open` says more exactly which kind of
    // open mesh it is.
    return mode && closes(*mode) ? *mode : open;
}

} // namespace VelmPostProcess
