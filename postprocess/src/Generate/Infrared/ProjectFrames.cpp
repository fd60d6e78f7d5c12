/*
 * Turns the project manager's different records into IrFrame and passes them on, either batch by
 * batch or a whole project at a time. A ProjectReader loads what a project's frames have in common
 * once, when it is built, and then attaches that shared data to each frame it converts.
 * readWholeProjects() runs one reader per project, sorts out frames that lack a needed part and
 * hands the rest to a callback; readForTexture() is such a callback's user and collects
 * photographs and views. The last functions clean point clouds by weight and make points from
 * depth images.
 */
#include "Generate/Infrared/ProjectFrames.h"

#include "Core/Log.h"
#include "km_common/src/TextureChain.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/DepthToPoints.h"
#include "platform/reconstruction/ScanRecords.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

// Weights nearer to zero than this count as unmeasured: 0 and 5e-7 do, 0.01 does not.
constexpr double kLeastWeight = 1e-6;

/// Pixels of the sensor, to which a calibration refers whatever the size of the depth images.
constexpr int kSensorColumns = 1280;
constexpr int kSensorRows = 1024;

// A record has to match the kind that was asked for. A null record or one of another type fails
// the cast, and the frame then stays blank with `recognised` false, which logUnusable() uses to
// tell foreign records from incomplete ones.
void fillFromRecord(IrFrame& frame, const ProjParser::Frame* record, FrameKind kind)
{
    const auto* infrared = dynamic_cast<const ProjParser::InfraredFrameInfoV2*>(record);
    const auto* handHeld = dynamic_cast<const ProjParser::HandleFrameInfoV4*>(record);
    if (kind == FrameKind::Infrared && infrared) {
        frame.cloud = infrared->speckleCloudWithWeight;
    } else if (kind == FrameKind::HandHeld && handHeld) {
        frame.cloud = handHeld->cloud;
        frame.depthInfo = handHeld->depthInfo;
        frame.depthImage = handHeld->depthImage;
    } else {
        return;
    }
    frame.recognised = true;
    frame.pose = record->rt;
    frame.tex = record->tex;
}

// The same for speckle records, whose points hang on a build object. A null record or a build of
// another type leaves the frame blank.
void fillFromRecord(IrFrame& frame, const VxScanFramework::FrameData* record)
{
    const auto build =
        record ? std::dynamic_pointer_cast<VxScanFramework::SpeckleBuildFrameData>(record->build) : nullptr;
    if (!build)
        return;
    frame.recognised = true;
    // Without a separate scan cloud, the pointer refers to the cloud inside `build` but shares
    // ownership of `build` itself. The points therefore stay alive as long as a frame holds them,
    // even after the record is gone.
    if (build->scan)
        frame.cloud = build->scan;
    else
        frame.cloud = {build, &build->speckleCloud};
    // No photograph is taken from these records, so `tex` stays null.
    frame.pose = record->pose;
}

// Hand-held frames are judged by their depths: one with a cloud but neither depth member is not
// usable. For the other kinds the cloud decides, and an empty cloud still passes because just the
// pointer is tested.
bool isUsable(const IrFrame& frame, FrameKind kind)
{
    return frame.pose && (kind == FrameKind::HandHeld ? frame.depthInfo || frame.depthImage : frame.cloud != nullptr);
}

void logUnusable(const IrFrame& frame, std::size_t index, FrameKind kind, ForeignRecordLog foreignLog)
{
    // Members are logged as numeric addresses, so a 0 in the line shows which part was missing.
    const auto address = [](const auto& member) { return reinterpret_cast<std::uintptr_t>(member.get()); };
    const QString which = "irframe(" + QString::number(index) + "), " + frame.project->name;
    // Foreign records follow `foreignLog`; a recognised but incomplete frame is logged in detail
    // whatever that setting is.
    if (!frame.recognised && foreignLog != ForeignRecordLog::AsIncomplete) {
        if (foreignLog == ForeignRecordLog::Briefly)
            VELM_LOG(2) << which << ", 0";
    } else if (kind == FrameKind::HandHeld) {
        VELM_LOG(2) << which << ", depthInfo: " << address(frame.depthInfo) << ", rt: " << address(frame.pose);
    } else {
        VELM_LOG(2) << which << ", speckleCloudWithWeight: " << address(frame.cloud) << ", rt: " << address(frame.pose);
    }
}

} // namespace

