/*
 * Answers the plug-in's questions about a solution's projects from one State, whose mutex guards
 * the solution and the set of washed projects. A call that needs a project's data copies it under
 * the lock and reads the files from the copy, so that slow reading holds up no other call.
 * writeProjectRt() and washFrames() change the State under the same lock; a call already under way
 * keeps what it copied, and the next one sees the change. The calls that read files build their
 * results aside, and hand them over only once all files have been read.
 */
#include "platform/projects/VelmProjectsManager.h"

#include "platform/formats/CompressedImage.h"
#include "platform/projects/MatrixLists.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/ProjectFiles.h"
#include "platform/reconstruction/ScanRecords.h"

#include <QSet>

#include <mutex>

using namespace VelmAlgorithm;
using namespace VelmProjects;

namespace {

constexpr int kLaserScanMode = 4;

/// The "scanType" of a scan of objects, as opposed to faces and bodies.
constexpr int kObjectScan = 1;

/// The infrared roads come from two generations of scanner, and each knows its own record.
struct InfraredFrame : ProjParser::InfraredFrameInfoV2, ProjParser::HandleFrameInfoV4 {};

/// Points with their weights, or without.
enum class PointList { Weighted, Plain };

/// A project with what it needs of its solution, copied, so that its files are read without a lock.
struct ProjectCopy : Project {
    // State::copyOf() fills these by position, after the Project itself, so their order must match
    // its list; two distances swapped would still compile.
    ScanKind kind = ScanKind::Cloud;
    double pointDistance = 0.0;
    double detailPointDistance = 0.0;
    std::optional<TextureCamera> camera;
    // Set by washFrames(), and what scanOf() goes by. The inherited `wash` comes from the manifest
    // and is merely reported in xmlData().
    bool washed = false;

    // With distances of 0.5 and 0.2 for detail, a detail frame gives 0.2 and the others 0.5. Where
    // the detail distance is 0, a detail frame gives 0.5 too.
    double distanceOf(const ScanFrame& frame) const
    {
        return frame.detail && detailPointDistance > 0 ? detailPointDistance : pointDistance;
    }

    // Throws when the file cannot be used, so its callers must run inside attempt().
    RangeData scanOf(const ScanFrame& frame) const
    {
        RangeData scan = readScan(frame);
        if (washed)
            dropIsolatedPoints(scan, distanceOf(frame));
        return scan;
    }

    /// The frame's points, which keep their grid of cells where the file gives them one: the engine tells by it whether
    /// they are in the coordinates of their scanner. Bare points stay a scan too, without a grid, so as to keep whether
    /// their normals were fitted to them, where the file brought none, since such a normal blends the sides of a
    /// crease. Those of a list without weights keep none.
    std::shared_ptr<RangeData> framePoints(const ScanFrame& frame, PointList list) const
    {
        // Read afresh for each call, so clearing the weights touches no other caller's points.
        auto scan = std::make_shared<RangeData>(scanOf(frame));
        if (list == PointList::Plain)
            scan->vWeights.clear();
        return scan;
    }

    /// A laser frame's points, which keep neither cells nor weights: a laser's frame is a few lines. They keep whether
    /// their normals were fitted to them, where the file brought none, since such a normal blends the sides of a
    /// crease.
    std::shared_ptr<Cloud> laserPoints(const ScanFrame& frame) const
    {
        RangeData scan = scanOf(frame);
        // Read before the scan is moved from, and set again once the new object has its points.
        const bool isFitted = scan.vNrvFitted;
        auto points = std::make_shared<RangeData>();
        // Going through a plain Cloud leaves behind whatever a RangeData has beyond it. The result
        // is still a RangeData behind a Cloud pointer, which a reader can cast back to find the
        // flag.
        points->set_scan(Cloud(std::move(scan)));
        points->vNrvFitted = isFitted;
        return points;
    }

    // Makes the record that fits the solution's kind, then gives it what all kinds share, the pose
    // and the photograph. For range and cloud solutions no points are read.
    std::shared_ptr<ProjParser::Frame> recordOf(const ScanFrame& frame) const
    {
        std::shared_ptr<ProjParser::Frame> record;
        if (kind == ScanKind::Laser) {
            const auto laser = std::make_shared<ProjParser::KMLaserFrameInfoV2>();
            laser->cloud = laserPoints(frame);
            laser->pointDistance = static_cast<float>(distanceOf(frame));
            record = laser;
        } else if (kind == ScanKind::Infrared) {
            const auto infrared = std::make_shared<InfraredFrame>();
            // Both members point to one scan, which saves a second reading; a change made through
            // one shows in the other.
            infrared->cloud = infrared->speckleCloudWithWeight = framePoints(frame, PointList::Weighted);
            infrared->depthInfo = std::make_shared<ProjParser::DepthInfo>();
            record = infrared;
        } else {
            record = std::make_shared<ProjParser::HandleFrameInfoV3>();
        }
        // The pose within the project; the placement is not part of it.
        record->rt = std::make_shared<RigidMatrix>(frame.pose);
        if (!frame.image.isEmpty())
            record->tex = std::make_shared<RealTexData>(readPhotograph(frame.image));
        return record;
    }

