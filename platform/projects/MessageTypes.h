#pragma once

#include "platform/data/Camera.h"
#include "platform/data/Markers.h"
#include "platform/data/RigidMatrix.h"

#include <QMetaType>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

/// The poses of a scanner's cameras, one a column: a rotation vector above a translation.
using matrix6X4 = Eigen::Matrix<double, 6, 4, Eigen::DontAlign>;

namespace VelmProjects {

/// Makes the types below, and the lists of them that messages carry, known to Qt by name, for a host that looks them
/// up that way. Any thread may call it, any number of times.
void registerMessageTypes();

} // namespace VelmProjects

// The records that messages carry within the process. Qt derives the std::vector of each by itself.

/// An object that stays the host's: a mesh, range data, or a list of markers.
Q_DECLARE_METATYPE(std::shared_ptr<void>)
Q_DECLARE_METATYPE(VelmAlgorithm::CalibParam)
Q_DECLARE_METATYPE(VelmAlgorithm::MarkerPtCloud)
Q_DECLARE_METATYPE(VelmAlgorithm::RigidMatrix)
Q_DECLARE_METATYPE(matrix6X4)
