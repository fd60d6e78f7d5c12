/*
 * Reads range scans into the data object, optionally registers them against each other, and makes
 * one mesh of them, which is committed when meshing succeeds. meshScans() sets the order: the
 * scans must be read before the parameters, because the point distance and the size of small parts
 * are measured on them, and the memory check needs the finished parameters. The data object's list
 * owns the scans as raw pointers and may hold nulls, so that entry i stays beside path i; most
 * steps therefore work on a copy without the nulls. A registration that is rejected does not stop
 * the meshing, which then uses the transforms as they were.
 */
#include "Generate/PostRangeData.h"

#include "Core/ConfigStrategies.h"
#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Generate/MemoryReqPolicy.h"
#include "Generate/MeshingChoice.h"
#include "Generate/MeshingSteps.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/RangeData.h"
#include "platform/data/Settings.h"
#include "platform/formats/RangeFile.h"
#include "platform/mesh/PointDistance.h"
#include "platform/reconstruction/FixModeMeshing.h"
#include "platform/reconstruction/Registration.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace VelmPostProcess {

using VelmAlgorithm::RangeData;
using VelmAlgorithm::RigidMatrix;

namespace {

constexpr float kMarkerRadius = 7.0F;

/// A registration that leaves this residual, in millimetres, is not trusted.
constexpr double kResidualLimit = 0.1;

/// The hole filler's point distance, in millimetres, that the defaults leave in the configuration for hosts to read;
/// nothing in the plug-in reads it back.
constexpr double kDefaultHoleFillPointDistance = 0.2;

/// The settings of the registration, with their defaults.
struct RegistrationSettings {
    // These values serve twice: configDefualtParams() writes them to the configuration, and
    // globalRegistertion() starts from them and lets the configuration replace each one.
    int sampleStep = 4;
    int rounds = 50;
    double convergence = 0.0001;
    double maxDistance = 5.0;
    double stepFactor = 1.0;
    double percentage = 90.0;

    /// Calls `visit` with the configuration key and the value of each.
    template <class Visit>
    void forEach(Visit visit)
    {
        // The members themselves are passed, not copies, so a visitor that takes a reference can
        // fill them. The type of a member is also the type that is read from the configuration.
        visit("simplification", sampleStep);
        visit("repeat", rounds);
        visit("convergence", convergence);
        visit("max_distance", maxDistance);
        visit("factor_step", stepFactor);
        visit("percentage", percentage);
    }
};

/// The resolution of a closed mesh, by the request's "depth": as an octree depth, or as a multiple of the scans' point
/// distance, depthRatio(). The configuration may override both.
struct Grade {
    int depth;
    const char* depthKey;
    const char* ratioKey;
};

// The index is the grade, from fine to coarse. An octree of depth 11 divides each axis into 2048
// cells, one of depth 9 into 512.
constexpr Grade kGrades[] = {
    {11, "config.stripe_config.poss_depth_h", "rgeHighQualityRatio"},
    {10, "config.stripe_config.poss_depth_m", "rgeMedQualityRatio"},
    {9, "config.stripe_config.poss_depth_l", "rgeLowQualityRatio"},
};
// Without keys, setting() returns its fallback, so an unknown grade gets depth 9 or the plain
// ratio and cannot be overridden.
constexpr Grade kUnknownGrade = {9, nullptr, nullptr};

VelmConfigStrategy* strategy()
{
    return PostProcessGenenalConfigStrategy::getInst();
}

/// The stored value, or `fallback` when there is none, or no key.
template <class T>
T setting(PostProcessDat& dat, const char* key, T fallback)
{
    // The type of the fallback decides the type that is read, so the suffix of a literal at the
    // call matters: 5.0F reads a float, 5.0 a double.
    if (key)
        dat.getConfig(key, fallback, strategy());
    return fallback;
}

/// The entries of the data object's list that hold a scan.
std::vector<RangeData*> presentScans(PostProcessDat& dat)
{
    // This copies the pointers only: the data object still owns the scans, and its own list keeps
    // its nulls. Positions in the result no longer match the list of paths.
    std::vector<RangeData*> scans = dat.getAllRangeData();
    scans.erase(std::remove(scans.begin(), scans.end(), nullptr), scans.end());
    return scans;
}

/// Null when the file is unreadable.
std::unique_ptr<RangeData> readScan(const QString& path)
{
    auto scan = std::make_unique<RangeData>();
    if (const int result = VelmAlgorithm::CRangeDataIO::read_rge(path.toStdString(), *scan, 0); result != 0) {
        VELM_LOG(0) << "read  rge, ret: " << result << ", prj: " << path;
        return nullptr;
    }
    scan->squeeze(true);
    if (!scan->is_legal()) {
        VELM_LOG(0) << path << ", legal";
        scan->repair_illegal();
    }
    // A file without normals gets them computed here. The arrays are enabled first, then the index
    // map is built, which update_VNrv() needs as its input.
    if (!scan->has_normals()) {
        scan->enable_vNrv();
        scan->enable_vFlag();
        Eigen::MatrixXi cells;
        scan->create_vertices_index_map(cells);
        scan->update_VNrv(cells);
    }
    return scan;
}

// updateRangeRt() and setRangeRt() share this test, so that both leave the same scans alone. A
// null entry counts as not registrable.
bool isRegistrable(const RangeData* scan)
{
    return scan && scan->kept_count() >= VelmAlgorithm::kMinRegistrationPoints;
}

/// A tenth more than the marker's size. Size 3 counts as 4, and a radius that is enlarged already stays.
float enlargedMarkerRadius(float radius)
{
    // The tolerance is needed because the radius is a float: 1.1F differs from the double 1.1 by
    // about 2e-8, and an exact comparison would enlarge it again.
    const auto isNear = [radius](double size) { return std::abs(radius - size) <= 1e-6; };
    for (const double size : {1.0, 2.0, 4.0, 6.0}) {
        if (isNear(1.1 * size))
            return static_cast<float>(1.1 * size);
    }
    // Reached only by radii that are not enlarged yet: 6 gives 6.6, and 3 gives 4.4. A radius of
    // 4.4 has already returned unchanged from the loop.
    return static_cast<float>(1.1 * (isNear(3.0) ? 4.0 : radius));
}

/// Enlarges the markers of the scans for as long as it lives.
class EnlargedMarkers {
public:
    explicit EnlargedMarkers(const std::vector<RangeData*>& scans)
    {
        // All radii are saved before the first one changes, and the new ones are computed from the
        // saved values. A scan that is listed twice is therefore enlarged once and still restored
        // correctly.
        for (RangeData* scan : scans) {
            for (VelmAlgorithm::RefPtsData& marker : scan->refPts)
                saved_.emplace_back(&marker, marker.radius);
        }
        for (const auto& [marker, radius] : saved_)
            marker->radius = enlargedMarkerRadius(radius);
    }

