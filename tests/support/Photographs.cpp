/*
 * Renders painted balls by casting one ray per pixel, and measures how far a mesh's texture is
 * from a paint. photographs calls photograph for each direction, and worstColourError samples the
 * texture at face centres with the helpers of MeshChecks. Given the same Paint, the two can be
 * compared without a reference image.
 */
#include "tests/support/Photographs.h"

#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <Eigen/Geometry>

#include <cmath>
#include <limits>

namespace VelmTest {

using Eigen::Vector3d;
using Eigen::Vector3f;

namespace {

constexpr double kDistance = 200;

} // namespace

Vector3f waves(const Vector3f& point)
{
    const Vector3f phases(point.x() + 0.3F * point.z(), point.y() - 0.4F * point.x(), point.z() + 0.5F * point.y());
    return 0.5F + 0.3F * (0.4F * phases).array().sin();
}

Paint plain(const Vector3f& colour)
{
    return [colour](const Vector3f&) { return colour; };
}

Photograph photograph(const Balls& object, const Vector3d& direction, const Paint& paint, const Lens& lens)
{
    const Vector3d forward = -direction.normalized();
    // Y serves as the helper axis unless the view runs nearly along it, where the cross product
    // would be close to zero.
    const Vector3d right =
        (std::abs(forward.y()) < 0.9 ? Vector3d::UnitY() : Vector3d::UnitZ()).cross(-forward).normalized();
    RigidMatrix toCommon;
    // The columns are the camera's axes in the common frame; toCommon is inverted below because a
    // pose maps the other way.
    toCommon.rotation << right, forward.cross(right), forward;
    toCommon.translation = -kDistance * forward;

    Photograph result{toCommon.inverse(), lens.intrinsics, {lens.rows, lens.columns}};
    const auto& [cx, cy, fx, fy] = lens.intrinsics;
    for (int column = 0; column < lens.columns; ++column)
        for (int row = 0; row < lens.rows; ++row) {
            // With the default lens, column 153 and row 117 look straight at the origin.
            const Vector3d ray = toCommon.rotation * Vector3d((column - cx) / fx, (row - cy) / fy, 1).normalized();
            const auto hit = object.firstHit(toCommon.translation, ray);
            const Vector3f colour =
                hit ? paint((toCommon.translation + hit->depth * ray).cast<float>()) : Vector3f::Zero();
            // The cast truncates, so 0.5 is added to round; min brings the 255.5 of a full channel
            // back into range.
            result.image(row, column) = (255 * colour.reverse().array() + 0.5F).min(255.0F).cast<unsigned char>();
        }
    return result;
}

std::vector<Photograph> photographs(const Balls& object, int count, const Paint& paint, const Lens& lens)
{
    std::vector<Photograph> result;
    for (const Vector3f& direction : spherePoints(1, count).vCoords)
        result.push_back(photograph(object, direction.cast<double>(), paint, lens));
    return result;
}

BaseTriMesh meshOf(const Balls& object, int subdivisions)
{
    BaseTriMesh mesh;
    for (const auto& [centre, radius] : object.balls)
        mesh = joined(mesh,
                      moved(sphere(static_cast<float>(radius), subdivisions), {Eigen::Matrix3d::Identity(), centre}));
    return mesh;
}

float worstColourError(const BaseTriMesh& mesh, const Paint& paint, const std::function<bool(const Vector3f&)>& counts)
{
    if (!mesh.has_uvs())
        return std::numeric_limits<float>::infinity();
    float worst = 0;
    // An empty `counts` accepts each face; if no face counts, the result is 0.
    for (size_t face = 0; face < mesh.faces.size(); ++face)
        if (const Vector3f centre = centreOf(mesh, face); !counts || counts(centre))
            worst = std::max(worst, 255 * (textureColorOf(mesh, face) - paint(centre)).cwiseAbs().maxCoeff());
    return worst;
}

} // namespace VelmTest
