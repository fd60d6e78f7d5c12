/*
 * Carries one meshing run through the engine held in `impl_`: it refines and stores copies of the
 * projects' meshes, hands them over with their markers, searches the copies for holes, and fuses
 * into the borrowed mesh. Copies and markers are kept in maps by project name, which is how the
 * hole search finds what the merging left. The mode stored with the parameters is read again at
 * the fusion, so the parameters have to be set first.
 */
#include "LaserScan/include/LaserMeshAlgo.h"

#include "Core/MemoryInfo.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingSteps.h"
#include "LaserScan/src/inner/LaserMeshAlgoImpl.h"
#include "LaserScan/src/inner/LaserParameters.h"
#include "LaserScan/src/inner/LaserSupport.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "km_common/src/DebugArchive.h"
#include "km_common/src/MeshHoleInfo.h"
#include "platform/data/Result.h"
#include "platform/data/Triangle.h"
#include "platform/formats/MeshFile.h"
#include "platform/mesh/MarkerHoles.h"
#include "platform/mesh/Repair.h"

#include <algorithm>
#include <optional>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr char kLineIndex[] = "lineIndex";

/// A hole within this many of a marker's radii is that marker's.
constexpr double kMarkerReach = 1.5;

/// Cleans a mesh that still has the line indices of its marching cubes, which are then used up.
void refineByLineIndex(BaseTriMesh& mesh, float pointDistance)
{
    const auto property = mesh.properties.find(kLineIndex);
    std::vector<int>* lineIndex =
        property == mesh.properties.end() ? nullptr : property->second.get<std::vector<int>>();
    if (!lineIndex || lineIndex->empty())
        return;
    // The list must hold one index per vertex to be usable. On a mismatch the refinement is
    // skipped with a log line and the mesh keeps its shape.
    if (lineIndex->size() == mesh.vCoords.size()) {
        std::vector<int> indices = std::move(*lineIndex);
        VELM_LOG(0) << "refine_marching_cube begin.";
        const int result = refine_marching_cube(mesh, pointDistance, indices, true);
        VELM_LOG(0) << "refine_marching_cube_ret = " << result;
    } else {
        VELM_LOG(1) << "mergeMeshes lineIndex->size() != mesh->get_vn()";
    }
    // Dropped in both cases: the values were either moved out above or do not fit the vertices. It
    // also means that a second call on the same mesh returns early.
    mesh.remove_property(kLineIndex);
}

/// Stores a refined copy of `mesh`, and returns it unless it is empty.
BaseTriMesh* storeCopy(std::map<QString, BaseTriMesh>& copies, const QString& name, const BaseTriMesh* mesh,
                       float pointDistance)
{
    if (!mesh)
        return nullptr;
    // The first copy under a name stays, and a later mesh of that name is ignored. The caller's
    // mesh is not touched, and since map nodes do not move, the returned pointer survives the
    // merging of further projects.
    BaseTriMesh& copy = copies.try_emplace(name, *mesh).first->second;
    // An empty copy remains in the map although null is returned, so its project still counts as
    // stored in getMeshHoleInfo().
    if (copy.vCoords.empty())
        return nullptr;
    refineByLineIndex(copy, pointDistance);
    return &copy;
}

bool isMarkerHole(const std::vector<Eigen::Vector3f>& rim, const MarkerData& markers)
{
    // Radii are looked up by the index of the coordinate, so both lists must have the same length.
    // A marker of radius 4 claims holes within 6.
    for (std::size_t k = 0; k < markers.markerCoord.size(); ++k)
        if (is_marker_hole(rim, markers.markerCoord[k], static_cast<float>(kMarkerReach * markers.markerRadius[k])))
            return true;
    return false;
}

// Reads the engine's point distance, so it must run after the parameters are set. A distance of
// 0.4 gives 0.4 for both merging limits and 0.2 for the deformation.
void setMergingOfProjects(OrvenixPost& engine, std::optional<MeshingMode> mode)
{
    engine.param._meshingType = laserMeshingType(mode, MeshingMode::Open);
    engine.merge_param._useProjPipeline = true;
    engine.merge_param._useDeformation = true;
    engine.merge_param._minDis = engine.merge_param._maxDis = engine.param._pointDist;
    engine.merge_param._maxDeforProjDist = engine.param._pointDist / 2;
}

} // namespace