    // Being a destructor, this restores the radii on every way out of the scope, also after a
    // failed meshing.
    ~EnlargedMarkers()
    {
        for (const auto& [marker, radius] : saved_)
            marker->radius = radius;
    }

    Q_DISABLE_COPY_MOVE(EnlargedMarkers)

private:
    // These point into the refPts of the scans, so no scan may be deleted, nor its markers added
    // or removed, while this object lives.
    std::vector<std::pair<VelmAlgorithm::RefPtsData*, float>> saved_;
};

/// A scan without points would decide the point distance and the texture for all. Its entry stays, empty, beside its
/// path.
void leaveOutEmptyScans(PostProcessDat& dat)
{
    std::vector<RangeData*>& scans = dat.getAllRangeData();
    const std::vector<QString>& paths = dat.getAllRangeDataFullPath();
    for (std::size_t i = 0; i < scans.size(); ++i) {
        if (scans[i] && scans[i]->kept_count() == 0) {
            VELM_LOG(0) << "rangeData(" << i
                        << ") has no points and is left out: " << (i < paths.size() ? paths[i] : QString());
            // The list owns its scans, so the scan is freed here and its entry set to null at
            // once; a later clearing of the list must not meet the old pointer.
            delete scans[i];
            scans[i] = nullptr;
        }
    }
}

/// A scan whose points repeat a few places, as a frame that a sensor filled with zeros does, gives no surface, and
/// registration leaves it where it is. So does it with a scan that is merely small, unlogged.
void logScansWithoutSurface(PostProcessDat& dat)
{
    // The points of every scan would be examined for the log alone, so the work is skipped when
    // nothing would be written.
    if (!isLogged(0))
        return;
    const std::vector<RangeData*>& scans = dat.getAllRangeData();
    const std::vector<QString>& paths = dat.getAllRangeDataFullPath();
    for (std::size_t i = 0; i < scans.size(); ++i) {
        if (!scans[i])
            continue;
        const auto [valid, places] = VelmAlgorithm::registration_points(*scans[i]);
        // Five valid points at five places are merely few, and 5 < 5 logs nothing. A large scan
        // whose points all share one place stays below the minimum and is logged.
        if (places < std::min(valid, VelmAlgorithm::kMinRegistrationPoints)) {
            VELM_LOG(0) << "rangeData(" << i << ") has too few distinct points and is left out of registration: "
                        << (i < paths.size() ? paths[i] : QString());
        }
    }
}

void logPointDistances(const VelmAlgorithm::BaseTriMesh& mesh)
{
    if (!isLogged(0))
        return;
    float distance = 0;
    VelmAlgorithm::estimate_point_dis_mesh(mesh, distance);
    VELM_LOG(0) << "estimate_point_dis_mesh End, pointDis: " << distance;
    VelmAlgorithm::estimate_point_dis_cloud(mesh, distance);
    VELM_LOG(0) << "estimate_point_dis_cloud End, pointDis: " << distance;
}

} // namespace

