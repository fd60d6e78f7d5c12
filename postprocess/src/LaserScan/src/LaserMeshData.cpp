/*
 * Keeps the projects of a laser meshing job in prjData_ and passes them to algo_, which does the
 * meshing. loadProjectsData() has to come first, because the box, the merging and the project
 * count are taken from that store. mergePrjData() gives the engine the meshes and then the frames,
 * fuisionMeshData() works on what was merged, and writeMeshFile() puts out the result. The methods
 * for hole clouds read the frames from the project manager instead.
 */
#include "LaserScan/include/LaserMeshData.h"

#include "LaserScan/include/LaserMeshAlgo.h"
#include "LaserScan/src/inner/LaserFrames.h"
#include "LaserScan/src/inner/LaserSupport.h"
#include "km_common/src/MeshHoleInfo.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Result.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/OrvenixPost.h"

namespace VelmPostProcess {

using namespace VelmAlgorithm;
using BoundingBoxDevideNs::PointLists;

namespace {

/// A mesh of fewer vertices is not measured.
constexpr std::size_t kMinMeasuredVertices = 100;

// Null counts as not measured, so callers pass a project's mesh pointer unchecked. A mesh of 99
// vertices is left out, one of 100 is taken.
bool isMeasured(const BaseTriMesh* mesh)
{
    return mesh && mesh->vCoords.size() >= kMinMeasuredVertices;
}

/// Reads no frame of a project without holes.
SharedClouds cloudsAround(const char* operation, VelmProjectsManager& manager, const QString& name,
                          const PointLists& holes, HoleGrid grid)
{
    ProjectDataInner project(manager, name);
    if (holes.empty())
        return {};
    project.readFrames(manager);
    return collectHoleClouds(operation, project, holes, grid);
}

/// Shows the engine the project's frames, whose own normals tell the side of its mesh where the frames are in a frame
/// shared by all. They only help: frames that cannot lend them fail nothing.
void lendSides(VelmProjectsManager& manager, const QString& name, OrvenixPost& engine)
{
    // The vector of clouds below holds plain pointers into this object, which therefore has to
    // live until add_side_frames() has returned.
    ProjectDataInner project(manager, name);
    project.readFrames(manager);
    std::vector<const Cloud*> clouds;
    std::vector<RigidMatrix> poses;
    for (const FrameGroup* group : {&project.normal, &project.detail}) {
        for (std::size_t k = 0; k < group->clouds.size(); ++k) {
            clouds.push_back(group->clouds[k].get());
            // The project's placement is combined with the pose of the frame within the project,
            // so that frames of differently placed projects end up in one common frame. Clouds and
            // poses are matched by index and must be pushed in pairs.
            poses.push_back(project.placement * group->poses[k]);
        }
    }
    if (const int result = engine.add_side_frames(clouds, poses); result != kSuccess)
        VELM_LOG(0) << "add_side_frames, " << name << ", ret: " << result;
}

} // namespace

LaserMeshData::LaserMeshData(CommonLib::VelmQObject* parent) : PostProcessDat(parent)
{
    LASER_LOG("LaserMeshData") << "obj: LaserMeshData";
}

LaserMeshData::~LaserMeshData()
{
    LASER_LOG("~LaserMeshData") << "obj:~LaserMeshData";
}

std::vector<CameraInParam>& LaserMeshData::getCameraInParams()
{
    // The list is a member and is handed out by reference, so it is emptied first, or repeated
    // calls would pile up cameras. It holds one entry at most, and none when there is no manager
    // or the reading fails.
    cameraInParams_.clear();
    CameraInParam camera;
    if (VelmProjectsManager* manager = getMultiPrjManager(this); manager && manager->readLeftCameraInParam({}, camera))
        cameraInParams_.push_back(camera);
    return cameraInParams_;
}

void LaserMeshData::loadProjectsData(const QVariantMap& request)
{
    // A request without the entry, or with one of another type, leaves the projects loaded before
    // in place. An empty set has to be passed explicitly to drop them.
    if (const QVariant projects = request["projectData"]; projects.canConvert<TotalLasePrjDataToMesh>())
        prjData_ = projects.value<TotalLasePrjDataToMesh>();
}

double LaserMeshData::specBoxArea() const
{
    // One box is spanned over the normal meshes of the projects, each point first moved by the
    // project's placement, since the meshes' own coordinates cannot be compared with each other.
    // Meshes that are null or too small add nothing.
    BoundingBox box;
    for (const auto& [key, project] : prjData_.prjs) {
        if (!isMeasured(project.normalMesh.get()))
            continue;
        for (const Eigen::Vector3f& point : project.normalMesh->vCoords)
            box.extend(project.rt.apply(point));
    }
    // The side is a tenth of the box diagonal. A box of 30 x 40 x 0 has a diagonal of 50, which
    // gives a side of 5 and a result of 25.
    const double length = 0.1 * box.size().cast<double>().norm();
    return length * length;
}

void LaserMeshData::getModelBox(const BaseTriMesh* mesh, QVariantMap& info)
{
    // The size is measured along the mesh's own axes, without any placement: x is the width, y the
    // length and z the height. A mesh that is not measured gets the size of a default box, so the
    // three keys are set in either case.
    const Eigen::Vector3d size = (isMeasured(mesh) ? mesh->bounds() : BoundingBox()).size().cast<double>();
    info.insert({{"width", size.x()}, {"length", size.y()}, {"height", size.z()}});
}

void LaserMeshData::initAlgoParam(const QVariantMap& request, std::optional<MeshingMode> mode)
{
    if (algo_)
        algo_->setMeshAlgorithmParam(request, mode);
}

bool LaserMeshData::checkMemory(QVariantMap& request)
{
    return algo_ && algo_->checkMemory(request);
}

bool LaserMeshData::fuisionMeshData(const std::function<int(int)>& progress)
{
    // The count passed on is that of the stored projects, including those that mergePrjData()
    // passed over for having no mesh.
    return algo_ && algo_->fuisionMeshData(static_cast<int>(prjData_.prjs.size()), progress);
}

int LaserMeshData::writeMeshFile(const std::string& path)
{
    return algo_ ? algo_->writeMesh(path) : kEmptyData;
}

bool LaserMeshData::mergePrjData(const QVariantMap& request, PostProcessDat* dat, ScanProjectMesh::IntelliMode mode)
{
    // Becomes false as soon as one project is not taken, and stays so. The &= below still
    // evaluates its right side, so a failing project does not keep the later ones from being
    // merged.
    bool allTaken = true;
    for (const auto& [key, project] : prjData_.prjs) {
        if (!project.normalMesh && !project.sophyMesh) {
            LASER_LOG("mergePrjData") << "refMesh is null, continue";
            continue;
        }
        const QString name = QString::fromStdString(key);
        const float distance = project.pointDistance(LaserPrjDataToMesh::Normal);
        // A copy, so that getExRadius() works on markers of this round and not on those stored
        // with the project.
        MarkerData markers = *project.getMarkerData();
        LaserMeshAlgo::getExRadius(distance, markers, request["isNeedFillMarkerHole"].toBool());

        BaseTriMesh generated;
        // The generated mesh stays empty when the mode is off or the project has just a detail
        // mesh. In the second case the pointer chosen below is null, and mergeMeshes() is given
        // the detail mesh alone.
        if (mode != ScanProjectMesh::Off && project.normalMesh)
            ScanProjectMesh::GeneratePointCloud(dat, static_cast<float>(prjData_.curPointDist), mode,
                                                *project.normalMesh, true, name, &generated);
        // Where no points could be made, the project must not go missing from the result.
        const BaseTriMesh* normal = generated.vCoords.empty() ? project.normalMesh.get() : &generated;
        allTaken &= algo_ && algo_->mergeMeshes(normal, project.sophyMesh.get(), distance,
                                                project.pointDistance(LaserPrjDataToMesh::Sophy), markers, name);
    }
    // After all the meshes, which show best which frames were not seen from their origin.
    VelmProjectsManager* manager = getMultiPrjManager(this);
    // A second pass over the same projects, skipping those the first pass skipped. Its outcome
    // does not change the returned value, because the frames are merely an aid.
    for (const auto& [key, project] : prjData_.prjs) {
        if (manager && algo_ && (project.normalMesh || project.sophyMesh))
            lendSides(*manager, QString::fromStdString(key), *algo_->getAlgoInner());
    }
    return allTaken;
}

void LaserMeshData::getOriginalAllClouds(Cloud& cloud)
{
    joinAllFrames(getMultiPrjManager(this), cloud);
}

void LaserMeshData::getHoleNeighborClouds_Recs(SharedClouds& clouds)
{
    VelmProjectsManager* manager = getMultiPrjManager(this);
    for (const QString& name : laserProjectNames(manager)) {
        // Without algo_ the list of holes is empty, and then no frames are read for the project.
        const PointLists holes = algo_ ? algo_->getMeshHoleInfo({{"prjName", name}})->holePoints : PointLists();
        clouds = cloudsAround("getHoleNeighborClouds_Recs", *manager, name, holes, HoleGrid::PerProject);
    }
}

// The holes are searched for here in the stored normal mesh, within the two perimeter limits,
// whereas getHoleNeighborClouds_Recs() takes those that algo_ already knows. The grid is also laid
// per frame instead of per project.
void LaserMeshData::getHoleNeighborClouds(SharedClouds& clouds)
{
    const double minPerimeter = laserSetting("test_min_thr_hole_perimeter", 10.0);
    const double maxPerimeter = laserSetting("test_max_thr_hole_perimeter", 300.0);
    VelmProjectsManager* manager = getMultiPrjManager(this);
    for (const QString& name : laserProjectNames(manager)) {
        const auto project = prjData_.prjs.find(name.toStdString());
        if (project == prjData_.prjs.end())
            return;
        BoundingBoxDevideNs::HalfedgeLists halfedges;
        PointLists holes;
        BoundingBoxDevideNs::find_hole_to_opt(project->second.normalMesh.get(), halfedges, holes, minPerimeter,
                                              maxPerimeter);
        clouds = cloudsAround("getHoleNeighborClouds", *manager, name, holes, HoleGrid::PerFrame);
    }
}

} // namespace VelmPostProcess
