#pragma once

#include "platform/data/RigidMatrix.h"

#include <QtGlobal>

#include <optional>

namespace VelmPostProcess {

/// What the edit cycle remembers of the preview slot between requests; Optimization/Preview.h works with it.
struct PreviewRecord {
    /// The revision of the committed mesh that the preview was made from; none once it has been dropped.
    std::optional<quint64> revision;
    /// The final align matrix as it was before the preview was first aligned; none while nothing is unconfirmed.
    std::optional<VelmAlgorithm::RigidMatrix> confirmedAlignment;
};

} // namespace VelmPostProcess
