#pragma once

#include "km_common/src/km_post_common.h"

#include <QStringList>
#include <QVariantMap>

namespace VelmPostProcess {

/// The host's answer to a request for its projects: the message "sendPrjsMeshDataToVQ", read.
struct LaserDelivery {
    enum Result : int {
        Complete = 0,
        MeshMissing = 1,
        Refused = -1, ///< A list is missing, of another type, or shorter than "meshList".
    };

    /// Copies the normal meshes and shares the detail meshes.
    static LaserDelivery from(const QVariantMap& message);

    Result result = Complete; ///< Nothing else counts unless it is Complete.
    TotalLasePrjDataToMesh projects;
    QStringList shownModels;
    QStringList hiddenModels;
    std::vector<bool> generateCloudFlags; ///< Only passed on.
    bool hasSophyMesh = false;            ///< The last project with a detail mesh decides.
};

} // namespace VelmPostProcess