int FrameSource::projectCount() const
{
    // The shorter list sets the limit, so three projects with two placements give 2. Without a
    // manager it is 0, which keeps loops over this count from ever building a reader that would
    // dereference null.
    return manager ? std::min(projects.size(), static_cast<int>(placements.size())) : 0;
}

// `source` must outlive the reader and have a manager, and `project` must be below projectCount();
// none of this is checked here.
ProjectReader::ProjectReader(const FrameSource& source, int project)
    : source_(source), project_(std::make_shared<FrameProject>())
{
    VelmProjectsManager& manager = *source.manager;
    FrameProject& shared = *project_;
    shared.name = source.projects[project];
    shared.placement = source.placements[project];
    // The camera values read here are dropped, so calibration and camera pose keep their initial
    // values for speckle projects, and prepareRW() is not called for them.
    if (source.kind == FrameKind::Speckle) {
        CameraInParam unused;
        manager.readLeftCameraInParam(shared.name, unused);
        return;
    }
    // Image size and camera position are filled in the hand-held case alone, and
    // pointsFromDepths() needs both.
    if (source.kind == FrameKind::Infrared) {
        manager.readCameraParam(shared.name, shared.calibration, shared.cameraRt);
    } else {
        CalibParam left;
        CalibParam right;
        manager.readCameraParam(shared.name, shared.calibration, shared.cameraRt, left, right, shared.imageSize,
                                shared.cameraPosition);
    }
    manager.prepareRW(shared.name);
}

bool ProjectReader::read(int count, std::vector<IrFrame>& frames)
{
    frames.clear();
    const bool isSpeckle = source_.kind == FrameKind::Speckle;
    const bool succeeded = isSpeckle ? readSpeckleRecords(frames) : readParsedRecords(count, frames);
    // A failed read may have delivered some records. Dropping them leaves the list empty, which
    // also makes the reader report its end below.
    if (!succeeded)
        frames.clear();
    // All frames point to one FrameProject and share its ownership, so they remain valid after the
    // reader is destroyed.
    for (IrFrame& frame : frames)
        frame.project = project_;
    // An end noted by readParsedRecords() is kept. Otherwise an empty batch ends the project, and
    // so does a single call that fetches everything, as speckle reads do.
    atEnd_ = atEnd_ || frames.empty() || isSpeckle || count == kAllFrames;
    return succeeded;
}

bool ProjectReader::readSpeckleRecords(std::vector<IrFrame>& frames)
{
    VelmProjectsManager::FrameRecords handedOver;
    const bool succeeded = source_.manager->readAllSpeckleFrame(handedOver, project_->name);
    // Owning pointers take the records over before the result is looked at, so those from a failed
    // call are released as well. What the frames keep is held by shared pointers and survives
    // this.
    const VxScanFramework::OwnedFrames records(handedOver.begin(), handedOver.end());
    for (const auto& record : records)
        fillFromRecord(frames.emplace_back(), record.get());
    return succeeded;
}

bool ProjectReader::readParsedRecords(int count, std::vector<IrFrame>& frames)
{
    VelmProjectsManager::Frames records;
    // `cursor_` is a member so that successive batches continue with the same position. `count` is
    // this function's own copy, so read() still compares the number it was asked for with
    // kAllFrames.
    const int result = source_.manager->readFrameData(project_->name, records, count, cursor_, source_.content);
    for (const auto& record : records)
        fillFromRecord(frames.emplace_back(), record.get(), source_.kind);
    atEnd_ = count == 0;
    return result != 0;
}