    QVariantMap xmlData() const
    {
        // "washFramesType" repeats the manifest's wish, so a call of washFrames() does not change
        // it.
        return {{"NAME", name},
                {"DIS", pointDistance},
                {"SOPHISTICATED_DIS", detailPointDistance},
                {"TEX", textured()},
                {"FRAMES", static_cast<int>(frames.size())},
                {"SCAN_TYPE", kObjectScan},
                {"ScanMode", kind == ScanKind::Laser ? kLaserScanMode : 0},
                {"washFramesType", wash ? 1 : 0}};
    }
};

/// Runs `read`. A file that cannot be used costs a line of the log and gives false.
template <class Read>
bool attempt(Read read) noexcept
{
    // Only exceptions derived from std::exception are caught. As the function is noexcept, any
    // other would end the program.
    try {
        read();
        return true;
    } catch (const std::exception& error) {
        // The text goes in as an argument, since a percent sign in a file name would otherwise be
        // taken for a format.
        qWarning("%s", error.what());
        return false;
    }
}

// Appends all the frames asked for or none, and leaves `frames` alone on failure.
bool appendFrameRecords(const ProjectCopy& project, std::size_t first, std::size_t count, PointList list,
                        VelmProjectsManager::FrameRecords& frames)
{
    // Of 10 frames, 3 from number 8 on are refused, as 11 > 10, while 2 are served. A count of 0
    // at the end succeeds and appends nothing.
    if (first + count > project.frames.size())
        return false;
    return attempt([&] {
        // Owns the records while they are built, so that they are freed if one of the files fails.
        VxScanFramework::OwnedFrames records(count);
        forEachIndex(count, [&](std::size_t i) {
            const ScanFrame& frame = project.frames[first + i];
            const auto build = std::make_shared<VxScanFramework::SpeckleBuildFrameData>();
            // Counted within the project, not the batch: the third record of a batch that starts
            // at 4 gets 6.
            build->frameId = static_cast<int>(first + i);
            build->scan = project.framePoints(frame, list);
            records[i] = std::make_unique<VxScanFramework::FrameData>();
            records[i]->build = build;
            records[i]->pose = std::make_shared<RigidMatrix>(frame.pose);
        });
        // The room is made while the records are still owned. After that, push_back() need not
        // allocate and so cannot throw between a release and its storing.
        frames.reserve(frames.size() + count);
        for (auto& record : records)
            frames.push_back(record.release());
    });
}

} // namespace

struct VelmProjectsManager::State {
    mutable std::mutex mutex;
    Solution solution;
    // Names of projects, which are unique in the solution.
    QSet<QString> washed;

    /// The caller holds the mutex.
    Project* find(const QString& key)
    {
        // Text that is no identifier gives a null one, which is kept from matching below. The
        // first project that fits wins, so an empty key gives the first of all, and null if there
        // are none. The pointer may be used only while the mutex is held.
        const QUuid id(key);
        for (Project& project : solution.projects)
            if (key.isEmpty() || key == project.name || key == solution.pathOf(project) ||
                (!id.isNull() && id == project.uuid()))
                return &project;
        return nullptr;
    }

    // Copies the list of frames with their paths, not the contents of the files, so the lock is
    // held briefly.
    std::optional<ProjectCopy> copyOf(const QString& key)
    {
        const std::lock_guard lock(mutex);
        const Project* project = find(key);
        if (!project)
            return std::nullopt;
        return ProjectCopy{*project,
                           solution.kind,
                           solution.pointDistance,
                           solution.detailPointDistance,
                           solution.camera,
                           washed.contains(project->name)};
    }
};

// With no projects, each lookup fails and the calls answer as for an unknown project.
VelmProjectsManager::VelmProjectsManager() : VelmProjectsManager(Solution()) {}

VelmProjectsManager::VelmProjectsManager(Solution solution) : state_(std::make_unique<State>())
{
    state_->solution = std::move(solution);
}

// Defined here, where State is a whole type, as the unique_ptr needs it to delete one.
VelmProjectsManager::~VelmProjectsManager() = default;

Solution VelmProjectsManager::solution() const
{
    const std::lock_guard lock(state_->mutex);
    // The copy is made before the guard lets go of the mutex.
    return state_->solution;
}

