/*
 * Keeps the lists of a triangle mesh in step while faces and vertices are removed, repaired or
 * moved. The lists with one entry a face shrink together in keep_faces(); those with one entry a
 * point are left to Cloud, whose squeeze() and repair_illegal() call back into keep_vertices()
 * here, so that the faces are renumbered before the points go. The normals are computed from the
 * points and faces as they stand, so the update methods belong after edits to either.
 */
#include "platform/data/BaseTriMesh.h"

#include "platform/data/Faces.h"
#include "platform/data/OptionalList.h"
#include "platform/data/Parallel.h"

#include <algorithm>

namespace VelmAlgorithm {
namespace {

Eigen::Vector3f unit_or_zero(const Eigen::Vector3f& direction)
{
    // The length is also tested for being finite, because coordinates that are infinite, NaN or
    // very large would otherwise spread into the result.
    const float length = direction.norm();
    return length > 0.0F && std::isfinite(length) ? Eigen::Vector3f(direction / length) : Eigen::Vector3f::Zero();
}

} // namespace

bool BaseTriMesh::has_uvs() const
{
    return textureEnabled && !faces.empty() && fTexIds.size() == faces.size() && are_indices(fTexIds, uvCoords.size());
}

void BaseTriMesh::enable_fFlag()
{
    enable_list(fFlagEnabled, fFlags, faces.size(), 0);
}

void BaseTriMesh::enable_texture()
{
    enable_list(textureEnabled, fTexIds, faces.size(), Eigen::Vector3i::Zero());
}

void BaseTriMesh::disable_texture()
{
    disable_list(textureEnabled, fTexIds);
    disable_list(textureEnabled, uvCoords);
    textureImage = {};
}

void BaseTriMesh::update_VNrv()
{
    // Each vertex adds up its faces' normals in the order of the faces, so that the sums come out the same on any
    // number of threads.
    const CornersAt around = corners_at(faces, vCoords.size(), [&](int face) { return names_vertices(faces[face]); });
    vNrvs.resize(vCoords.size());
    vNrvEnabled = true;
    // Corners are numbered three to a face, so corner 7 belongs to face 7 / 3 = 2. Each call
    // writes only its own vertex's entry.
    for_each_index(vCoords.size(), [&](int vertex) {
        Eigen::Vector3f sum = Eigen::Vector3f::Zero();
        for (int k = around.starts[vertex]; k < around.starts[vertex + 1]; ++k)
            sum += area_normal_of(*this, around.corners[k] / 3);
        vNrvs[vertex] = unit_or_zero(sum);
    });
}

void BaseTriMesh::update_FNrv()
{
    // A face with a bad index still gets an entry, a zero one, so that the list stays one to a
    // face.
    fNrvs.resize(faces.size());
    fNrvEnabled = true;
    std::transform(faces.begin(), faces.end(), fNrvs.begin(), [&](const BaseTriFace& face) {
        return unit_or_zero(names_vertices(face) ? area_normal_of(*this, face) : Eigen::Vector3f::Zero());
    });
}

void BaseTriMesh::clear()
{
    *this = BaseTriMesh();
}

void BaseTriMesh::squeeze(bool releaseMemory)
{
    if (fFlagEnabled && fFlags.size() == faces.size()) {
        std::vector<bool> keep(faces.size());
        std::transform(fFlags.begin(), fFlags.end(), keep.begin(), [](auto flag) { return !(flag & kDeletedFlag); });
        keep_faces(keep);
    }
    // When vertices are flagged this reaches the override of keep_vertices(), which also drops the
    // faces that use them.
    Cloud::squeeze(releaseMemory);
    if (releaseMemory) {
        faces.shrink_to_fit();
        fNrvs.shrink_to_fit();
        fFlags.shrink_to_fit();
        fTexIds.shrink_to_fit();
    }
}

bool BaseTriMesh::is_legal() const
{
    // has_uvs() is false for a mesh without faces, so that case is let through separately: an
    // enabled texture on no faces is legal.
    return Cloud::is_legal() && (!fNrvEnabled || fNrvs.size() == faces.size()) &&
           (!fFlagEnabled || fFlags.size() == faces.size()) && (!textureEnabled || faces.empty() || has_uvs()) &&
           std::all_of(faces.begin(), faces.end(), [&](const BaseTriFace& face) { return names_vertices(face); });
}

void BaseTriMesh::repair_illegal()
{
    if (fNrvs.size() != faces.size())
        disable_list(fNrvEnabled, fNrvs);
    if (fFlags.size() != faces.size())
        disable_list(fFlagEnabled, fFlags);
    if (textureEnabled && !has_uvs())
        disable_texture();
    // Drops the faces with bad indices as well, through keep_vertices(), which runs even if every
    // point is finite. By now the face lists still enabled have the right length and are thinned
    // along with the faces.
    Cloud::repair_illegal();
}

std::string BaseTriMesh::print_self(char end) const
{
    return Cloud::print_self(',') + ' ' + std::to_string(faces.size()) + " faces" +
           (textureEnabled ? ", textured" : "") + end;
}

void BaseTriMesh::rigid_transformation(const RigidMatrix& transform)
{
    Cloud::rigid_transformation(transform);
    if (fNrvEnabled)
        for (Eigen::Vector3f& normal : fNrvs)
            normal = transform.rotate(normal);
}

void BaseTriMesh::keep_vertices(const std::vector<bool>& keep)
{
    // Maps old vertex indices to new ones: keeping the first and third of three gives 0, -1, 1.
    // Face (0, 1, 2) then becomes (0, -1, 1), and its negative minimum removes it.
    std::vector<int> newIndex(keep.size());
    int kept = 0;
    for (std::size_t vertex = 0; vertex < keep.size(); ++vertex)
        newIndex[vertex] = keep[vertex] ? kept++ : -1;

    std::vector<bool> keepFace(faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (!names_vertices(faces[f]))
            continue;
        for (int& vertex : faces[f])
            vertex = newIndex[vertex];
        keepFace[f] = faces[f].minCoeff() >= 0;
    }
    keep_faces(keepFace);
    // Has to come last: names_vertices() above checks the old indices against the number of points
    // before removal.
    Cloud::keep_vertices(keep);
}

bool BaseTriMesh::names_vertices(const BaseTriFace& face) const
{
    return are_indices(face, vCoords.size());
}

void BaseTriMesh::keep_faces(const std::vector<bool>& keep)
{
    // `uvCoords` is not thinned, so the entries of `fTexIds` that remain need no renumbering.
    keep_entries(faces, keep);
    keep_entries(fNrvs, keep);
    keep_entries(fFlags, keep);
    keep_entries(fTexIds, keep);
}

} // namespace VelmAlgorithm