LaserMeshAlgo::LaserMeshAlgo(Mesh* mesh)
{
    LASER_LOG("LaserMeshAlgo") << "obj: LaserMeshAlgo";
    impl_ = std::make_unique<_inner_ns::LaserMeshAlgoImpl>(mesh);
}

// Defined here because destroying `impl_` needs the complete type, which the header only declares.
LaserMeshAlgo::~LaserMeshAlgo()
{
    LASER_LOG("~LaserMeshAlgo") << "obj: ~LaserMeshAlgo";
}

OrvenixPost* LaserMeshAlgo::getAlgoInner() const
{
    // Points into `impl_`, so it is valid no longer than this object.
    return &impl_->algorthPost;
}

BaseTriMesh* LaserMeshAlgo::mesh() const
{
    return impl_->mesh;
}

void LaserMeshAlgo::setPointDis(double distance)
{
    impl_->algorthPost.set_default_param(static_cast<float>(distance));
}

void LaserMeshAlgo::setMeshAlgorithmParam(const QVariantMap& request, std::optional<MeshingMode> mode)
{
    configureLaserEngine(impl_->algorthPost, request, mode);
    // Kept for fuisionMeshData(), which takes no mode of its own.
    impl_->mode = mode;
}

void LaserMeshAlgo::getExRadius(float pointDistance, MarkerData& markers, bool isNeedFillMarkerHole)
{
    // The result overwrites the input, so a second call on the same markers would treat radii as
    // diameters.
    for (float& size : markers.markerRadius)
        size = getHoleRadius(pointDistance, size, isNeedFillMarkerHole);
    VELM_LOG(0) << "markerData.markerRadius.size:" << markers.markerRadius.size();
}

double LaserMeshAlgo::getRemovalMarkerRadiusIncrement(double pointDistance, double radius)
{
    // The margin counted in fifths of the radius. In the second case a distance of 1 gives 1.7, so
    // a radius of 5 becomes 6.7; from a distance of 3 on, the cap of 3.7 holds and the same radius
    // becomes 8.7.
    const double fifths =
        pointDistance < kFineScanLimit ? fineScanMarkerMargin(pointDistance) : std::min(pointDistance + 0.7, 3.7);
    return radius + fifths * radius / 5;
}

bool LaserMeshAlgo::mergeMeshes(const Mesh* normalMesh, const Mesh* sophyMesh, float normalDistance,
                                float sophyDistance, const MarkerData& markers, const QString& name)
{
    Mesh* normal = storeCopy(impl_->normalMeshMap, name, normalMesh, normalDistance);
    Mesh* sophy = storeCopy(impl_->sophyMeshMap, name, sophyMesh, sophyDistance);
    const bool taken = impl_->handOver(normal, sophy, sophyDistance, markers);
    // Writes the mesh as the caller gave it, not the refined copy.
    if (normalMesh && laserSetting("vq_is_save_temp_data_before", false))
        write_mesh(diagnosticFile(name + "_mesh_data.stl"), *normalMesh, true);
    // Stored even when the engine refused the meshes, so that a name found in the normal mesh map
    // also has its markers.
    impl_->markerDataMap.try_emplace(name, markers);
    return taken;
}

std::unique_ptr<MeshHoleInfo> LaserMeshAlgo::getMeshHoleInfo(const QVariantMap& request) const
{
    auto info = std::make_unique<MeshHoleInfo>();
    info->ratio = 0.8;
    info->minHolePerimeter = laserSetting("test_min_thr_hole_perimeter", 10.0);
    info->maxHolePerimeter = laserSetting("test_max_thr_hole_perimeter", 300.0);

    const QString name = request.value("prjName").toString();
    const auto stored = impl_->normalMeshMap.find(name);
    // For an unknown project the limits and the ratio are filled in, and the hole list stays
    // empty.
    if (stored == impl_->normalMeshMap.end())
        return info;
    const MarkerData& markers = impl_->markerDataMap.at(name);
    info->markerPoints = markers.markerCoord;
    info->markerNormals = markers.markerNormal;
    // The first marker's radius stands for the project here, while the filter below uses the
    // radius of each marker.
    info->radius = markers.markerRadius.empty() ? 0.0 : markers.markerRadius.front();
    info->exRadius = kMarkerReach * info->radius;

    decltype(info->holeHalfedges) holes;
    decltype(info->holePoints) rims;
    // The upper limit goes into the search and the lower one is tested below. With the default
    // limits, a rim of perimeter 8 is dropped and one of exactly 10 is kept.
    getAlgorithmProxy()->getHoles(&stored->second, holes, rims, -1, info->maxHolePerimeter);
    for (std::size_t i = 0; i < holes.size(); ++i)
        if (polygon_perimeter(rims[i]) >= info->minHolePerimeter && !isMarkerHole(rims[i], markers))
            info->holeHalfedges.push_back(std::move(holes[i]));
    // Comes after the filter, so that it gets the list without the marker holes.
    find_hole_to_opt_without_marker(&stored->second, *info);
    return info;
}

