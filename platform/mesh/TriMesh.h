#pragma once

// This header is slow to compile: elsewhere declare `class TriMesh;` where that will do.

#include "platform/data/BaseTriMesh.h"

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

namespace VelmAlgorithm {

struct TriMeshTraits : OpenMesh::DefaultTraits {
    using Color = OpenMesh::Vec3f;
};

/// A mesh as half-edges. Normals and colours are OpenMesh's standard vertex properties, present when the mesh has them;
/// the texture coordinate of a corner belongs to the half-edge that points at it.
class TriMesh : public OpenMesh::TriMesh_ArrayKernelT<TriMeshTraits> {
public:
    /// What OpenMesh has no place for: the texture image, the flags, attributes and properties, and whether there were
    /// face normals. Its own points and faces are empty.
    BaseTriMesh carried;
};

/// Replaces `target` by the same vertices and faces in the same order. No face is dropped: where sheets touch in a
/// vertex or an edge, or disagree in winding, each further one gets copies of the vertices, appended to the list. The
/// same mesh always gives the same handles. `updateNormals` computes the vertex normals anew.
///
/// Returns 0; 2, with an empty target, for an index outside the mesh; or 7.
int BaseTriMesh_convert_to_TriMesh(const BaseTriMesh& source, TriMesh& target, bool updateNormals = false);

/// Replaces `target` by what is not deleted in `source`. Corners of one vertex with equal texture coordinates share
/// one. Returns 0, or 7 with `target` unchanged.
int TriMesh_convert_to_BaseTriMesh(const TriMesh& source, BaseTriMesh& target);

} // namespace VelmAlgorithm
