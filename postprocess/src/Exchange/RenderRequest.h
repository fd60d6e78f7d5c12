#pragma once

#include "Core/Names.h"

#include <QVariantMap>

namespace CommonLib {
class VelmQObject;
}

namespace VelmPostProcess {

/// The values of a render request's "renderType".
enum class RenderType { Mesh = 1, HolePatches = 2, FrameMarkers = 3, PointCloud = 4 };

/// The request that makes a render controller hand a result over on the calling thread. Add "isPost", "cancel" or
/// "role" as needed, and give it to the controller's onSubscribeData() with an empty topic.
inline QVariantMap renderRequest(RenderType type)
{
    return {{"controller", ControllerName::render}, {"method", "render"}, {"sync", true}, {"renderType", int(type)}};
}

/// Whether the current project of the host's project manager is a laser scan, whose state is in "LaserMeshDataObj".
/// The manager is looked for in the container of `object`; false without an object, a manager or a project.
bool isLaserProjectOpen(CommonLib::VelmQObject* object);

} // namespace VelmPostProcess