QVariantMap VelmProjectsManager::getProjConfig(const QString& project, const QVariantMap& options)
{
    const auto found = state_->copyOf(project);
    if (!found)
        return {};
    QVariantMap config{{"xmlData", found->xmlData()}};
    // An option that is missing reads as false.
    if (options.value("wantBaseData").toBool()) {
        // Points are in the coordinates of the scanning camera, so its pose in the scanner is the identity.
        config["baseData"] = QVariantMap{{"frameCount", static_cast<qulonglong>(found->frames.size())},
                                         {"camQeExparam", QVariant::fromValue(matrix6X4(matrix6X4::Zero()))}};
    }
    // Column by column, while writeProjectRt() takes rows: the number in row 0, column 1 is entry
    // 3 here and entry 1 there. A caller that passes these lists back must reorder the rotation.
    if (options.value("wantRtData").toBool())
        config["RT"] =
            QVariantMap{{"rot", byColumn(found->placement.rotation)}, {"tran", byColumn(found->placement.translation)}};
    return config;
}

QVariantMap VelmProjectsManager::getProjUuidList(const QString& project)
{
    const auto found = state_->copyOf(project);
    return found ? QVariantMap{{"uuid", found->uuid().toString(QUuid::WithoutBraces)}} : QVariantMap();
}

void VelmProjectsManager::getCurrentPrjValue(QVariantMap& query)
{
    // The empty key stands for the first project. Without one, the query stays as it came.
    const auto current = state_->copyOf({});
    if (current && query.contains("solutionMeshPointDis"))
        query["solutionMeshPointDis"] = current->pointDistance;
    if (current && query.contains("scanType"))
        query["scanType"] = kObjectScan;
}

QVariantMap VelmProjectsManager::responseInfo2(const QVariantMap& request)
{
    QVariantMap response = request;
    if (request.contains("prjNameList")) {
        QStringList names;
        // The loop runs over a member of the returned copy, which keeps the whole copy alive until
        // the loop ends. The lock is free by then.
        for (const Project& project : solution().projects)
            names << project.name;
        response["prjNameList"] = names;
    }
    return response;
}

bool VelmProjectsManager::writeProjectRt(const QString& project, const QVariantList& rotation,
                                         const QVariantList& translation)
{
    RigidMatrix placement;
    // The loops below index by the lists' sizes, so these must be exactly 9 and 3.
    if (rotation.size() != placement.rotation.size() || translation.size() != placement.translation.size())
        return false;
    // Entry 5, for example, goes to row 1, column 2. An entry that cannot be read as a number
    // becomes 0.
    for (int i = 0; i < rotation.size(); ++i)
        placement.rotation(i / 3, i % 3) = rotation[i].toDouble();
    for (int i = 0; i < translation.size(); ++i)
        placement.translation[i] = translation[i].toDouble();

    // Taken only after the lists have been converted. When the project is unknown or a number is
    // not finite, the old placement stays.
    const std::lock_guard lock(state_->mutex);
    Project* found = state_->find(project);
    if (!found || !placement.is_finite())
        return false;
    found->placement = placement;
    return true;
}

bool VelmProjectsManager::washFrames(const QString& project, const QVariantMap& /*options*/)
{
    const std::lock_guard lock(state_->mutex);
    const Project* found = state_->find(project);
    // Only the name is noted, and noting it twice changes nothing. The points are dropped in
    // scanOf(), each time a later call reads a frame.
    if (found)
        state_->washed << found->name;
    return found != nullptr;
}

bool VelmProjectsManager::readCameraParam(const QString& project, tagCALIPARAM& calibration, RigidMatrix& cameraRt)
{
    const auto found = state_->copyOf(project);
    if (!found || !found->camera)
        return false;
    const CameraInParam& camera = found->camera->intrinsics;
    calibration = {{camera.fx, camera.fy, camera.cx, camera.cy}, camera};
    cameraRt = found->camera->fromScanner;
    return true;
}

bool VelmProjectsManager::readCameraParam(const QString& project, tagCALIPARAM& calibration, RigidMatrix& cameraRt,
                                          CalibParam& left, CalibParam& right, ImageSizeInfo& imageSize,
                                          Eigen::Vector3f& cameraPosition)
{
    // The other overload changes nothing when it fails, and it runs before anything is set here,
    // so false leaves all the arguments as they were.
    if (!readCameraParam(project, calibration, cameraRt))
        return false;
    // Bound by position, in the order in which the other overload has just filled them.
    const auto& [fx, fy, cx, cy] = calibration.left;
    // Both cameras get the same numbers; the nine in the inner list are an identity matrix.
    left = right = {0.0, fx, fy, cx, cy, {}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}};
    imageSize = {}; // Only frames of depths need it, and a solution's frames hold points.
    cameraPosition.setZero();
    return true;
}

