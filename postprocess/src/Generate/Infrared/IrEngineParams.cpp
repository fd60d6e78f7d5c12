/*
 * Turns a user's meshing choice, the configuration, the scan type and the point distance into the
 * records that the engine takes. The two configure functions each get a reference area and a point
 * distance, and pass both to configureShared(), which stores the options and writes the fields
 * that the workers have in common. Each then adds or overwrites what differs for its worker. That
 * order matters, because the later lines read fields such as `_pointDist` that the shared step has
 * just written.
 */
#include "Generate/Infrared/IrEngineParams.h"

#include "Core/ConfigStrategies.h"
#include "Core/Log.h"
#include "Core/MemoryInfo.h"
#include "Core/PostProcessDat.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingChoice.h"
#include "Generate/MeshingSteps.h"
#include "Optimization/VelmAlgorithmProxy.h"

#include <cmath>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr double kMarkerRadius = 4.63;
constexpr float kFillEveryHole = 10000.0F;
constexpr int kInfraredDevice = 3;
constexpr int kDetailMaterial = 3;
constexpr int kLowFeatureLineStrength = 4;

/// A point distance for the next request only, which the KM worker prefers to the solution's.
constexpr char kPointDistanceKey[] = "solutionPointDis";

QVariant setting(PostProcessDat& dat, const char* key)
{
    return dat.getConfig(key, PostProcessIrConfigStrategy::getInst());
}

/// Scan type 0 at its finest setting, 0.2 mm.
bool isFinestScan(int scanType, double pointDistance)
{
    return scanType == 0 && isFinestPointDistance(pointDistance);
}

// The tolerance of a millionth lets a float 0.1 pass, which becomes about 0.1000000015 as a double
// and would fail a plain comparison.
bool isAtMostATenth(double pointDistance)
{
    return pointDistance - 0.1 < 0.000001;
}

// The coarser the points, the lower the limit: 0.3 gives 0.1, 0.5 gives 0.08, and 0.8 gives 0.
float minCurvatureOfType0(double distance)
{
    return distance <= 0.4 ? 0.1F : distance <= 0.7 ? 0.08F : 0.0F;
}

// Types other than 0 go the other way: below 0.6 they get 0, and from 0.6 up 0.04, except type 2,
// which gets 0 at every distance.
float irMinCurvature(int scanType, double distance)
{
    if (scanType == 0)
        return minCurvatureOfType0(distance);
    return scanType != 2 && distance >= 0.6 ? 0.04F : 0.0F;
}

float kmMinCurvature(int scanType, double distance)
{
    if (scanType == 0)
        return minCurvatureOfType0(distance);
    // This has to come before the table, whose first row would otherwise give these finest
    // distances 0.2.
    if (isAtMostATenth(distance))
        return 0;
    // The first limit above the distance wins, so the rows must stay in ascending order. A
    // distance of 0.25 is not below 0.2 but is below 0.3, which gives 0.16; from 0.5 up no row
    // matches and 0.04 is returned.
    constexpr std::pair<double, float> kBelow[] = {{0.2, 0.2F}, {0.3, 0.16F}, {0.4, 0.12F}, {0.5, 0.1F}};
    for (const auto& [limit, curvature] : kBelow) {
        if (distance < limit)
            return curvature;
    }
    return 0.04F;
}

/// The setting for a machine of this size, with 2 GiB to spare on each; 0, no limit, for a larger one.
unsigned memoryLimit(PostProcessDat& dat)
{
    // Also in ascending order, for the first match counts. A machine with 32 GiB fails the test
    // for 18, passes the one for 34 and reads "watertightMaxMem32".
    constexpr std::pair<std::uint64_t, const char*> kBelowGiB[] = {{18, "watertightMaxMem16"},
                                                                   {34, "watertightMaxMem32"},
                                                                   {66, "watertightMaxMem64"},
                                                                   {130, "watertightMaxMem128"}};
    for (const auto& [gibibytes, key] : kBelowGiB) {
        // The shift turns GiB into bytes. Even 18 << 30 does not fit into 32 bits, so the table
        // needs its 64-bit type.
        if (getTotalPhyMem() < gibibytes << 30)
            return setting(dat, key).toUInt();
    }
    return 0;
}

