/*
 * Loads a solution's markers, meshes and range scans into memory and wraps them in the variant
 * maps that hand them to the plug-in. The constructor does the reading: first the projects into
 * projects_, then, for a range solution, the frames into scans_ and the work folder, which needs
 * the markers read before. The message methods only wrap what is held, and their maps share the
 * meshes and scans with this object instead of copying them. storeRangeTransforms() later replaces
 * the scans' transforms in memory and on disk, and rangePoses() returns them as they then stand.
 */
#include "platform/projects/SolutionModels.h"

#include "platform/formats/ImageFile.h"
#include "platform/formats/RangeFile.h"
#include "platform/mesh/JoinCloud.h"
#include "platform/projects/MatrixLists.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/ProjectFiles.h"

#include <QDir>
#include <QVector>

namespace VelmProjects {

using namespace VelmAlgorithm;

namespace {

constexpr float kPlainGrey = 0.75F;

// Colours that are already there stay. Otherwise each point gets the same grey, so that the list
// of colours is as long as that of coordinates. Meshes and range scans pass through here as clouds
// too.
void addPlainColors(Cloud& cloud)
{
    if (cloud.has_colors())
        return;
    cloud.vColors.assign(cloud.vCoords.size(), Eigen::Vector3f::Constant(kPlainGrey));
    cloud.vColorEnabled = true;
}

/// Infrared scans are meshed from their frames. Only the texturing of several asks for what each project covers.
bool needsMesh(const Solution& solution)
{
    // With photographs in the solution, two infrared projects give true and a single one false.
    // ProjectModel::read() returns before it asks this for a range solution.
    return solution.kind != ScanKind::Infrared || (solution.projects.size() > 1 && solution.textured());
}

// The project must have a frame, since the first one's file names a failed join;
// ProjectModel::read() sees to that.
BaseTriMesh pointsOfFrames(const Project& project, double pointDistance)
{
    std::vector<Cloud> clouds(project.frames.size());
    std::vector<RigidMatrix> poses(project.frames.size());
    // Both vectors have their full size beforehand, and each call writes only the slots of its own
    // index.
    forEachIndex(clouds.size(), [&](std::size_t i) {
        clouds[i] = readScan(project.frames[i]);
        poses[i] = project.frames[i].pose;
        // Done before the join, so a point counts as isolated by its own scan alone, even where
        // another scan covers the same spot.
        if (project.wash)
            dropIsolatedPoints(clouds[i], pointDistance);
    });
    BaseTriMesh points;
    checkFileResult(join_cloud(clouds, poses, points), project.frames.front().points);
    return points;
}

/// The plug-in passes over frames that it cannot get, so a user would not learn why part of the texture is missing.
void checkPhotographs(const Project& project)
{
    for (const ScanFrame& frame : project.frames) {
        // The size is thrown away; the reading is done for its result alone.
        int rows = 0;
        int columns = 0;
        if (!frame.image.isEmpty())
            checkFileResult(read_image_size(frame.image.toStdString(), rows, columns), frame.image);
    }
}

/// The project's markers as one scan would have seen them.
std::vector<RefPtsData> seenFrom(const RigidMatrix& pose, const std::vector<MarkerPtCloud>& markers, int firstId)
{
    // Markers are in project coordinates and the pose leads from scanner to project, so its
    // inverse is needed. Normals are directions and are turned without being shifted.
    const RigidMatrix toScanner = pose.inverse();
    std::vector<RefPtsData> seen;
    // Numbers follow the order of the markers: with a firstId of 5, three markers become 5, 6 and
    // 7. A marker thus has the same number in each frame of its project.
    for (const MarkerPtCloud& marker : markers)
        seen.push_back({toScanner.apply(marker.position), toScanner.rotate(marker.normal),
                        firstId + static_cast<int>(seen.size()), 1.0F, static_cast<float>(marker.radius)});
    return seen;
}

} // namespace

// What is held of one project. A mesh pointer stays null where the project has no such mesh, and
// in a range solution, where only the markers are filled.
struct SolutionModels::ProjectModel {
    std::shared_ptr<BaseTriMesh> mesh;
    std::shared_ptr<BaseTriMesh> detailMesh;
    std::vector<MarkerPtCloud> markers;

