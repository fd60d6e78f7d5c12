#pragma once

#include "host/CommandLine.h"

namespace VelmHost {

/// Runs a script's steps in order, each to its end, and prints every published message as a line of JSON.
Command playCommand();

} // namespace VelmHost
