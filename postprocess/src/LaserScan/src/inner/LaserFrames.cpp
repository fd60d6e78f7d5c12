/*
 * Turns the recorded frames of laser projects into point clouds in the common frame, either one
 * cloud of all frames or one cloud for each hole. A ProjectDataInner first takes its point
 * distances and transforms from the configuration, and add() then sorts frames by those distances,
 * so the constructor's work has to precede it. Clouds are held by shared pointer: normals and
 * zeroed points are written into the frames themselves and seen by each later step. For holes,
 * points are sorted by index first, normals are fitted next, and copyOut() finally gathers both by
 * the same indices.
 */
#include "LaserScan/src/inner/LaserFrames.h"

#include "Core/Conversions.h"
#include "LaserScan/src/inner/LaserSupport.h"
#include "platform/formats/Asc.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/LaserNormals.h"

#include <cfloat>

namespace VelmPostProcess {

using namespace VelmAlgorithm;
using namespace BoundingBoxDevideNs;

namespace {

// Lower bound of the fitting scale in computeNormals(): a point distance of 0.05 is fitted at 0.2,
// one of 0.5 stays as it is.
constexpr float kMinNormalDistance = 0.2F;

// Takes the pose from column 1 of the 6x4 matrix: the upper three numbers are a rotation vector,
// the lower three the translation. A value of another type leaves the camera as
// default-constructed.
RigidMatrix cameraOf(const QVariant& cameras)
{
    RigidMatrix camera;
    if (cameras.canConvert<matrix6X4>()) {
        const Eigen::Matrix<double, 6, 1> pose = cameras.value<matrix6X4>().col(1);
        rodrigures(Eigen::Vector3d(pose.head<3>()), camera.rotation);
        // The transpose of a rotation matrix is its inverse. The translation is taken over as
        // stored.
        camera.rotation.transposeInPlace();
        camera.translation = pose.tail<3>();
    }
    return camera;
}

// Fetches the frames with a single call and a count of -1, where ProjectDataInner::readFrames()
// loops with a count of 1.
ProjectDataInner readWithNormals(const char* operation, VelmProjectsManager& manager, const QString& name)
{
    VelmProjectsManager::Frames frames;
    timedStep(operation, "readFrameData", [&] {
        int count = -1;
        unsigned long cursor = 0;
        manager.prepareRW(name);
        manager.readFrameData(name, frames, count, cursor, 0);
    });
    // The constructor reads detail.pointDistance, which add() compares against, so the project
    // must exist before the frames are added.
    ProjectDataInner project(manager, name);
    project.add(frames);
    VELM_LOG(0) << "normalCloud size:" << project.normal.clouds.size();
    VELM_LOG(0) << "sophisticatedCloud size:" << project.detail.clouds.size();
    timedStep(operation, "getLaserNormalInner", [&] {
        // Each group is fitted at its own distance. A group whose distance is 0 gets no normals
        // here, and joinAllFrames() then fills in zero vectors for those it lacks.
        for (const FrameGroup* group : {&project.normal, &project.detail})
            group->computeNormals(group->pointDistance, project.camera);
    });
    return project;
}

/// Calls `visit` with each frame's cloud and what takes it to the common frame, in the order of the joined cloud.
template <class Visit>
void forEachFrame(const std::vector<ProjectDataInner>& projects, const Visit& visit)
{
    // The pose is applied first and the placement second, which leads from frame to project to
    // common frame. Within a project the normal frames come before the detail frames.
    for (const ProjectDataInner& project : projects)
        for (const FrameGroup* group : {&project.normal, &project.detail})
            for (std::size_t i = 0; i < group->clouds.size(); ++i)
                visit(*group->clouds[i], project.placement * group->poses[i]);
}

void writeDiagnostic(const char* stem, std::size_t index, const Cloud& cloud)
{
    write_asc(diagnosticFile(stem + QString::number(index) + ".asc"), cloud);
}

/// The grid around the holes in the frame that `frameToHoles` starts from.
BoundingBoxDevide gridAround(PointLists holes, const RigidMatrix& frameToHoles, HoleGrid kind)
{
    Eigen::Vector3f min;
    Eigen::Vector3f max;
    // Besides finding the box, this moves the holes into the coordinates of the grid. That is why
    // they are taken by value, and why the cubes below can be filled from them directly.
    BoundingBoxDevide::getHolesBoundingBox(holes, min, max, frameToHoles);
    BoundingBoxDevide grid(min, max);
    if (kind == HoleGrid::PerFrame) {
        // Frame grids use the fixed width instead of the setting. init() has to follow, because
        // the cube counts depend on the width, and has to come before the holes are entered,
        // because it empties the cubes.
        grid.cubeWidth = BoundingBoxDevide::kDefaultCubeWidth;
        grid.init();
    }
    grid.calcuHoleIDsInCubes(holes);
    return grid;
}

/// For each normal frame and each hole, the indices of the points near it.
std::vector<IndexLists> sortIntoHoles(const ProjectDataInner& project, const PointLists& holes, HoleGrid kind)
{
    const FrameGroup& frames = project.normal;
    const int holeCount = static_cast<int>(holes.size());
    // Indexed by frame, then by hole, then by position in the list.
    std::vector<IndexLists> indices(frames.clouds.size());
    if (kind == HoleGrid::PerFrame) {
        // The grid lies in the frame's own coordinates, so its points are looked up as they stand
        // and the transform passed along is not applied.
        for (std::size_t k = 0; k < indices.size(); ++k)
            gridAround(holes, frames.poses[k], kind)
                .getCloudIndex(frames.clouds[k].get(), indices[k], holeCount, true, BoundingBoxDevide::IdentityRt);
    } else {
        // The rims are in project coordinates and the inverse placement leads from the common
        // frame to the project, so this grid lies in the common frame. One grid serves all frames,
        // and each point is brought there for its lookup.
        const BoundingBoxDevide grid = gridAround(holes, project.placement.inverse(), kind);
        for (std::size_t k = 0; k < indices.size(); ++k)
            grid.getCloudIndex(frames.clouds[k].get(), indices[k], holeCount, false,
                               project.placement * frames.poses[k]);
    }
    return indices;
}

// Sizes the lists for the largest possible result, fills them frame by frame and trims them at the
// end.
SharedClouds copyOut(const ProjectDataInner& project, const std::vector<IndexLists>& indices, std::size_t holeCount)
{
    PointLists points(holeCount);
    for (std::size_t hole = 0; hole < holeCount; ++hole) {
        // An upper bound, since appendCloudByIndex() skips zeroed points. Frames that give 3 and 2
        // indices reserve 5 places; with one point skipped, 4 are used.
        std::size_t total = 0;
        for (const IndexLists& ofFrame : indices)
            total += ofFrame[hole].size();
        points[hole].resize(total, Eigen::Vector3f::Zero());
    }
    PointLists normals = points;
    // The next free place for each hole, carried on from one frame to the next so that later
    // frames append.
    std::vector<std::uint64_t> counts(holeCount, 0);
    for (std::size_t k = 0; k < indices.size(); ++k)
        BoundingBoxDevide::appendCloudByIndex(indices[k], *project.normal.clouds[k],
                                              project.placement * project.normal.poses[k], points, normals, counts);

    SharedClouds clouds;
    for (std::size_t hole = 0; hole < holeCount; ++hole) {
        Cloud& cloud = *clouds.emplace_back(std::make_shared<Cloud>());
        cloud.set_vCoords(std::move(points[hole]));
        cloud.vNrvs = std::move(normals[hole]);
        cloud.vNrvEnabled = true;
        // Cuts off the places that skipped points left unused at the end, in the example above the
        // fifth.
        cloud.resize_vn(counts[hole]);
    }
    return clouds;
}

} // namespace

// It is const although the clouds change, because the group holds only pointers to them.
void FrameGroup::computeNormals(float distance, const RigidMatrix& camera) const
{
    if (std::abs(distance) < FLT_EPSILON)
        return;
    // A negative distance passes the test for zero and ends at 0.2 too.
    distance = std::max(distance, kMinNormalDistance);
    std::vector<Cloud*> frames;
    for (const auto& cloud : clouds)
        frames.push_back(cloud.get());
    BoundingBox box;
    VELM_LOG(0) << "  isRegistration = 0, change ptDis = " << distance;
    VELM_LOG(0) << "  VelmAlgorithm::get_laser_normal begin.";
    get_laser_normal(frames, poses, distance, {}, camera, box, marked, Eigen::Vector3f::Zero(), true, 0.5F, 1);
    VELM_LOG(0) << "  VelmAlgorithm::get_laser_normal end.";
}

// Entries missing from the configuration read as empty maps or 0. A missing "DIS" therefore makes
// computeNormals() do nothing for the normal group when it is called with that distance.
ProjectDataInner::ProjectDataInner(VelmProjectsManager& manager, QString projectName) : name(std::move(projectName))
{
    const QVariantMap config =
        manager.getProjConfig(name, {{"wantXmlData", true}, {"wantBaseData", true}, {"wantRtData", true}});
    const QVariantMap xml = config["xmlData"].toMap();
    const QVariantMap rt = config["RT"].toMap();
    normal.pointDistance = xml["DIS"].toFloat();
    detail.pointDistance = xml["SOPHISTICATED_DIS"].toFloat();
    VELM_LOG(0) << "normalDis:" << normal.pointDistance << ", sophisticatedDis:" << detail.pointDistance;
    placement = cvtRT(rt["rot"].toList(), rt["tran"].toList(), false);
    camera = cameraOf(config["baseData"].toMap().value("camQeExparam"));
}

void ProjectDataInner::add(const std::vector<std::shared_ptr<ProjParser::Frame>>& frames)
{
    for (const auto& any : frames) {
        // The cast gives null for other kinds of frame and for null pointers. Frames without a
        // cloud or a pose are dropped as a whole, which keeps clouds and poses the same length.
        const auto* frame = dynamic_cast<const ProjParser::KMLaserFrameInfoV2*>(any.get());
        if (!frame || !frame->cloud || !frame->rt)
            continue;
        // Only a match with the detail distance leads to the detail group. With a detail distance
        // of 0.1, a frame of 0.1 is detail, and frames of 0.5 or 0.3 are both normal.
        FrameGroup& group = std::abs(frame->pointDistance - detail.pointDistance) > FLT_EPSILON ? normal : detail;
        group.clouds.push_back(frame->cloud);
        group.poses.push_back(*frame->rt);
        group.marked = group.marked || frame->marker == 1;
    }
}

void ProjectDataInner::readFrames(VelmProjectsManager& manager)
{
    // The cursor lives outside the batches so that a call can go on from the one before. Only an
    // empty batch ends the loop; one whose frames add() passes over does not.
    for (unsigned long cursor = 0;;) {
        VelmProjectsManager::Frames batch;
        int count = 1;
        manager.prepareRW(name);
        manager.readFrameData(name, batch, count, cursor, 0);
        if (batch.empty())
            return;
        add(batch);
    }
}

QStringList laserProjectNames(VelmProjectsManager* manager)
{
    return manager ? manager->responseInfo2({{"prjNameList", QString("")}}).value("prjNameList").toStringList()
                   : QStringList();
}

void joinAllFrames(VelmProjectsManager* manager, Cloud& cloud)
{
    constexpr char kOperation[] = "getOriginalAllClouds";
    std::vector<ProjectDataInner> projects;
    for (const QString& name : laserProjectNames(manager))
        projects.push_back(readWithNormals(kOperation, *manager, name));

    // Counting first lets the joined cloud reserve its full size before it is filled.
    std::size_t total = 0;
    forEachFrame(projects, [&](const Cloud& frame, const RigidMatrix&) { total += frame.vCoords.size(); });
    timedStep(kOperation, "get_prjs_whole_cloud", [&] {
        cloud.set_vCoords(std::vector<Eigen::Vector3f>());
        cloud.enable_vNrv();
        cloud.reserve_vn(total);
        forEachFrame(projects, [&](const Cloud& frame, const RigidMatrix& placement) {
            for (std::size_t i = 0; i < frame.vCoords.size(); ++i) {
                cloud.vCoords.push_back(placement.apply(frame.vCoords[i]));
                // Normals are only rotated, since a translation does not change a direction. The
                // zero vector for a missing one keeps normals and points paired by index.
                cloud.vNrvs.push_back(i < frame.vNrvs.size() ? placement.rotate(frame.vNrvs[i])
                                                             : Eigen::Vector3f::Zero());
            }
        });
    });
    LASER_LOG(kOperation) << " cloud VN " << cloud.vCoords.size();
}

SharedClouds collectHoleClouds(const char* operation, const ProjectDataInner& project, const PointLists& holes,
                               HoleGrid grid)
{
    const bool save = laserSetting("test_save_temp_hole_data", false);
    // The setting is part of the loop's condition, so nothing is written while it is off.
    for (std::size_t hole = 0; save && hole < holes.size(); ++hole) {
        Cloud rim;
        rim.set_vCoords(holes[hole]);
        writeDiagnostic("prj_cloud_data_hole", hole, rim);
    }

    // Sorting may zero points in the frames, so the normals below are fitted to the clouds as it
    // leaves them. The indices stay valid, because points are zeroed in place and not erased.
    const std::vector<IndexLists> indices = sortIntoHoles(project, holes, grid);
    // With the switch on but no distance set, this is 0 and no normals are fitted; copyOut() then
    // gives zero vectors for points that have none.
    const float distance = laserSetting("test_is_open_hole_opt_point_dis", false)
                               ? static_cast<float>(laserSetting("test_hole_opt_point_dis", 0.0))
                               : project.normal.pointDistance;
    timedStep(operation, "getLaserNormalInner", [&] { project.normal.computeNormals(distance, project.camera); });

    SharedClouds clouds = copyOut(project, indices, holes.size());
    for (std::size_t hole = 0; save && hole < clouds.size(); ++hole)
        writeDiagnostic("prj_cloud_data_", hole, *clouds[hole]);
    return clouds;
}

} // namespace VelmPostProcess
