#pragma once

// These operations return 0, 2 (illegal input, mesh unchanged) or 7 (not enough memory).

#include <Eigen/Core>

#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

/// Mirrors the mesh in the plane through `centre`, reversing the winding and the UV corners so that it still faces
/// outward. With `keepOriginal` the image is appended to the mesh. `normal` may have any length but 0. An image beyond
/// the range of a float is illegal.
int mesh_reflect_by_plane(BaseTriMesh& mesh, const Eigen::Vector3f& centre, const Eigen::Vector3f& normal,
                          bool keepOriginal);

/// Scales the mesh by `scale` about the centre of its box. A negative scale also reverses the winding, the UV corners
/// and the normals, so that the image still faces outward. Illegal: a scale that is not finite or is 0, and one whose
/// image leaves no extent where the mesh has one, or reaches further than 100 km from the origin and further than the
/// mesh already does.
int scale_about_box_centre(BaseTriMesh& mesh, double scale);

/// Reverses each listed face once, however often it is listed. An index outside the mesh is illegal.
int flip_face_by_selected_faces(BaseTriMesh& mesh, const std::vector<int>& faces);

} // namespace VelmAlgorithm
