#pragma once

#include <QStringList>

#include <vector>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

class PostProcessDat;

/// Turns the frames of a project into evenly spread points with normals: a mesh without faces. Where that fails inside
/// the algorithm, the output stays as it was and the result is still true.
class Q_DECL_EXPORT ScanProjectMesh {
public:
    using Mesh = VelmAlgorithm::BaseTriMesh;

    /// A request's "intelliresolution". Any other value spreads the points at the solution's own distance.
    enum IntelliMode : int { Off = 0, Coarse = 1, Coarser = 2 };

    /// With `byMesh`, the points of the laser frames that lie near the project's `mesh`: twice `solutionPointDis` apart
    /// for Coarse, and four times for Coarser. Otherwise those of all frames, and false without a camera.
    static bool GeneratePointCloud(PostProcessDat* dat, float solutionPointDis, IntelliMode mode, const Mesh& mesh,
                                   bool byMesh, const QString& project, Mesh* out);

    /// The points of the project's speckle frames, at the solution's point distance whatever the mode. False, with a
    /// line in the log, when the camera or the frames cannot be read.
    static bool GenerateSpecklePointCloud(PostProcessDat* dat, IntelliMode mode, Mesh& out, const QString& project);

    /// The same for each mesh that has a name at its index. Always true.
    static bool GenerateSpecklePointCloud(PostProcessDat* dat, IntelliMode mode, const std::vector<Mesh*>& outs,
                                          const QStringList& projects);
};

} // namespace VelmPostProcess