bool readWholeProjects(const FrameSource& source, ForeignRecordLog foreignLog, const ProjectSink& take)
{
    // One unreadable project makes the result false for good, but the loop goes on with the
    // others.
    bool complete = true;
    for (int project = 0; project < source.projectCount(); ++project) {
        const QString& name = source.projects[project];
        ProjectReader reader(source, project);
        QElapsedTimer clock;
        clock.start();
        VELM_LOG(2) << "readFrameData begin, " << name;
        std::vector<IrFrame> frames;
        const bool succeeded = reader.read(kAllFrames, frames);
        VELM_LOG(2) << "readFrameData end, prj: " << name << ", ret: " << succeeded << ", takes: " << clock.elapsed();
        complete = complete && succeeded;

        std::vector<IrFrame> usable;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // A frame is moved away just in this branch, so the log below still sees an intact
            // one.
            if (isUsable(frames[i], source.kind))
                usable.push_back(std::move(frames[i]));
            else
                logUnusable(frames[i], i, source.kind, foreignLog);
        }
        // A project that was read but has no usable frame still reaches `take`, with an empty
        // list.
        if (succeeded)
            take(name, usable);
    }
    return complete;
}

void keepForTexture(const IrFrame& frame, bool withView, TextureFrames& textures)
{
    const FrameProject& project = *frame.project;
    // The three lists grow together, one entry per frame, so an index means the same frame in
    // each. A missing photograph is stored as null for that reason. With a view the pose is
    // dereferenced, so the frame must have one.
    textures.texDatas.push_back(frame.tex);
    textures.framePoses.push_back(frame.pose);
    textures.recordProjects.push_back(project.name);
    if (withView)
        textures.addView(frame.tex.get(), *frame.pose, project.calibration, project.cameraRt, project.placement);
}

void readForTexture(const FrameSource& source, TextureFrames& textures)
{
    // The result is not passed on: a project that cannot be read simply adds nothing.
    readWholeProjects(source, ForeignRecordLog::Nothing, [&](const QString& name, const std::vector<IrFrame>& frames) {
        for (const IrFrame& frame : frames)
            keepForTexture(frame, true, textures);
        VELM_LOG(2) << "add points, " << name << ", " << (source.kind == FrameKind::HandHeld ? 0 : frames.size());
    });
}

void dealwithSpeckleCloud(CloudWithWeight* cloud)
{
    if (!cloud)
        return;
    cloud->enable_vFlag();
    // The flags need one entry per point before the loop indexes them.
    cloud->vFlags.resize(cloud->vCoords.size());
    for (std::size_t i = 0; i < cloud->vCoords.size(); ++i) {
        // Points are marked first and removed together by squeeze(), so the indices stay valid
        // during the loop. Weights {0, 0.5, 1e-7} mark the first and the third.
        if (std::abs(cloud->weight(i)) < kLeastWeight)
            cloud->vFlags[i] |= kDeletedFlag;
    }
    cloud->squeeze(true);
}

std::shared_ptr<Cloud> pointsFromDepths(const IrFrame& frame)
{
    const FrameProject& project = *frame.project;
    // The calibration unpacks focal lengths first, while the call below takes the centre first;
    // hence the changed order there.
    const auto& [fx, fy, cx, cy] = project.calibration.left;
    const auto [width, height] = project.imageSize;
    const auto points = std::make_shared<PointImage>();
    points->ini(width, height);
    const int result = VelmSpeckleFusion::depthImage_generate_pointImage(*frame.depthImage, {cx, cy, fx, fy},
                                                                         {kSensorColumns, kSensorRows}, {width, height},
                                                                         project.cameraPosition, *points);
    if (result != 0)
        VELM_LOG(0) << "depthImage_generate_pointImage failure, " << result;

    const std::vector<std::uint8_t>& dropped = frame.depthImage->flags;
    // The shorter length bounds the loop, so a depth image without flags drops nothing.
    for (std::size_t i = 0; i < std::min(dropped.size(), points->vWeights.size()); ++i) {
        if (dropped[i] & kDeletedFlag)
            points->vWeights[i] = 0;
    }
    // Has to follow the loop: a pixel dropped there has weight 0, below kLeastWeight, and is
    // removed here along with the unmeasured ones.
    dealwithSpeckleCloud(points.get());
    return points;
}

} // namespace VelmPostProcess
