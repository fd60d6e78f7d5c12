#include "platform/texture/inner/View.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>

namespace VelmAlgorithm::Texturing {
namespace {

using Eigen::Vector2f;
using Eigen::Vector3f;

// In pixels.
constexpr float kSmallFace = 4;     // A face up to this size is judged by its centre.
constexpr float kProbeSpacing = 6;  // Between the rays to a larger one.
constexpr float kClearance = 3;     // Wanted between a face and an obstacle.
constexpr float kOutlineMargin = 2; // Needed between a face and the background.
constexpr float kOutlineDepth = 30; // How far the surface may recede over that margin.

constexpr float kLargeArea = 16; // Square pixels.
constexpr int kMaxProbeSteps = 128;
constexpr float kProbeInset = 0.02F;   // Of the way to the centre: a ray to the very edge would graze the next face.
constexpr float kOutlineCosine = 0.5F; // More frontal faces are not where the surface curves out of sight.
constexpr float kDoubtfulRowFactor = 0.05F;
constexpr float kForeignFaceFactor = 0.01F;

} // namespace

/// A face in the picture.
struct View::Footprint {
    std::array<Vector2f, 3> corners;
    std::array<float, 3> depths;
    Vector2f centre;
    float depth;
    float size;      ///< The longest edge, in pixels.
    float pixelSize; ///< Millimetres, at the face.
};

View::View(int photograph, const RigidMatrix& pose, const CameraInParam& intrinsics, int columns, int rows,
           double maxViewAngle)
    : index(photograph), width(columns), height(rows), rotation_(pose.rotation.cast<float>()),
      back_(pose.rotation.inverse().cast<float>()), eye_((-pose.rotation.inverse() * pose.translation).cast<float>()),
      focal_(Eigen::Vector2d(intrinsics.fx, intrinsics.fy).cast<float>()),
      principal_(Eigen::Vector2d(intrinsics.cx, intrinsics.cy).cast<float>()),
      meanFocal_(std::sqrt(std::abs(focal_.prod()))),
      minCosine_(static_cast<float>(std::cos(std::min(maxViewAngle, 89.0) * static_cast<double>(EIGEN_PI) / 180))),
      usable_(columns > 0 && rows > 0 && meanFocal_ > 0 && std::isfinite(meanFocal_) && principal_.allFinite() &&
              back_.allFinite() && eye_.allFinite())
{
}

float View::cosine(const Surface& surface, int face) const
{
    return surface.normals[face].dot((eye_ - surface.centres[face]).normalized());
}

float View::promise(const Surface& surface, int face) const
{
    const Vector3f toEye = eye_ - surface.centres[face];
    const float facing = surface.normals[face].dot(toEye);
    if (facing <= 0)
        return 0;
    const float frontal = facing / toEye.norm();
    const Vector3f local = to_camera(surface.centres[face]);
    if (!(frontal >= minCosine_ && local.z() > 0))
        return 0;
    const Vector2f at = to_pixel(local);
    if (!shows(at))
        return 0;
    return preference * frontal * meanFocal_ / local.z() * (at.y() < trustedRows ? 1 : kDoubtfulRowFactor) *
           (!projectFaces || (*projectFaces)[face] ? 1 : kForeignFaceFactor);
}

bool View::sees(const Surface& surface, int face) const
{
    const Footprint print = footprint(surface, face);
    for (int k = 0; k < 3; ++k)
        if (!(print.depths[k] > 0) || !shows(print.corners[k]))
            return false;

    // The slope of a large face is its shape and not noise, whatever its neighbours make of it.
    const Vector3f toEye = eye_ - surface.centres[face];
    if (surface.areas[face] > kLargeArea * print.pixelSize * print.pixelSize &&
        surface.scaled_normal(face).normalized().dot(toEye) < minCosine_ * toEye.norm())
        return false;
    return reaches(surface, surface.centres[face], print.pixelSize) &&
           (print.size <= kSmallFace || reaches_all_over(surface, face, print)) && !is_on_outline(surface, face, print);
}

bool View::sees_around(const Surface& surface, int face) const
{
    static const std::array<Vector2f, 3> kAround{Vector2f(1, 0), Vector2f(-0.5F, 0.866F), Vector2f(-0.5F, -0.866F)};
    const Footprint print = footprint(surface, face);
    const bool small = print.size <= kSmallFace;
    const float reach = small ? kClearance + print.size : kClearance;

    // The probes keep the face's depth, so its own slope, and a gentle valley, must not count as obstacles.
    const float slack = reach * print.pixelSize * (1 / cosine(surface, face) + 1);
    for (int k = 0; k < 3; ++k) {
        const Vector2f outward = small ? kAround[k] : (print.corners[k] - print.centre).normalized();
        const Vector2f at = (small ? print.centre : print.corners[k]) + reach * outward;
        if (!shows(at) || !reaches(surface, to_world(at, small ? print.depth : print.depths[k]), slack))
            return false;
    }
    return true;
}

Vector3f View::to_world(const Vector2f& at, float depth) const
{
    const Vector2f slope = (at - principal_).cwiseQuotient(focal_);
    return eye_ + back_ * (depth * Vector3f(slope.x(), slope.y(), 1));
}

View::Footprint View::footprint(const Surface& surface, int face) const
{
    Footprint print;
    for (int k = 0; k < 3; ++k) {
        const Vector3f local = to_camera(surface.corner(face, k));
        print.corners[k] = to_pixel(local);
        print.depths[k] = local.z();
    }
    const auto& [a, b, c] = print.corners;
    const Vector3f local = to_camera(surface.centres[face]);
    print.centre = to_pixel(local);
    print.depth = local.z();
    print.size = std::sqrt(std::max({(a - b).squaredNorm(), (b - c).squaredNorm(), (c - a).squaredNorm()}));
    print.pixelSize = print.depth / meanFocal_;
    return print;
}

bool View::shows(const Vector2f& at) const
{
    const float across = (at.x() + 0.5F) / static_cast<float>(width);
    const float down = (at.y() + 0.5F) / static_cast<float>(height);
    return across >= 0 && across <= 1 && down >= 0 && down <= 1 && !(masks && masks->forbids(index, across, down));
}

bool View::reaches(const Surface& surface, const Vector3f& point, float slack) const
{
    const Vector3f toEye = eye_ - point;
    const float distance = toEye.norm();
    return !surface.scene().hits(point, toEye / distance, slack, distance);
}

bool View::reaches_all_over(const Surface& surface, int face, const Footprint& print) const
{
    const float steps = std::min<float>(std::ceil(print.size / kProbeSpacing), kMaxProbeSteps);
    const auto inset = [&](int k) -> Vector3f {
        return (1 - kProbeInset) * surface.corner(face, k) + kProbeInset * surface.centres[face];
    };
    const Vector3f origin = inset(0);
    const Vector3f first = (inset(1) - origin) / steps;
    const Vector3f second = (inset(2) - origin) / steps;
    const int last = static_cast<int>(steps);
    for (int i = 0; i <= last; ++i)
        for (int j = 0; i + j <= last; ++j) {
            const Vector3f probe = origin + static_cast<float>(i) * first + static_cast<float>(j) * second;
            if (!shows(pixel(probe)) || !reaches(surface, probe, print.pixelSize))
                return false;
        }
    return true;
}

// Where the surface curves out of sight, a pixel holds as much background as object.
bool View::is_on_outline(const Surface& surface, int face, const Footprint& print) const
{
    if (cosine(surface, face) > kOutlineCosine)
        return false;
    const Vector2f outward =
        (pixel(surface.centres[face] + print.pixelSize * surface.normals[face]) - print.centre).normalized();
    const Vector3f sight = to_world(print.centre + kOutlineMargin * outward, print.depth) - eye_;
    const float distance = sight.norm();
    return !surface.scene().hits(eye_, sight / distance, 0, distance + kOutlineDepth * print.pixelSize);
}

} // namespace VelmAlgorithm::Texturing
