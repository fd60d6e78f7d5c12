#pragma once

#include <functional>
#include <string>

// STL files. The rules and result codes common to all formats are in MeshFile.h.
namespace VelmAlgorithm {

class BaseTriMesh;

/// Reads a binary or an ASCII STL file. Corners at the same position become one vertex, numbered in order of first
/// appearance, unless `keepCornersApart` is set. `progress`, which may be empty, is told 0 and 100 percent; what it
/// returns is ignored.
int read_stl_mesh(const std::string& path, BaseTriMesh& mesh, const std::function<int(int)>& progress = {},
                  bool keepCornersApart = false);

/// Writes a binary STL file, with each face's unit normal.
int write_stl_mesh(const std::string& path, const BaseTriMesh& mesh);

} // namespace VelmAlgorithm
