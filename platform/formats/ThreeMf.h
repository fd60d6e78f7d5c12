#pragma once

#include <string>

// 3MF packages. The rules and result codes common to all formats are in MeshFile.h.
namespace VelmAlgorithm {

class BaseTriMesh;

/// Writes the mesh as the one object of a package in millimetres. `withColors` adds the texture, as a JPEG with
/// `lossyTexture` and else as a PNG, or failing that the vertex colours. Faces that name one vertex twice are left out,
/// because the format forbids them.
int write_3mf_mesh(const std::string& path, const BaseTriMesh& mesh, bool lossyTexture = false, bool withColors = true);

} // namespace VelmAlgorithm
