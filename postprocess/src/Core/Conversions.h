#pragma once

#include "platform/data/RigidMatrix.h"

#include <QVariantList>
#include <QVariantMap>

// Transforms and markers as messages carry them. Lists of another length than 9 (rotation) and 3 (translation) give
// the identity, and a value that is no number counts as 0.

namespace VelmPostProcess {

struct FrameMarker;

/// The rotation is given row by row with `rowOrder`, and otherwise column by column.
VelmAlgorithm::RigidMatrix cvtRT(const QVariantList& rotation, const QVariantList& translation, bool rowOrder);

/// Twelve doubles: the translation, then the rotation row by row.
QVariantList toVariantList(const VelmAlgorithm::RigidMatrix& rt);

struct RigidMatrixUtils {
    /// The rotation is given row by row. Every value is narrowed to single precision.
    static VelmAlgorithm::RigidMatrix fromVariantList(const QVariantList& rotation, const QVariantList& translation);
    /// Moves the points and normals by `rt`, and records that in the markers' `transform`.
    static void frameMarkerRigidRotationTransform(FrameMarker& marker, const VelmAlgorithm::RigidMatrix& rt);
};

struct VariantsUtils {
    /// Stores the markers under "data" as a `std::vector<VelmAlgorithm::MarkerPtCloud>`, and writes them to the working
    /// file "./post.p3". Does nothing for an incomplete record.
    static void variantFromFrameMarkers(QVariantMap& map, const FrameMarker& marker);
};

} // namespace VelmPostProcess
