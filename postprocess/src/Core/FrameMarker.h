#pragma once

#include "platform/data/RigidMatrix.h"

#include <Eigen/Core>
#include <QMap>
#include <QString>

#include <vector>

namespace VelmPostProcess {

/// A set of marker points. Entry i of each list belongs to marker i.
struct FrameMarker {
    // The keys of `loadFlags`.
    static constexpr char loadP3Key[] = "loadP3";
    static constexpr char loadHdKey[] = "loadHD";
    static constexpr char loadSpeckleKey[] = "loadSpeckle";
    static constexpr char loadFixedKey[] = "loadFixed";

    /// What has already been applied to the points and normals.
    VelmAlgorithm::RigidMatrix transform;
    std::vector<int> ids;
    std::vector<Eigen::Vector3f> points;
    std::vector<Eigen::Vector3f> normals;
    std::vector<double> radii;
    /// The kind of source that the markers came from.
    QMap<QString, bool> loadFlags;
    /// Their file or project.
    QString path;

    void loadP3(bool value) { loadFlags[loadP3Key] = value; }
    void loadhd(bool value) { loadFlags[loadHdKey] = value; }
    void loadFixed(bool value) { loadFlags[loadFixedKey] = value; }
    bool loadP3() const { return loadFlags.value(loadP3Key); }
    bool loadhd() const { return loadFlags.value(loadHdKey); }
    bool loadFixed() const { return loadFlags.value(loadFixedKey); }

    /// Whether every point has its id, normal and radius.
    bool isComplete() const
    {
        return ids.size() == points.size() && normals.size() == points.size() && radii.size() == points.size();
    }
    void reset() { *this = FrameMarker(); }
};

} // namespace VelmPostProcess
