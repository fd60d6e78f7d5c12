/*
 * Mirrors, scales and re-winds a triangle mesh in place. Each operation tests its input before it
 * writes to the mesh, so that a refusal leaves it unchanged. Images of points are computed in
 * double and rounded to float once. A mirror or a negative scale turns the surface inside out, so
 * the faces are then reversed and the normals moved to match.
 */
#include "platform/mesh/Reflect.h"

#include "platform/mesh/inner/MeshLists.h"

#include <cmath>
#include <optional>

namespace VelmAlgorithm {

namespace {

/// Millimetres from the origin within which the float algorithms keep their precision.
constexpr float kReach = 1e8F;

/// Where each point goes, or nothing when an image is illegal for scale_about_box_centre.
std::optional<std::vector<Eigen::Vector3f>> scaled(const Cloud& cloud, double scale)
{
    const BoundingBox box = cloud.bounds();
    // A mesh without points gets an empty list; nullopt would report it as illegal.
    if (box.empty())
        return std::vector<Eigen::Vector3f>();
    const Eigen::Vector3d centre = (box.min.cast<double>() + box.max.cast<double>()) / 2;
    // A mesh that already lies beyond kReach may still be scaled, as long as no image lies further
    // out than it does.
    const float reach = std::max({kReach, box.min.cwiseAbs().maxCoeff(), box.max.cwiseAbs().maxCoeff()});
    std::vector<Eigen::Vector3f> images;
    images.reserve(cloud.vCoords.size());
    BoundingBox imageBox;
    for (const Eigen::Vector3f& point : cloud.vCoords) {
        const Eigen::Vector3f image = ((point.cast<double>() - centre) * scale + centre).cast<float>();
        if (!(image.cwiseAbs().maxCoeff() <= reach))
            return std::nullopt;
        imageBox.extend(images.emplace_back(image));
    }
    // Rounding can flatten a small image: a side from 1000 to 1001 scaled by 1e-6 spans 1e-6 about
    // 1000.5, far below the float spacing there, and comes out as 0. An axis that was flat before
    // is no reason to refuse.
    if (((box.size().array() > 0) && (imageBox.size().array() <= 0)).any())
        return std::nullopt;
    return images;
}

/// The image in the plane through `centre` with the unit normal `axis`.
Eigen::Vector3f mirrored(const Eigen::Vector3f& original, const Eigen::Vector3d& centre, const Eigen::Vector3d& axis)
{
    const Eigen::Vector3d point = original.cast<double>();
    // With the plane z = 1, a point at z = 3 lies 2 above it and goes to 3 - 2 * 2 = -1.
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
    // In double, squaring a very short or very long float normal neither vanishes nor overflows.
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
        // Normals are directions, so they are mirrored in the parallel plane through the origin.
        // An absent list has no entries from `firstVertex` on and stays empty.
        mirror(mesh.vNrvs, firstVertex, Eigen::Vector3d::Zero(), axis);
        mirror(mesh.fNrvs, firstFace, Eigen::Vector3d::Zero(), axis);
        for (size_t face = firstFace; face < mesh.faces.size(); ++face) {
            // Copied faces still name the original vertices: in a mesh of 4 vertices, 0 1 2
            // becomes 4 5 6. Without `keepOriginal` the offset is 0.
            for (int corner = 0; corner < 3; ++corner)
                mesh.faces[face][corner] += static_cast<int>(firstVertex);
            reverse_face(mesh, face);
        }
        return kSuccess;
    });
}

int scale_about_box_centre(BaseTriMesh& mesh, double scale)
{
    if (!std::isfinite(scale) || scale == 0)
        return kIllegalInput;
    return if_usable(mesh, [&] {
        std::optional<std::vector<Eigen::Vector3f>> images = scaled(mesh, scale);
        if (!images)
            return kIllegalInput;
        mesh.vCoords = std::move(*images);
        // Negating two edges leaves their cross product as it was, so the old winding would now
        // point inward.
        if (scale < 0) {
            for (size_t face = 0; face < mesh.faces.size(); ++face)
                reverse_face(mesh, face);
            for (Eigen::Vector3f& normal : mesh.vNrvs)
                normal = -normal;
            for (Eigen::Vector3f& normal : mesh.fNrvs)
                normal = -normal;
        }
        return kSuccess;
    });
}

int flip_face_by_selected_faces(BaseTriMesh& mesh, const std::vector<int>& faces)
{
    // The cast turns a negative index into a huge one, so one comparison catches both ends.
    if (std::any_of(faces.begin(), faces.end(),
                    [&](int face) { return static_cast<size_t>(face) >= mesh.faces.size(); }))
        return kIllegalInput;
    return if_usable(mesh, [&] {
        std::vector<bool> flipped(mesh.faces.size(), false);
        for (const int face : faces) {
            // A second reversal would undo the first.
            if (!flipped[face])
                reverse_face(mesh, face);
            flipped[face] = true;
        }
        refresh_normals(mesh);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
