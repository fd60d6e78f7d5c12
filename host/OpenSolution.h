#pragma once

#include "host/Session.h"
#include "platform/projects/Solution.h"

namespace VelmHost {

/// The "controller" values by which requests reach the objects of a solution.
struct ControllerNames {
    QString generation;
    QString editing;
};

/// Gets the transforms of all range scans, scanner to common frame, whenever the plug-in has moved some.
using PosesListener = std::function<void(const std::vector<VelmAlgorithm::RigidMatrix>&)>;

/// Throws HostError, naming `named`, when `path`, a folder or a file, is the solution folder or lies in it: nothing is
/// ever written there. Links are followed, the file's own too, as a write would follow them. The path, and the folders
/// up to it, need not exist yet. A solution folder that does not exist holds nothing.
void refuseWithinSolution(const QString& solutionFolder, const QString& path, const QString& named);

/// Each at its position in the "format" of a save; "" where that position writes no file.
extern const QStringList kSavedEndings;
/// The position of the markers, a file that holds no mesh.
constexpr int kMarkersPosition = 5;

/// The file, and for an OBJ file the material and texture files that may be written beside it.
QStringList withCompanions(const QString& file);

/// The same for the state folder that the options name, if any.
void refuseStateWithinSolution(const QString& solutionFolder, const SessionOptions& options);

/// Does what an application does when its user opens a solution: makes and subscribes the objects of that kind, enters
/// the project manager, and tells the plug-in what there is. From then on the session keeps the data alive, answers the
/// laser controller's request for it, and stores moved range scans.
///
/// Throws SolutionError for a file that cannot be used, and HostError.
ControllerNames openSolution(Session& session, const VelmProjects::Solution& solution, PosesListener posesMoved = {});

} // namespace VelmHost