    void read(const Project& project, const Solution& solution)
    {
        markers = readMarkers(project);
        if (solution.kind == ScanKind::Range)
            return;
        checkPhotographs(project);
        // A mesh file goes before the frames. Without either, or for infrared frames that need no
        // mesh, the pointer stays null.
        if (!project.mesh.isEmpty())
            mesh = std::make_shared<BaseTriMesh>(readMesh(project.mesh));
        else if (needsMesh(solution) && !project.frames.empty())
            mesh = std::make_shared<BaseTriMesh>(pointsOfFrames(project, solution.pointDistance));
        if (!project.detailMesh.isEmpty())
            detailMesh = std::make_shared<BaseTriMesh>(readMesh(project.detailMesh));
        // After both branches, so that a mesh from a file and one joined from frames are treated
        // alike. The detail mesh is left as it was read.
        if (mesh && project.textured())
            addPlainColors(*mesh);
    }
};

struct SolutionModels::RangeScan {
    // Both pointers lead into the solution_ of the owning SolutionModels, so its projects and
    // frames must not move before import() has used them.
    const Project* project = nullptr;
    const ScanFrame* frame = nullptr;
    std::vector<RefPtsData> markers;
    QString id; ///< The plug-in orders the scans by these, and names the photograph after the part before any dot.
    QString path;
    std::shared_ptr<RangeData> data = {};
    int imageRows = 0;