/// What both workers do alike.
void configureShared(PostProcessDat& dat, const MeshingChoice& choice, float pointDistance, double referenceArea,
                     OrvenixPostParam& post, TriMeshMergeParam& merge)
{
    VelmConfigStrategy* strategy = PostProcessIrConfigStrategy::getInst();
    choice.remember(dat, strategy);
    // Clearing the one-off distance makes it count for a single job. A caller that wants it must
    // read it before it calls this function.
    dat.setConfigs({{"markerRadius", kMarkerRadius}, {kPointDistanceKey, 0.0}}, strategy);

    choice.applyTo(post);
    // In Closed mode the engine's distance follows from the chosen depth. The tests and merge
    // limits below still use the distance that was passed in, so the two can differ from here on.
    post._pointDist = choice.mode == MeshingMode::Closed ? distanceAtDepth(pointDistance, choice.depth) : pointDistance;
    post._poissonPointWeigt = isAtMostATenth(pointDistance) ? 0.4F : 3.0F;
    // `removeSmall` is a percentage of the reference area, cut to a whole number: 5 percent of
    // 1234.5 is 61.725 and becomes 61. A result below 1 becomes 0.
    post._minSmallPartArea = static_cast<float>(std::trunc(referenceArea * choice.removeSmall / 100));
    post._markerRadius = static_cast<float>(kMarkerRadius);
    post._mergeRate = 2.0F;
    post._waterTight = false;
    post._thinWall = false;
    post._removeBoundary = 0;
    post._deviceType = kInfraredDevice;
    if (choice.mode == MeshingMode::Trimmed) {
        post._poissonDepthTolerance = 1;
        post._poissonRemoveBoundaryRing = 2;
    }
    // Must follow the Trimmed block, so that the finest scans end with 0 boundary rings in that
    // mode too.
    if (isFinestScan(dat.getScanType(), pointDistance)) {
        post._poissonRemoveBoundaryRing = 0;
        post._mtlType = kDetailMaterial;
    }

    merge._minDis = merge._maxDis = pointDistance;
    merge._removeBoundarySpike = false;
    merge._maxFillVNum = 10;
    merge._useDeformation = true;
}

bool isOpenMultiProject(PostProcessDat& dat, const MeshingChoice& choice)
{
    return choice.mode == MeshingMode::Open && dat.getAllUUIDs().size() > 1;
}

} // namespace

float irPointDistance(PostProcessDat& dat)
{
    const float distance = dat.getSolutionMeshPointDis();
    return isPointDistance(distance) ? distance : jobPointDistance(dat);
}

void configureIrEngine(PostProcessDat& dat, const MeshingChoice& choice, bool fast, OrvenixPostParam& post,
                       TriMeshMergeParam& merge)
{
    const int scanType = dat.getScanType();
    const double area = getAlgorithmProxy()->specBoxAreaForIr(&dat);
    const float pointDistance = irPointDistance(dat);
    configureShared(dat, choice, pointDistance, area, post, merge);

    const bool closes = choice.closes();
    // `fast` matters only to an open mesh of several projects; a choice that closes reconstructs
    // regardless of it.
    const bool reconstructs = closes || (isOpenMultiProject(dat, choice) && !fast);
    const bool finest = isFinestScan(scanType, pointDistance);
    // Uses `_pointDist` as the shared step left it, so in Closed mode the curvature follows the
    // depth, while `finest` follows the scan's own distance.
    post._poissonMinCurv = reconstructs ? irMinCurvature(scanType, post._pointDist) : 0.0F;
    if (!reconstructs)
        post._maxMem = memoryLimit(dat);
    // Widens the shared rule, which picks this material for type 0 at its finest distance only.
    if (reconstructs && scanType == 0)
        post._mtlType = kDetailMaterial;
    if (closes && finest)
        post._subdivideLevel = 1;
    // Replaces the 2 rings of the shared step by the configured number. At the finest distance the
    // 0 set there stands.
    if (choice.mode == MeshingMode::Trimmed && !finest)
        post._poissonRemoveBoundaryRing = setting(dat, "nwtRemoveBoundaryRing").toInt();
    if (choice.mode == MeshingMode::Closed)
        post._maxFillParam = kFillEveryHole;

    post._useBdOpt = true;
    VELM_LOG(0) << "configPostParam postParam._useBdOpt:" << post._useBdOpt;
    post._meshingType = MeshingMode::Open;
    VELM_LOG(0) << post.print_self('\n');
}

