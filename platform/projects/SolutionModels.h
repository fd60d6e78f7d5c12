#pragma once

#include "platform/projects/Solution.h"

#include <QVariantMap>

#include <memory>

namespace VelmAlgorithm {
class BaseTriMesh;
class RangeData;
struct MarkerPtCloud;
} // namespace VelmAlgorithm

namespace VelmProjects {

/// A solution's meshes, markers and range scans in memory, and the messages that hand them to the plug-in. The plug-in
/// keeps plain pointers to them, so this must outlive its use of them.
class SolutionModels {
public:
    /// The topic of announcements() and laserDelivery().
    static constexpr char kTopic[] = "VelmProjectsManager";

    /// Reads what the solution's kind is meshed from, and throws SolutionError.
    ///
    /// Each frame of a range solution becomes a range file in `workFolder`, with its photograph beside it. A cloud or
    /// laser project without a mesh gets one without faces, of its frames' points, and so does one of several
    /// textured infrared projects. A project with photographs gets
    /// plain vertex colours where it has none, since the plug-in tells by them that it is textured.
    SolutionModels(Solution solution, const QString& workFolder);
    ~SolutionModels();

    const Solution& solution() const { return solution_; }

    /// What a data object is to be told when the solution is opened, in order. Nothing for a laser solution, which is
    /// delivered when the plug-in asks for it.
    std::vector<QVariantMap> announcements() const;

    /// The answer to the laser generation controller's "getMeshData", with the placements of `current`.
    QVariantMap laserDelivery(const Solution& current) const;

    /// Takes the transforms of an "updateRT" notice's "rangeDataMap" into the scans and their files, while the notice
    /// is being published. Throws SolutionError.
    void storeRangeTransforms(const QVariantMap& rangeDataMap);

    /// Scanner to common frame, for each range scan in frame order.
    std::vector<RigidMatrix> rangePoses() const;

private:
    struct ProjectModel;
    struct RangeScan;

    void importRangeScans(const QString& workFolder);
    QVariantMap projectLists(const Solution& current) const;
    QVariantMap meshAnnouncement() const;
    QVariantMap rangeAnnouncement() const;
    QVariantMap calibrationAnnouncement() const;

    Solution solution_;
    std::vector<ProjectModel> projects_;
    std::vector<RangeScan> scans_;
};

} // namespace VelmProjects
