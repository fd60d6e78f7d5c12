#pragma once

#include <string>

// LAS point files. The rules and result codes common to all formats are in MeshFile.h.
namespace VelmAlgorithm {

class BaseTriMesh;

/// Writes the vertices as LAS 1.2 points in steps of 0.0001 mm (0.001 mm for a model over 400 m; one over 4 km is
/// refused). The points are coloured from the texture, else from the vertex colours, if there are any.
int write_las_mesh(const std::string& path, const BaseTriMesh& mesh);

} // namespace VelmAlgorithm
