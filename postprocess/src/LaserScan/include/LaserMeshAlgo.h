#pragma once

#include "km_common/src/km_post_common.h"
#include "platform/data/MeshingParams.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace VelmAlgorithm {
class OrvenixPost;
}

namespace VelmPostProcess {

struct MeshHoleInfo;

namespace _inner_ns {
class LaserMeshAlgoImpl;
}

/// One laser run's hold on the meshing engine, with the copies of the projects' meshes that the engine borrows. Used on
/// one thread, in this order: parameters, merging each project, hole search, memory check, fusion.
class LaserMeshAlgo {
public:
    using Mesh = VelmAlgorithm::BaseTriMesh;

    /// The engine leaves its result in `mesh`, which is borrowed.
    explicit LaserMeshAlgo(Mesh* mesh);
    virtual ~LaserMeshAlgo();

    VelmAlgorithm::OrvenixPost* getAlgoInner() const;
    Mesh* mesh() const;

    /// Has the engine derive its defaults for this point distance.
    void setPointDis(double distance);

    /// Fills the engine's parameters from the request, its decoded `mode` and the settings; docs/meshing.md has the
    /// keys.
    void setMeshAlgorithmParam(const QVariantMap& request, std::optional<VelmAlgorithm::MeshingMode> mode);

    /// Replaces each marker's diameter by the radius of the surface that it spoils; see getHoleRadius().
    static void getExRadius(float pointDistance, MarkerData& markers, bool isNeedFillMarkerHole);

    /// `radius` with a margin that grows with the point distance.
    static double getRemovalMarkerRadiusIncrement(double pointDistance, double radius);

    /// Gives the engine copies of a project's meshes, either of which may be null, with the markers cut out. Each name
    /// is merged once. False when the engine refuses one.
    bool mergeMeshes(const Mesh* normalMesh, const Mesh* sophyMesh, float normalDistance, float sophyDistance,
                     const MarkerData& markers, const QString& name);

    /// The holes of the project "prjName", in its own coordinates: those within the two configured perimeters that no
    /// marker left. Never null; without holes for a project that was not merged.
    std::unique_ptr<MeshHoleInfo> getMeshHoleInfo(const QVariantMap& request) const;

    /// Logs what the run needs and the machine has, and writes the figures, in MB, into `request`. Always true.
    bool checkMemory(QVariantMap& request) const;

    /// Runs the engine, in the mode that setMeshAlgorithmParam() took. The result has neither colours nor texture.
    /// False, with the last error set, when the engine fails or makes no face.
    bool fuisionMeshData(int projectCount, const std::function<int(int)>& progress);

    /// Returns what write_mesh() does.
    int writeMesh(const std::string& path) const;

private:
    std::unique_ptr<_inner_ns::LaserMeshAlgoImpl> impl_;
};

} // namespace VelmPostProcess
