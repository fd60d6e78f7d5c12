#pragma once

#include <string>

// Point lists as text. The rules and result codes common to all formats are in MeshFile.h.
namespace VelmAlgorithm {

class Cloud;

/// Writes one line a point: "x y z", followed by "nx ny nz" when the cloud has normals. A cloud without points gives
/// an empty file.
int write_asc(const std::string& path, const Cloud& cloud);

/// A dump with a fixed count of `decimals`, which writes whatever the lists hold. `withNormals` stops at the end of the
/// shorter list.
int write_fixed_asc(const std::string& path, const Cloud& cloud, bool withNormals, int decimals);

} // namespace VelmAlgorithm
