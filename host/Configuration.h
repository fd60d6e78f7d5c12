#pragma once

namespace VelmHost {

/// Gives each setting that the plug-in needs a value that works, unless the state folder's configuration already has
/// one. Throws HostError when a database cannot be written.
void seedConfiguration();

} // namespace VelmHost
