#pragma once

#include <string>

// Mesh files by their ending, and the rules that every reader and writer of this folder keeps:
//
// - Paths are UTF-8, lengths millimetres, colours 0..1. Any number of threads may work on different objects at once.
// - The result is 0; 2 for a damaged file, an unknown ending, or a mesh with a bad index or a coordinate that is not
//   finite; 3 when the file cannot be opened, read or written; 7 when memory runs out; 13 when there is no face (no
//   point, for a point format). Nothing is thrown.
// - A reader that fails leaves its target unchanged. It never allocates by a count that the file cannot hold. It keeps
//   the order of vertices and faces, splits polygons into fans and drops faces that name one vertex twice.
// - A writer keeps the order of vertices and faces, and replaces a file only once the new one is complete.
namespace VelmAlgorithm {

class BaseTriMesh;

/// Reads a ".ply", ".stl" or ".obj" file, the ending in any letter case.
int read_mesh_file(const std::string& path, BaseTriMesh& mesh);

/// The name by which the meshing workers know read_mesh_file().
inline int read_mesh(const std::string& path, BaseTriMesh& mesh)
{
    return read_mesh_file(path, mesh);
}

/// Writes a ".ply", ".stl", ".obj", ".3mf", ".las" or ".asc" file. PLY and STL are binary whatever `binary` says.
int write_mesh(const std::string& path, const BaseTriMesh& mesh, bool binary = true);

} // namespace VelmAlgorithm
