#pragma once

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Markers.h"
#include "platform/framework/VelmErrorCodeTool.h"
#include "platform/framework/VelmQObject.h"

/// The host's service behind the plug-in's fast mode for infrared scans. The plug-in finds it in the container under
/// its class name, and it finds the project manager there.
class GenerateDataProcess : public CommonLib::VelmQObject {
    Q_OBJECT

public:
    /// Makes `mesh` one open surface of all frames of the projects "projList", at twice the first one's point distance.
    /// "progressFun", if given, holds a std::function<void(float)>, which is told 0 to 100 on this thread. The markers,
    /// the flag and the other parameters are not used. Returns an algorithm's result, with `mesh` untouched on failure.
    Q_INVOKABLE CommonLib::VelmErrorCode
    generatePointCloud(QVariantMap parameters, std::shared_ptr<VelmAlgorithm::BaseTriMesh>& mesh,
                       const std::vector<VelmAlgorithm::RigidMatrix>& placements,
                       const std::vector<std::vector<VelmAlgorithm::MarkerPtCloud>>& markers, bool withMesh);
};
