#pragma once

#include "platform/data/Cloud.h"

namespace VelmPostProcess {

/// The point cloud that the data object has from a file.
class AscPointCloud : public VelmAlgorithm::Cloud {};

} // namespace VelmPostProcess