    void import(const Solution& solution)
    {
        data = std::make_shared<RangeData>(readScan(*frame));
        if (project->wash)
            dropIsolatedPoints(*data, solution.pointDistance);
        // The pose applies first, then the placement: with shifts alone, a pose of (10, 0, 0) and
        // a placement of (0, 5, 0) put the scanner's origin at (10, 5, 0). All changes to the data
        // come before the file is written, so that file and memory start out from the same state.
        data->RT = project->placement * frame->pose;
        data->refPts = markers;
        // The solution is asked, not the frame, so a frame without a photograph gets colours as
        // well.
        if (solution.textured())
            addPlainColors(*data);
        // A range file cannot tell fitted normals from measured ones, and the meshing, which reads the file, heeds
        // the difference beside creases: it fits the normals itself where the file brings none.
        if (data->vNrvFitted)
            data->disable_vNrv();
        checkFileResult(CRangeDataIO::write_rge(path.toStdString(), *data), path);

        const QString photograph = QFileInfo(path).dir().filePath(id + ".bmp");
        QFile::remove(photograph); // One that an earlier solution left in the same folder would be fused.
        if (frame->image.isEmpty())
            return;
        ColorImage image;
        checkFileResult(read_rgb_image(frame->image.toStdString(), image), frame->image);
        checkFileResult(write_rgb_image(photograph.toStdString(), image), photograph);
        // Stays 0 without a photograph; calibrationAnnouncement() looks for the largest.
        imageRows = image.rows();
    }
};

// solution_ is declared before projects_, so it is already filled when its projects are counted
// here.
SolutionModels::SolutionModels(Solution solution, const QString& workFolder)
    : solution_(std::move(solution)), projects_(solution_.projects.size())
{
    forEachIndex(projects_.size(), [&](std::size_t i) { projects_[i].read(solution_.projects[i], solution_); });
    if (solution_.kind == ScanKind::Range)
        importRangeScans(workFolder);
}

// Defined here because the header only declares ProjectModel and RangeScan, and the vectors need
// the whole types to destroy their elements.
SolutionModels::~SolutionModels() = default;

void SolutionModels::importRangeScans(const QString& workFolder)
{
    const QDir folder(workFolder);
    if (!folder.mkpath("."))
        throw SolutionError(workFolder, "cannot be made");
    // Markers are numbered through the whole solution: if the first project has 4, they are 0 to 3
    // and the second project starts at 4.
    int markerCount = 0;
    for (std::size_t i = 0; i < projects_.size(); ++i) {
        const Project& project = solution_.projects[i];
        for (const ScanFrame& frame : project.frames) {
            // The zeros in front make the order of the text that of the frames: scan00000009 comes
            // before scan00000010, where scan9 would come after scan10.
            const QString id = QString("scan%1").arg(scans_.size(), 8, 10, QChar('0'));
            scans_.push_back({&project, &frame, seenFrom(frame.pose, projects_[i].markers, markerCount), id,
                              folder.absoluteFilePath(id + ".rge")});
        }
        markerCount += static_cast<int>(projects_[i].markers.size());
    }
    // Starts only when the list is complete, since a growing vector would move its scans. Each
    // scan writes files of its own id.
    forEachIndex(scans_.size(), [&](std::size_t i) { scans_[i].import(solution_); });
}

std::vector<QVariantMap> SolutionModels::announcements() const
{
    if (solution_.kind == ScanKind::Laser)
        return {};
    std::vector messages{solution_.kind == ScanKind::Range ? rangeAnnouncement() : meshAnnouncement()};
    if (solution_.camera)
        messages.push_back(calibrationAnnouncement());
    return messages;
}

// Meshes and markers come from what was loaded, but paths, identifiers and placements from
// `current`. The lists are matched by position, so `current` must have the same projects in the
// same order.
QVariantMap SolutionModels::projectLists(const Solution& current) const
{
    std::vector<std::shared_ptr<void>> meshes;
    std::vector<std::vector<MarkerPtCloud>> markers;
    for (const ProjectModel& model : projects_) {
        // A null mesh is added too, to keep the later entries in their places.
        meshes.push_back(model.mesh);
        markers.push_back(model.markers);
    }
    std::vector<QString> paths;
    std::vector<QUuid> ids;
    std::vector<QVariantList> rotations;
    std::vector<QVariantList> translations;
    for (const Project& project : current.projects) {
        paths.push_back(current.pathOf(project));
        ids.push_back(project.uuid());
        rotations.push_back(byRow(project.placement.rotation));
        translations.push_back(byRow(project.placement.translation));
    }
    return {{"meshList", QVariant::fromValue(meshes)},   {"markersList", QVariant::fromValue(markers)},
            {"pathList", QVariant::fromValue(paths)},    {"uuidList", QVariant::fromValue(ids)},
            {"rotList", QVariant::fromValue(rotations)}, {"tranList", QVariant::fromValue(translations)}};
}

QVariantMap SolutionModels::meshAnnouncement() const
{
    std::vector<bool> textured;
    for (const Project& project : solution_.projects)
        textured.push_back(project.textured());
    QVariantMap message = projectLists(solution_);
    message.insert({{"cmd", "setMeshData"},
                    {"slnPath", solution_.folder},
                    {"textureFlags", QVariant::fromValue(textured)},
                    {"solutionMeshPointDis", solution_.pointDistance},
                    {"scanType", 1}});
    return message;
}

QVariantMap SolutionModels::laserDelivery(const Solution& current) const
{
    std::vector<std::shared_ptr<void>> details;
    for (const ProjectModel& model : projects_)
        details.push_back(model.detailMesh);
    const std::vector<std::pair<float, float>> distances(projects_.size(),
                                                         {solution_.pointDistance, solution_.detailPointDistance});
    QVariantMap message = projectLists(current);
    // "hasSophy" compares the null entries with all: with three projects, one detail mesh gives 2
    // < 3, true, and none gives 3 < 3, false.
    message.insert({{"cmd", "sendPrjsMeshDataToVQ"},
                    {"pointDis", solution_.pointDistance},
                    {"meshPointDisList", QVariant::fromValue(distances)},
                    {"hasNormal", true},
                    {"hasSophy", std::count(details.begin(), details.end(), nullptr) < std::ptrdiff_t(details.size())},
                    {"sophyMeshList", QVariant::fromValue(details)},
                    {"isGenerateCloudFlagList", QVariant::fromValue(std::vector<bool>(projects_.size()))}});
    return message;
}

QVariantMap SolutionModels::rangeAnnouncement() const
{
    QVariantMap scans;
    for (const RangeScan& scan : scans_)
        scans[scan.id] = QVariantMap{{"point_data", QVariant::fromValue(std::shared_ptr<void>(scan.data))},
                                     {"data_path", scan.path}};
    return {{"cmd", "allPrjData"}, {"type", "rangeData"}, {"slnFullPath", solution_.folder}, {"data", scans}};
}

// Reads solution_.camera without a check, so announcements() calls it only where there is one.
QVariantMap SolutionModels::calibrationAnnouncement() const
{
    int imageRows = 0;
    for (const RangeScan& scan : scans_)
        imageRows = std::max(imageRows, scan.imageRows);
    const auto& [camera, fromScanner] = *solution_.camera;
    const Eigen::Vector4d intrinsics(camera.cx, camera.cy, camera.fx, camera.fy);

    const auto numbers = [](const auto& matrix) { return QVariant::fromValue(byRow<QVector<double>>(matrix)); };
    return {{"cmd", "prjTexCalibData"},
            {"texRot", numbers(fromScanner.rotation)},
            {"texTran", numbers(fromScanner.translation)},
            {"texCCFC", numbers(intrinsics / VelmAlgorithm::calibration_scale(imageRows))}};
}

void SolutionModels::storeRangeTransforms(const QVariantMap& rangeDataMap)
{
    for (RangeScan& scan : scans_) {
        // The map is keyed by the range file's path, not by the scan's id. A missing key reads as
        // 0, and that scan keeps its transform.
        const auto address = static_cast<std::intptr_t>(rangeDataMap.value(scan.path).toLongLong());
        if (address == 0)
            continue;
        scan.data->RT = reinterpret_cast<const RangeData*>(address)->RT; // NOLINT(performance-no-int-to-ptr)
        checkFileResult(CRangeDataIO::update_rge_transform(scan.path.toStdString(), scan.data->RT), scan.path);
    }
}

// Until storeRangeTransforms() brings others, these are the placement times the pose of each
// frame, project after project.
std::vector<RigidMatrix> SolutionModels::rangePoses() const
{
    std::vector<RigidMatrix> poses;
    for (const RangeScan& scan : scans_)
        poses.push_back(scan.data->RT);
    return poses;
}

} // namespace VelmProjects
