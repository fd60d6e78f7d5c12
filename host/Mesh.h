#pragma once

#include "host/CommandLine.h"

namespace VelmHost {

/// Meshes a solution and saves the result.
Command meshCommand();

} // namespace VelmHost
