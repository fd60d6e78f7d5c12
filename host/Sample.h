#pragma once

#include "host/CommandLine.h"

namespace VelmHost {

/// Writes a small synthetic solution with photographs.
Command sampleCommand();

} // namespace VelmHost