// An asynchronous request fails here, before any file is read or any parameter changed.
int PostRangeData::runMeshing(VelmAlgorithm::MeshingMode mode, bool async)
{
    return async ? kJobFailed : meshScans(mode);
}

int PostRangeData::meshScans(VelmAlgorithm::MeshingMode mode)
{
    readRangeData();
    if (dat->getAllRangeData().empty()) {
        setLastError(EC_NoRangeData);
        return kJobFailed;
    }
    leaveOutEmptyScans(*dat);
    calcHaveTexture();
    // The defaults go in before the steps that read the configuration. The registration below
    // reads its settings back from the keys written here.
    configDefualtParams();
    configMeshingParam();
    configPostParam(mode);
    // Hosts spell this key so; "globalRegistration" asks for the registration alone.
    if (getBoolParam("isGlobalRegistertion"))
        globalRegistertion(false);

    // The check takes its numbers from configPostParam(), so it cannot move above it. For a closed
    // mesh the point distance is already multiplied by the ratio, or else the depth is set.
    const auto policy = createMemoryReqPolicy(kRangeData, dat);
    policy->skip = getBoolParam("ignoreCheckMemory");
    policy->pointDistance = postParam._pointDist;
    policy->depth = static_cast<float>(postParam._poissonDepth);
    if (!policy->ask({}))
        return kJobRefusedForMemory;
    return mesh() ? kJobDone : kJobFailed;
}

void PostRangeData::readRangeData()
{
    dat->clearAllRangeData();
    const std::vector<QString> paths = dat->getAllRangeDataFullPath();
    std::vector<RangeData*>& scans = dat->getAllRangeData();
    // With the room reserved, push_back() has nothing to allocate, so a scan that release() has
    // let go of cannot be lost to an exception.
    scans.reserve(paths.size());
    for (const QString& path : paths) {
        // One missing file discards the scans read so far as well, whereas an unreadable one only
        // leaves a null and the reading goes on.
        if (!QFileInfo::exists(path)) {
            dat->clearAllRangeData();
            return;
        }
        scans.push_back(readScan(path).release());
    }
    if (presentScans(*dat).empty())
        dat->clearAllRangeData();
}