bool VelmProjectsManager::readLeftCameraInParam(const QString& project, CameraInParam& intrinsics)
{
    const auto found = state_->copyOf(project);
    // A known project without a camera succeeds with default intrinsics, where readCameraParam()
    // gives false. For an unknown one the argument is untouched.
    if (found)
        intrinsics = found->camera.value_or(TextureCamera()).intrinsics;
    return found.has_value();
}

bool VelmProjectsManager::prepareRW(const QString& project)
{
    const std::lock_guard lock(state_->mutex);
    return state_->find(project) != nullptr;
}

int VelmProjectsManager::readFrameData(const QString& project, Frames& frames, int& count, unsigned long& cursor,
                                       int /*flags*/)
{
    // Set to 0 at once, so that each way out before the end reports no frames.
    const int wanted = std::exchange(count, 0);
    const auto found = state_->copyOf(project);
    if (!found)
        return 0;
    // The smaller value keeps the unsigned subtraction from wrapping round: a cursor of 12 in 10
    // frames leaves 0, not a huge number.
    const std::size_t left = found->frames.size() - std::min<std::size_t>(cursor, found->frames.size());
    return attempt([&] {
        // With the cursor at 8 of 10 frames, a wish for 4 gives 2, and any negative number gives
        // all that are left. At the end the list is empty and the call still returns 1, so a
        // caller must stop by `count`.
        Frames records(wanted < 0 ? left : std::min<std::size_t>(wanted, left));
        forEachIndex(records.size(), [&](std::size_t i) { records[i] = found->recordOf(found->frames[cursor + i]); });
        // Reached only when all the records are built, so a failed file leaves both the list and
        // the cursor alone and the same call can be repeated.
        frames.insert(frames.end(), records.begin(), records.end());
        count = static_cast<int>(records.size());
        cursor += records.size();
    });
}

bool VelmProjectsManager::readAllSpeckleFrame(FrameRecords& frames, const QString& project)
{
    const auto found = state_->copyOf(project);
    return found && appendFrameRecords(*found, 0, found->frames.size(), PointList::Weighted, frames);
}

bool VelmProjectsManager::readFrameDataForMesh(FrameRecords& frames, const QString& project)
{
    const auto found = state_->copyOf(project);
    return found && appendFrameRecords(*found, 0, found->frames.size(), PointList::Plain, frames);
}

bool VelmProjectsManager::readFrames(const QString& project, FrameRecords& frames, int first, int count, bool, bool,
                                     bool, bool, const QVariantMap&, bool, bool)
{
    const auto found = state_->copyOf(project);
    // Negative numbers are refused before they become unsigned, where they would be huge. So a
    // count of -1 fails here, while in readFrameData() it means all frames.
    return found && first >= 0 && count >= 0 && appendFrameRecords(*found, first, count, PointList::Weighted, frames);
}

bool VelmProjectsManager::readTextureFrameData(const QString& project, std::vector<RigidMatrix>& viewMatrices,
                                               std::vector<RigidMatrix>& framePoses,
                                               std::vector<CameraInParam>& cameras,
                                               std::vector<CompressedImage*>& images, const BaseTriMesh& /*mesh*/,
                                               RigidMatrix& placement)
{
    const auto found = state_->copyOf(project);
    // Without a camera only a project without photographs gets through. It has no shots, so the
    // camera is never reached for below.
    return found && (found->camera || !found->textured()) && attempt([&] {
               // Holds the images until the last photograph is read; a failure before that frees
               // them and leaves the caller's lists as they were.
               std::vector<std::pair<RigidMatrix, std::unique_ptr<CompressedImage>>> shots;
               for (const ScanFrame& frame : found->frames) {
                   if (frame.image.isEmpty())
                       continue;
                   shots.emplace_back(frame.pose, std::make_unique<CompressedImage>());
                   shots.back().second->set_data(readPhotograph(frame.image).compressedBytes);
               }
               for (auto& [pose, image] : shots) {
                   // Read from the right: the inverse leads from the common frame to the scanner,
                   // and fromScanner on to the camera. With shifts alone, a pose of (10, 0, 0), a
                   // placement of (0, 5, 0) and a fromScanner of (1, 0, 0), the common point (10,
                   // 5, 0) is the scanner's origin and lands at (1, 0, 0). The placement is the
                   // caller's argument, not the one stored for the project.
                   viewMatrices.push_back(found->camera->fromScanner * (placement * pose).inverse());
                   framePoses.push_back(pose);
                   cameras.push_back(found->camera->intrinsics);
                   images.push_back(image.release());
               }
           });
}
