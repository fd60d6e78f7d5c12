#pragma once

#include "Exchange/DatSubscriberProxy.h"

namespace VelmAlgorithm {
class RigidMatrix;
}

namespace VelmPostProcess {

/// The proxy of the topic "MeshGenerate": the host's acknowledgement of a chunk, and the user's move of models.
class VelmPostProcessUIControllerProxy : public DatSubscriberProxy {
public:
    using DatSubscriberProxy::DatSubscriberProxy;

    int subscribe(QVariantMap data) override;
    bool changesModel(const QVariantMap& data) const override;

    /// Each moves the "models" by "matrixRT", a 4 x 4 matrix column by column, and returns 1 with nothing moved when
    /// that is not 16 finite numbers. The first chooses between the other two by the model type.
    int updateModelRt(const QVariantMap& data);
    /// Moves the frame markers or, when there are none, the projects.
    int updateHandheldModelRt(const QVariantMap& data);
    /// Moves range data in memory; the host writes their files when it gets "updateRT".
    int updateRangeDataModelRt(const QVariantMap& data);

    /// Stores a project's transform with the host's project manager, if there is one.
    void writePrjRt(const QString& uuid, const VelmAlgorithm::RigidMatrix& transform);
};

} // namespace VelmPostProcess
