#pragma once

// A photograph is laid on the mesh from where its frame's pose and the camera's place beside the scanner put it. A
// frame whose points were not seen from the origin of their coordinates, as in scans exported already registered, gives
// no such place, and its photograph would paint the wrong part of the mesh: such photographs are left out, and the log
// says which at level 1. The frames of a job are judged together, as the meshing engine judges them.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/RigidMatrix.h"

#include <QString>
#include <QStringList>

#include <vector>

class VelmProjectsManager;

namespace VelmPostProcess {

struct TextureFrames;

/// More of the scanned surface, in the common frame by `placements`, against which frames are judged.
struct ScannedSurface {
    std::vector<const VelmAlgorithm::BaseTriMesh*> meshes;
    std::vector<VelmAlgorithm::RigidMatrix> placements;
};

/// One entry a frame of `frames` (as the meshing engine takes them, in the common frame by `poses`): true where its
/// photograph is to be left out. Logs those frames, numbered by their position here.
std::vector<bool> unplaceablePhotographs(const std::vector<const VelmAlgorithm::Cloud*>& frames,
                                         const std::vector<VelmAlgorithm::RigidMatrix>& poses,
                                         const ScannedSurface& surface);

/// The frames of a job's projects, judged once. Their points are let go of when the judgement is made.
class PhotographPlaces {
public:
    /// Reads the frames of the projects, which `placements` put in the common frame.
    PhotographPlaces(VelmProjectsManager& manager, const QStringList& projects,
                     const std::vector<VelmAlgorithm::RigidMatrix>& placements, const ScannedSurface& surface);

    /// Of the photographs of project `project` (its position among the projects), given by the poses in the project of
    /// their frames in frame order, those to be left out. Frames are matched to photographs by pose, in order. Logs the
    /// frames by their position in the project, and the project by `label`.
    std::vector<bool> leftOut(std::size_t project, const std::vector<VelmAlgorithm::RigidMatrix>& photographPoses,
                              const QString& label) const;

    /// The same for views of the projects named `projects` (in the order given to the constructor) whose records name
    /// their projects, one entry a view of `frames`.
    std::vector<bool> leftOut(const TextureFrames& frames, const QStringList& projects) const;

private:
    struct Frame {
        VelmAlgorithm::RigidMatrix pose; ///< In the project.
        bool elsewhere = false;
    };
    std::vector<std::vector<Frame>> projects_;
};

} // namespace VelmPostProcess
