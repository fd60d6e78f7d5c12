#pragma once

#include "Exchange/DatSubscriberProxy.h"

#include <vector>

namespace VelmPostProcess {

/// Takes in what the host's project manager says of the open solution: project meshes with their transforms and
/// markers, frame markers, range data and the texture camera. Meshes and range data stay the host's, which keeps them
/// alive while the data object lists them.
class VelmMultiProjectManagerProxy : public DatSubscriberProxy {
public:
    using DatSubscriberProxy::DatSubscriberProxy;

    /// Dispatches on "cmd" and "type". Returns 0.
    int subscribe(QVariantMap data) override;
    bool changesModel(const QVariantMap& data) const override;
    /// Lists the entries of "rangeData", whose keys serve as both path and id.
    virtual void setAllRangeData(QVariantMap data);
    /// Called when project meshes have been stored, before the host is told.
    virtual void setMeshDataFinished(const QVariantMap& /*data*/) {}

    /// Resets the data object and fills it. All per-project lists stay in step: a project without a mesh has a null
    /// one.
    void setMeshData(const QVariantMap& data);
    /// Takes in a solution made of frame markers only; false, with nothing changed, for any other.
    bool getGlobalMarkers(const QVariantMap& data);
    /// Takes the markers of the current project as the frame markers. Returns true.
    bool getFixedGlobalMarkers(const QVariantMap& data);

    /// Forgets the range data's paths and ids; the objects stay listed.
    void clearAllRangeData();
    std::vector<QString>& getAllRangeDataFullPath();
};

/// The proxy of the topic "VelmProjectsManager".
class TarnVelmMultiProjectManagerProxy : public VelmMultiProjectManagerProxy {
public:
    using VelmMultiProjectManagerProxy::VelmMultiProjectManagerProxy;

    /// Lists the entries of "data" with their ids and paths, and reports their totals.
    void setAllRangeData(QVariantMap data) override;
};

/// Serves a KMPostProcessDat, which it tells when the project meshes have arrived.
class KMMultiProjectManagerProxy : public VelmMultiProjectManagerProxy {
public:
    using VelmMultiProjectManagerProxy::VelmMultiProjectManagerProxy;

    void setMeshDataFinished(const QVariantMap& data) override;
};

} // namespace VelmPostProcess
