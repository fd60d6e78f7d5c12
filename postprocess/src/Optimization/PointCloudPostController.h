#pragma once

#include "Optimization/MeshPostController.h"

namespace VelmPostProcess {

/// The mesh post controller that also opens marker files (".p3") and point clouds (".asc"). A file of any kind that
/// could be read replaces the whole content of the data object.
class PointCloudPostController : public MeshPostController {
public:
    explicit PointCloudPostController(QObject* parent = nullptr);

    int load(QVariantMap& request) override;

    /// With "isFrameMarker" or "isPointCloud" renders that and publishes "finishPointCloud"; otherwise as for a mesh.
    int finish(const QVariantMap& result) override;

protected:
    void discardModel(PostProcessDat& dat) override;

private:
    int loadMarkers(PostProcessDat& dat, const QString& path);
    int loadPointCloud(PostProcessDat& dat, const QString& path);
    int failLoad(unsigned lastError);
    int finishPointLoad(PostProcessDat& dat, const QVariantMap& result);
};

} // namespace VelmPostProcess
