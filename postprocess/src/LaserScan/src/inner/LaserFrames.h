#pragma once

// The recorded frames of laser projects. Meshing itself does not need them; two diagnostics do.

#include "LaserScan/src/inner/holeMeasOptAssist.h"
#include "platform/data/Frames.h"

#include <QStringList>

class VelmProjectsManager;

namespace VelmPostProcess {

using SharedClouds = std::vector<std::shared_ptr<VelmAlgorithm::Cloud>>;

/// The frames of a project that were scanned at one point distance.
struct FrameGroup {
    float pointDistance = 0;
    SharedClouds clouds;
    std::vector<VelmAlgorithm::RigidMatrix> poses; ///< Frame to project, one a cloud.
    bool marked = false;                           ///< Whether any frame has the marker 1.

    /// Gives the clouds normals, fitted at a scale of at least 0.2 mm; nothing happens for a distance of 0.
    void computeNormals(float distance, const VelmAlgorithm::RigidMatrix& camera) const;
};

/// A project, with as many of its frames as have been added.
struct ProjectDataInner {
    QString name;
    VelmAlgorithm::RigidMatrix placement; ///< Project to common frame.
    VelmAlgorithm::RigidMatrix camera;
    FrameGroup normal;
    FrameGroup detail;

    /// Reads the project's configuration.
    ProjectDataInner(VelmProjectsManager& manager, QString projectName);

    /// Sorts each into its group, and passes over those that are no whole laser frames.
    void add(const std::vector<std::shared_ptr<ProjParser::Frame>>& frames);

    /// Adds all frames, asking for one at a time.
    void readFrames(VelmProjectsManager& manager);
};

/// None without a manager.
QStringList laserProjectNames(VelmProjectsManager* manager);

/// Replaces `cloud` by the points and normals of all frames of all projects, in the common frame.
void joinAllFrames(VelmProjectsManager* manager, VelmAlgorithm::Cloud& cloud);

/// Whether the holes and the frames meet in one grid in the common frame, or in a grid for each frame.
enum class HoleGrid { PerProject, PerFrame };

/// For each hole, given by its rim in the project's coordinates, the points of the normal frames around it, with
/// normals, in the common frame. Uses up the frames: points that lie near no hole may become (0, 0, 0). `operation` is
/// for the log.
SharedClouds collectHoleClouds(const char* operation, const ProjectDataInner& project,
                               const BoundingBoxDevideNs::PointLists& holes, HoleGrid grid);

} // namespace VelmPostProcess
