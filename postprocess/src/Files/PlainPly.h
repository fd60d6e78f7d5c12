#pragma once

#include <string>

namespace VelmAlgorithm {
class BaseTriMesh;
class LineInput;
class OutputFile;
} // namespace VelmAlgorithm

// The one ASCII layout of PLY that the plug-in saves: "x y z [red green blue]" a vertex, and triangles.
namespace VelmPostProcess {

/// A textured mesh is written with the colours of its texture.
void writePlainPly(VelmAlgorithm::OutputFile& file, const VelmAlgorithm::BaseTriMesh& mesh);

/// Reads that layout, and passes a binary little-endian file's `path` on to the general reader. False, with `mesh`
/// unchanged, for any other file.
bool readPlainPly(VelmAlgorithm::LineInput& input, const std::string& path, VelmAlgorithm::BaseTriMesh& mesh);

} // namespace VelmPostProcess
