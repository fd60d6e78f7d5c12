#pragma once

// The frames of infrared projects, in one form whichever of the project manager's records they came in.

#include "platform/data/Camera.h"
#include "platform/data/Frames.h"

#include <QStringList>

#include <functional>

class VelmProjectsManager;

namespace VelmPostProcess {

struct TextureFrames;

/// What all frames of a project share.
struct FrameProject {
    QString name;
    VelmAlgorithm::RigidMatrix placement;
    tagCALIPARAM calibration;
    VelmAlgorithm::RigidMatrix cameraRt; ///< Scanner to texture camera.
    ImageSizeInfo imageSize;
    Eigen::Vector3f cameraPosition = Eigen::Vector3f::Zero();
};

/// Any member but `project` may be missing.
struct IrFrame {
    std::shared_ptr<const FrameProject> project;
    bool recognised = false; ///< False, with nothing else set, for a record of another kind than the source's.
    std::shared_ptr<VelmAlgorithm::Cloud> cloud;
    std::shared_ptr<VelmAlgorithm::RigidMatrix> pose; ///< Scanner to project.
    std::shared_ptr<RealTexData> tex;
    std::shared_ptr<ProjParser::DepthInfo> depthInfo;
    std::shared_ptr<VelmAlgorithm::DepthImage> depthImage;

    /// Scanner to common frame.
    VelmAlgorithm::RigidMatrix worldPose() const { return project->placement * *pose; }
};

/// The records that a path knows. Each kind has its own calls of the project manager.
enum class FrameKind {
    Speckle,  ///< SpeckleBuildFrameData, which come a whole project at a time.
    Infrared, ///< InfraredFrameInfoV2.
    HandHeld, ///< HandleFrameInfoV4.
};

/// What to ask readFrameData() for.
enum FrameContent : int { kDefaultContent = 0, kInfraredContent = 15, kHandHeldContent = 536 };

/// As a number of frames to read.
inline constexpr int kAllFrames = -1;

struct FrameSource {
    VelmProjectsManager* manager;
    QStringList projects;
    std::vector<VelmAlgorithm::RigidMatrix> placements; ///< A project without one is not read.
    FrameKind kind;
    FrameContent content;

    int projectCount() const;
};

/// Goes through the frames of one project.
class ProjectReader {
public:
    /// Reads the project's camera data. The source is borrowed.
    ProjectReader(const FrameSource& source, int project);

    /// Replaces `frames` by the next `count`. False, with none, when the manager cannot read them.
    bool read(int count, std::vector<IrFrame>& frames);

    /// After the last frame, and after a failure.
    bool atEnd() const { return atEnd_; }

private:
    bool readSpeckleRecords(std::vector<IrFrame>& frames);
    bool readParsedRecords(int count, std::vector<IrFrame>& frames);

    const FrameSource& source_;
    std::shared_ptr<FrameProject> project_;
    unsigned long cursor_ = 0;
    bool atEnd_ = false;
};

/// What the log says of a record of another kind than the source's.
enum class ForeignRecordLog { Nothing, Briefly, AsIncomplete };

using ProjectSink = std::function<void(const QString& project, const std::vector<IrFrame>& frames)>;

/// Reads each project in one call, on this thread, and hands `take` its frames that have a pose and points or depths.
/// A project that cannot be read is passed over, and makes the result false.
bool readWholeProjects(const FrameSource& source, ForeignRecordLog foreignLog, const ProjectSink& take);

/// Keeps the frame's photograph and pose and, `withView`, what its camera saw.
void keepForTexture(const IrFrame& frame, bool withView, TextureFrames& textures);

/// Does that, with the views, for all usable frames of the projects that can be read.
void readForTexture(const FrameSource& source, TextureFrames& textures);

/// Removes the points without weight, which are those that the scanner did not measure. Null is ignored.
void dealwithSpeckleCloud(VelmAlgorithm::CloudWithWeight* cloud);

/// The measured points of a frame that has a depth image; none, with a line in the log, when they cannot be made.
std::shared_ptr<VelmAlgorithm::Cloud> pointsFromDepths(const IrFrame& frame);

} // namespace VelmPostProcess
