#pragma once

#include "platform/data/Camera.h"
#include "platform/texture/ProjectFaces.h"
#include "platform/texture/TextureRecords.h"
#include "platform/texture/inner/Surface.h"

#include <limits>

namespace VelmAlgorithm::Texturing {

/// One photograph's camera, and what it can see of a surface.
class View {
public:
    View(int photograph, const RigidMatrix& pose, const CameraInParam& intrinsics, int columns, int rows,
         double maxViewAngle);

    int index; ///< Among the caller's photographs.
    int width;
    int height;
    float trustedRows = std::numeric_limits<float>::max(); ///< Rows from here on may not exist.
    const TextureFusionCompressMask* masks = nullptr;
    const BitFlagVec* projectFaces = nullptr;     ///< What the photograph's own project scanned; null for everything.
    float preference = 1;                         ///< A factor on every promise.
    Eigen::Array3f gain = Eigen::Array3f::Ones(); ///< Takes the photograph's channels to the common exposure.

    /// False for a camera that cannot see anything: no pixels, or numbers that make no sense.
    bool usable() const { return usable_; }

    /// Column and row of a point in front of the camera.
    Eigen::Vector2f pixel(const Eigen::Vector3f& point) const { return to_pixel(to_camera(point)); }

    /// Of the angle between a face's normal and its line of sight.
    float cosine(const Surface& surface, int face) const;

    /// How good the view would be for a face that nothing hides: pixels a millimetre in the direction in which the face
    /// is foreshortened, times the preferences. 0 when it is turned away or outside the picture. Casts no ray.
    float promise(const Surface& surface, int face) const;

    /// Whether the whole of a promising face is in the picture, unmasked and hidden by nothing.
    bool sees(const Surface& surface, int face) const;

    /// Whether that also holds a few pixels around a face that it sees. Closer to an obstacle, blur and errors of
    /// calibration mix in the obstacle's colours.
    bool sees_around(const Surface& surface, int face) const;

private:
    struct Footprint;

    Eigen::Vector3f to_camera(const Eigen::Vector3f& point) const { return rotation_ * (point - eye_); }
    Eigen::Vector2f to_pixel(const Eigen::Vector3f& local) const
    {
        return focal_.cwiseProduct(local.head<2>() / local.z()) + principal_;
    }
    Eigen::Vector3f to_world(const Eigen::Vector2f& at, float depth) const;
    Footprint footprint(const Surface& surface, int face) const;
    bool shows(const Eigen::Vector2f& at) const;
    bool reaches(const Surface& surface, const Eigen::Vector3f& point, float slack) const;
    bool reaches_all_over(const Surface& surface, int face, const Footprint& print) const;
    bool is_on_outline(const Surface& surface, int face, const Footprint& print) const;

    Eigen::Matrix3f rotation_;
    Eigen::Matrix3f back_;
    Eigen::Vector3f eye_;
    Eigen::Vector2f focal_;
    Eigen::Vector2f principal_;
    float meanFocal_;
    float minCosine_;
    bool usable_;
};

} // namespace VelmAlgorithm::Texturing
