#pragma once

#include <QVariantMap>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

/// Copies a mesh into new arrays of char, and returns their addresses and counts as "setMeshPtr" carries them. The
/// receiver releases each with delete[]. Empty for a mesh without vertices, normals or faces. When memory runs out,
/// it throws and nothing stays allocated.
QVariantMap copyForSdk(const VelmAlgorithm::BaseTriMesh& mesh);

} // namespace VelmPostProcess
