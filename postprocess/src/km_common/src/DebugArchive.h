#pragma once

class VelmConfigSQLite;

namespace VelmPostProcess {

/// Points the algorithms' process-wide debug-data archive at "Quorta Tamsel/log/testbug" in the user's data location,
/// which is made if need be. Both of its switches take the value of the store's empty key, and are off without one.
void setUpDebugArchive(const VelmConfigSQLite& store);

} // namespace VelmPostProcess