void PostRangeData::checkRangeData()
{
    std::vector<RangeData*>& scans = dat->getAllRangeData();
    std::vector<QString>& paths = dat->getAllRangeDataFullPath();
    // Running backwards, an erasure moves only entries that were already visited. The test comes
    // before the decrement, so three entries give 2, 1, 0 and the unsigned index never wraps in
    // the body.
    for (std::size_t i = scans.size(); i-- > 0;) {
        if (scans[i] && scans[i]->kept_count() > 0)
            continue;
        delete scans[i];
        scans.erase(scans.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < paths.size())
            paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

int PostRangeData::configDefualtParams()
{
    QVariantMap values{
        {"unwatertightMaxFillParam", 10},
        {"mesh_opt_holeFill_removeSmallPart", 1.0},
        {"mesh_opt_holeFill_pointDistance", kDefaultHoleFillPointDistance},
        {"mesh_opt_holeFill_markerRdius", 4.4},
        {"mesh_opt_holeFill_spikeSensitivity", 0.4},
        {"mesh_opt_faceLimit", 2500000},
        {"fillMarkerHole", true},
        {"poissonPointWeigt", 5.0},
    };
    // Taken from a fresh object, so the defaults of the registration are written down in one place
    // only.
    RegistrationSettings().forEach([&values](const char* key, auto value) { values[key] = value; });
    dat->setConfigs(values, strategy());
    return 1;
}

int PostRangeData::configMeshingParam()
{
    meshingParam.mode = 0;
    meshingParam.simpRange = setting(*dat, "simpRange", false);
    meshingParam.maxAngle = setting(*dat, "maxAngle", 63.0F);
    meshingParam.overlapSample = setting(*dat, "overlapSample", 2.0F);
    // Only the lowest byte of the stored number counts: 1 gives true, 256 gives false.
    meshingParam.lowMemory = (setting(*dat, "lowMemory", 1) & 0xFF) != 0;
    return 1;
}

int PostRangeData::configPostParam(VelmAlgorithm::MeshingMode mode)
{
    const double area = specBoxArea();
    choice.remember(*dat, strategy());
    dat->setTextureFusionWithMask(setting(*dat, "texture_fusion_with_mask", true));

    // This comes first because the assignments below must win over whatever it puts into the same
    // fields.
    choice.applyTo(postParam);
    postParam._meshingType = mode;
    postParam._pointDist = scanPointDistance();
    // removeSmall is a percentage of specBoxArea(). A diagonal of 200 mm gives an area of 400, of
    // which 1 percent is 4.
    postParam._minSmallPartArea = static_cast<float>(area * (choice.removeSmall / 100));
    postParam._markerRadius = kMarkerRadius;
    postParam._waterTight = VelmAlgorithm::closes(mode);
    postParam._poissonPointWeigt = setting(*dat, "config.common_para_config.poissonPointWeigt", 5.0F);
    // A closed mesh has its marker holes filled whatever was chosen. The resolution has to follow
    // the assignment of _pointDist, which it multiplies in place.
    if (mode == VelmAlgorithm::MeshingMode::Closed) {
        postParam._fillMarkerHole = true;
        configClosedResolution(choice.depth);
    }
    VELM_LOG(0) << postParam.print_self('\n');
    return 1;
}

/// The first scan stands for all.
float PostRangeData::scanPointDistance() const
{
    const std::vector<RangeData*> scans = presentScans(*dat);
    if (scans.empty())
        return kFallbackPointDistance;
    float estimate = 0;
    // The estimate counts only when the call returns 0; otherwise the fallback is used, as it is
    // when there is no scan.
    if (VelmAlgorithm::estimate_point_dis_cloud(*scans.front(), estimate) == 0)
        return estimate;
    VELM_LOG(0) << "post param, fpointDis: " << estimate;
    return kFallbackPointDistance;
}

void PostRangeData::configClosedResolution(int grade)
{
    const Grade& row = grade >= 0 && grade < static_cast<int>(std::size(kGrades)) ? kGrades[grade] : kUnknownGrade;
    // The resolution is given in one of two ways. Here the depth carries it, and the point
    // distance stays as measured.
    if (!setting(*dat, "usePointDistInMesh", true)) {
        postParam._poissonDepth = setting(*dat, row.depthKey, row.depth);
        return;
    }
    const double ratio = setting(*dat, row.ratioKey, depthRatio(grade, DepthSteps::Wide));
    VELM_LOG(0) << "resolution: " << grade << ", ratio: " << ratio << ", pd: " << postParam._pointDist;
    // Here the point distance carries the resolution, and the depth is set to 0. A measured
    // distance of 0.2 with a ratio of 1.5 becomes 0.3, so a larger ratio means a coarser mesh.
    postParam._poissonDepth = 0;
    postParam._pointDist = static_cast<float>(postParam._pointDist * ratio);
}

double PostRangeData::specBoxArea()
{
    VELM_LOG(0) << "specBoxArea begin";
    VelmAlgorithm::BoundingBox all;
    for (const RangeData* scan : presentScans(*dat)) {
        // A scan without points has a box of zeros, which would stretch the union to the origin.
        if (scan->kept_count() == 0)
            continue;
        VelmAlgorithm::BoundingBox box;
        scan->get_global_boundBox(box.min, box.max);
        all.extend(box);
    }
    // A box of 300 by 400 by 0 mm gives 30² + 40² = 2500.
    const double area = (0.1 * all.size().cast<double>()).squaredNorm();
    VELM_LOG(0) << area;
    return area;
}

bool PostRangeData::mesh()
{
    const std::vector<RangeData*>& entries = dat->getAllRangeData();
    std::size_t points = 0;
    // The full list is walked, nulls included, so that the logged number is also the index of the
    // scan's path.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) {
            VELM_LOG(0) << "rangeData(" << i << ") is empty.";
            continue;
        }
        // The colours are removed from the scans themselves, and before meshing, so that the
        // mesher does not get colours for some scans only.
        if (!isAllHaveTexture())
            entries[i]->disable_vColor();
        points += entries[i]->vCoords.size();
    }
    VELM_LOG(0) << "pointsCloudCount: " << points;
    // Leaving here, before jobMesh is cleared, keeps the previous mesh when there is nothing to
    // mesh.
    if (points == 0)
        return false;

    VELM_LOG(0) << "fix_mode_meshing Begin";
    const std::clock_t start = std::clock();
    jobMesh.clear();
    std::vector<RangeData*> scans = presentScans(*dat);
    // This has to stand before the meshing call and stay in scope during it, since the mesher
    // reads the radii from the scans.
    const EnlargedMarkers enlarged(scans);
    const int result = VelmAlgorithm::fix_mode_meshing(scans, jobMesh, meshingParam, postParam, {},
                                                       kMeshingEngineProgress.publisher());
    VELM_LOG(0) << "fix_mode_meshing End, time: " << (std::clock() - start) * 1000 / CLOCKS_PER_SEC
                << "ms, ret:" << result;
    // A failure returns before commitJobMesh(), so this run commits nothing.
    if (jobResultOf(result) != kJobDone)
        return false;
    logPointDistances(jobMesh);
    commitJobMesh();
    return true;
}

