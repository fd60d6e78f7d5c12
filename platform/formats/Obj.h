#pragma once

#include <string>
#include <vector>

// Wavefront OBJ files with their material file and texture. The rules and result codes common to all formats are in
// MeshFile.h.
namespace VelmAlgorithm {

class BaseTriMesh;

/// Reads positions, vertex colours, faces and, with `withTexture`, texture coordinates and the diffuse image of the
/// materials. Several images are laid side by side into one. A material file or an image that is missing or
/// unreadable is no failure: the mesh then has no texture. `namesTexture`, which may be null, tells whether the file
/// has texture coordinates or its materials name an image, readable or not; it is set only on success.
int read_obj_with_texture(const std::string& path, BaseTriMesh& mesh, bool withTexture = true,
                          bool* namesTexture = nullptr);

/// Writes the mesh with every digit of its coordinates. For "a.obj" a texture goes to "a.mtl" and "a.png", or to
/// "a.jpg" unless `losslessTexture`; none of the three is replaced before all are complete. A mesh without a texture
/// is one file, with its vertex colours if it has any. `withNormals` adds the vertex normals that the mesh holds.
int write_obj_with_texture(const std::string& path, const BaseTriMesh& mesh, bool losslessTexture = true,
                           bool withNormals = false);

/// The files that write_obj_with_texture may write beside the one at `path`, whichever form the texture takes.
std::vector<std::string> obj_companion_paths(const std::string& path);

} // namespace VelmAlgorithm
