#include "platform/mesh/Reflect.h"

#include "platform/mesh/inner/MeshLists.h"

namespace VelmAlgorithm {

namespace {

void reverse_face(BaseTriMesh& mesh, size_t face)
{
    std::swap(mesh.faces[face][1], mesh.faces[face][2]);
    if (has_texture_ids(mesh))
        std::swap(mesh.fTexIds[face][1], mesh.fTexIds[face][2]);
}

/// The image in the plane through `centre` with the unit normal `axis`.
Eigen::Vector3f mirrored(const Eigen::Vector3f& original, const Eigen::Vector3d& centre, const Eigen::Vector3d& axis)
{
    const Eigen::Vector3d point = original.cast<double>();
    return (point - 2 * axis.dot(point - centre) * axis).cast<float>();
}

/// Mirrors the entries from `first` on.
void mirror(std::vector<Eigen::Vector3f>& list, size_t first, const Eigen::Vector3d& centre,
            const Eigen::Vector3d& axis)
{
    for (size_t i = first; i < list.size(); ++i)
        list[i] = mirrored(list[i], centre, axis);
}

} // namespace

int mesh_reflect_by_plane(BaseTriMesh& mesh, const Eigen::Vector3f& centre, const Eigen::Vector3f& normal,
                          bool keepOriginal)
{
    const Eigen::Vector3d axis = normal.cast<double>().normalized();
    const auto hasImage = [&](const Eigen::Vector3f& point) {
        return mirrored(point, centre.cast<double>(), axis).allFinite();
    };
    if (!centre.allFinite() || !normal.allFinite() || normal.isZero(0) ||
        !std::all_of(mesh.vCoords.begin(), mesh.vCoords.end(), hasImage))
        return kIllegalInput;
    return if_usable(mesh, [&] {
        const size_t firstVertex = keepOriginal ? mesh.vCoords.size() : 0;
        const size_t firstFace = keepOriginal ? mesh.faces.size() : 0;
        if (keepOriginal) {
            append_vertex_copies(mesh, all_indices(firstVertex));
            append_face_copies(mesh, all_indices(firstFace));
        }
        mirror(mesh.vCoords, firstVertex, centre.cast<double>(), axis);
        mirror(mesh.vNrvs, firstVertex, Eigen::Vector3d::Zero(), axis);
        mirror(mesh.fNrvs, firstFace, Eigen::Vector3d::Zero(), axis);
        for (size_t face = firstFace; face < mesh.faces.size(); ++face) {
            for (int corner = 0; corner < 3; ++corner)
                mesh.faces[face][corner] += static_cast<int>(firstVertex);
            reverse_face(mesh, face);
        }
        return kSuccess;
    });
}

int flip_face_by_selected_faces(BaseTriMesh& mesh, const std::vector<int>& faces)
{
    if (std::any_of(faces.begin(), faces.end(),
                    [&](int face) { return static_cast<size_t>(face) >= mesh.faces.size(); }))
        return kIllegalInput;
    return if_usable(mesh, [&] {
        std::vector<bool> flipped(mesh.faces.size(), false);
        for (const int face : faces) {
            if (!flipped[face])
                reverse_face(mesh, face);
            flipped[face] = true;
        }
        refresh_normals(mesh);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