int PostRangeData::globalRegistertion(bool reread)
{
    // meshScans() passes false: it has just read the files, and reading again would bring back the
    // scans that it left out as empty.
    if (reread)
        readRangeData();
    RegistrationSettings settings;
    settings.forEach([this](const char* key, auto& value) { dat->getConfig(key, value, strategy()); });
    VelmAlgorithm::set_omp_num_threads(4);

    const std::vector<RangeData*> scans = presentScans(*dat);
    // Paths without a usable scan are an error. Without any paths the next test ends the call as
    // done.
    if (scans.empty() && !dat->getAllRangeDataFullPath().empty()) {
        setLastError(EC_NoRangeData);
        return kJobFailed;
    }
    // A single scan has nothing to be aligned with.
    if (scans.size() < 2)
        return kJobDone;

    const auto withMarkers = static_cast<std::size_t>(
        std::count_if(scans.begin(), scans.end(), [](const RangeData* scan) { return !scan->refPts.empty(); }));
    // Markers are used only when every scan has some: with three scans, two of them with markers,
    // they are ignored.
    const bool ignoreMarkers = withMarkers < scans.size();
    VELM_LOG(0) << "globalRegistertion begin.";
    VELM_LOG(0) << "globalRegistertion part(" << (ignoreMarkers ? "1-3" : "1-2") << "): " << withMarkers
                << scans.size();
    logScansWithoutSurface(*dat);

    const auto reach = static_cast<float>(settings.maxDistance);
    double residual = 0;
    std::vector<RigidMatrix> deltas;
    const int result = VelmAlgorithm::global_registertion(
        {scans.begin(), scans.end()}, static_cast<float>(settings.stepFactor), settings.sampleStep, reach, reach,
        settings.rounds, settings.convergence, settings.percentage, ignoreMarkers, true, residual, deltas, {});
    VELM_LOG(0) << "globalRegistertion end, ret: " << result << ",  errorValue:" << residual;
    // A result of 0 stores EC_PPOK even if the residual is rejected below, so that rejection shows
    // only in the return value.
    setLastError(EC_PPOK + static_cast<unsigned>(result));

    const bool accepted = result == 0 && residual < kResidualLimit;
    if (accepted)
        updateRangeRt(scans, deltas);
    dat->setUpdate(true);
    return accepted ? kJobDone : kRegistrationRejected;
}

void PostRangeData::updateRangeRt(const std::vector<RangeData*>& rangeData, const std::vector<RigidMatrix>& delta)
{
    // Entry i of both lists means the same scan, so the caller must pass the very list that was
    // registered. The delta stands on the left and thus acts on points that the old transform has
    // already placed.
    for (std::size_t i = 0; i < std::min(rangeData.size(), delta.size()); ++i) {
        if (isRegistrable(rangeData[i]))
            rangeData[i]->RT = delta[i] * rangeData[i]->RT;
    }
}

// The old transform is not used, so a second call with the same transforms changes nothing,
// whereas updateRangeRt() would add its deltas again.
void PostRangeData::setRangeRt(const std::vector<RangeData*>& rangeData, const std::vector<RigidMatrix>& transforms)
{
    for (std::size_t i = 0; i < std::min(rangeData.size(), transforms.size()); ++i) {
        if (isRegistrable(rangeData[i]))
            rangeData[i]->RT = transforms[i];
    }
}

} // namespace VelmPostProcess