bool LaserMeshAlgo::checkMemory(QVariantMap& request) const
{
    constexpr int kMegabyteShift = 20;
    const qulonglong neededBytes = impl_->algorthPost.estimate_mem_request();
    const qulonglong needed = neededBytes >> kMegabyteShift;
    VELM_LOG(0) << "memoryRequest:" << neededBytes;

    unsigned long total = 0, available = 0, totalPages = 0, availablePages = 0;
    getPhyMemInfo(total, available, totalPages, availablePages);
    // Shifting by 20 bits divides by 1,048,576, so 4,294,967,296 becomes 4096.
    for (unsigned long* figure : {&total, &available, &totalPages, &availablePages})
        *figure >>= kMegabyteShift;
    VELM_LOG(0) << "--------";
    VELM_LOG(0) << "totalPage:" << totalPages;
    VELM_LOG(0) << "availPage:" << availablePages;
    VELM_LOG(0) << "totalPhy:" << total;
    VELM_LOG(0) << "availPhy:" << available;
    VELM_LOG(0) << "memoryRequest:" << needed << " MB.";
    VELM_LOG(0) << "--------";

    const qulonglong most = std::max(available, availablePages);
    const int reserve = laserSetting("reserved_memory", 800);
    // The reserve is capped before the subtraction because the type is unsigned: 4000 less 800
    // gives 3200, while 500 gives 0 instead of wrapping to a huge number.
    const qulonglong adjusted = most - std::min(most, static_cast<qulonglong>(reserve));
    VELM_LOG(0) << "reserved_memory:" << reserve << " MB.";
    VELM_LOG(0) << "adjustedMemory:" << most << " MB.";
    VELM_LOG(0) << "adjustedMemory:" << adjusted << " MB.";
    request.insert(
        {{"reserved_memory", reserve}, {"maxVal", most}, {"adjustedMemory", adjusted}, {"memoryRequest", needed}});
    VELM_LOG(0) << "macOS skip mem check,return true.";
    return true;
}

bool LaserMeshAlgo::fuisionMeshData(int projectCount, const std::function<int(int)>& progress)
{
    constexpr char kOperation[] = "fuisionMeshData";
    OrvenixPost& engine = impl_->algorthPost;
    setUpDebugArchive(impl_->configSQLite);
    const std::optional<MeshingMode> mode = impl_->mode;
    // A single project keeps the meshing type and merging values that setMeshAlgorithmParam()
    // left.
    if (projectCount >= 2)
        setMergingOfProjects(engine, mode);
    // An absent mode compares unequal to Open and so gets -1.
    engine.param._markerThickness = mode == MeshingMode::Open ? 0.8F : -1.0F;

    int result = kSuccess;
    timedStep(kOperation, "run_post", [&] { result = engine.run_post(progress, {}); });
    LASER_LOG(kOperation) << "fuisionMeshData run_post result: " << result;
    setProcessBar(64, kOperation);
    setProcessBar(68, kOperation);
    LASER_LOG(kOperation) << " meshData face: " << mesh()->faces.size();

    mesh()->disable_vColor();
    mesh()->disable_texture();
    // Clears the flag that LaserMeshAlgoObject::admit() sets when it refuses a run.
    storeLaserSetting("mesh_fail", false);
    // A run that succeeds without making a face is turned into kEmptyData, so that it counts as a
    // failure; other codes pass through unchanged.
    return jobResultOf(result == kSuccess && mesh()->faces.empty() ? kEmptyData : result) == kJobDone;
}

int LaserMeshAlgo::writeMesh(const std::string& path) const
{
    return write_mesh(path, *mesh(), true);
}

} // namespace VelmPostProcess