void configureKMEngine(PostProcessDat& dat, const MeshingChoice& choice, OrvenixPostParam& post,
                       TriMeshMergeParam& merge)
{
    const double area = getAlgorithmProxy()->specBoxAreaForIr(&dat);
    post._boundarySmoothIter = setting(dat, "vq_algo_boundarySmoothIter").toInt();
    VELM_LOG(0) << "vq_algo_boundarySmoothIter: " << post._boundarySmoothIter;
    // Read before configureShared(), which resets this key to 0. A value that is no valid point
    // distance gives way to that of the job.
    const float configured = setting(dat, kPointDistanceKey).toFloat();
    configureShared(dat, choice, isPointDistance(configured) ? configured : jobPointDistance(dat), area, post, merge);

    post._holeSmoothRing = choice.neighborhoodPerimeter;
    // Has to be settled before the curvature below, which is 0 for a plain Open type. With several
    // open projects of scan type 1 at a distance of 0.25 it becomes 0.16.
    if (isOpenMultiProject(dat, choice))
        post._meshingType = MeshingMode::OpenOfSeveral;
    post._poissonMinCurv =
        post._meshingType != MeshingMode::Open ? kmMinCurvature(dat.getScanType(), post._pointDist) : 0.0F;

    constexpr char kLowFeatureLineKey[] = "vq_opentest_set_optstg_of__smooth_feature_line__to_low";
    const bool lowFeatureLine = setting(dat, kLowFeatureLineKey).toBool();
    VELM_LOG(0) << kLowFeatureLineKey << " ==  " << lowFeatureLine;
    // Both conditions must hold; otherwise `_optStg` stays as the shared step left it.
    if (lowFeatureLine && choice.filter == 1)
        post._optStg = kLowFeatureLineStrength;
    VELM_LOG(0) << " postParam._optStg: " << post._optStg;
    VELM_LOG(0) << post.print_self('\n');
}

MultiFusionParam multiFusionParamsFor(float pointDistance, int scanType)
{
    MultiFusionParam fusion;
    fusion.ptDis = pointDistance;
    if (scanType == 0) {
        fusion.tsdfWeightThr = 5.0F;
        fusion.dirNormThr = 0.1F;
        fusion.upsampleWeightThr = 15.0F;
        fusion.partialMode = true;
    } else {
        // The sample count has its own limits, so it changes inside the fine range too. A distance
        // of 0.5 gives level 2, 8 samples and a threshold of 10; 0.6 differs only in its 6
        // samples; 1.0 gives level 0, 6 samples and 2.
        const bool fine = pointDistance < 0.75F;
        fusion.resolutionLevel = fine ? 2 : 0;
        fusion.samplesPerNode = pointDistance < 0.35 ? 40.0F : pointDistance < 0.55 ? 8.0F : 6.0F;
        fusion.tsdfWeightThr = fine ? 10.0F : 2.0F;
    }
    return fusion;
}

} // namespace VelmPostProcess
