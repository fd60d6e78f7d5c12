#pragma once

// Photographs of painted balls, computed from the balls themselves and not from any mesh.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Camera.h"
#include "tests/support/RangeScans.h"

#include <functional>

namespace VelmTest {

/// Red, green and blue, 0..1, of a point of the surface.
using Paint = std::function<Eigen::Vector3f(const Eigen::Vector3f&)>;

/// Waves about 15 mm long, in a different direction for each channel, between 0.2 and 0.8.
Eigen::Vector3f waves(const Eigen::Vector3f& point);

Paint plain(const Eigen::Vector3f& colour);

/// The default shows 50 x 40 mm at the origin, in pixels of 1/6 mm, with a principal point off the centre.
struct Lens {
    int rows = 240;
    int columns = 300;
    VelmAlgorithm::CameraInParam intrinsics{153, 117, 1200, 1170};
};

struct Photograph {
    VelmAlgorithm::RigidMatrix pose; ///< Common frame to camera.
    VelmAlgorithm::CameraInParam intrinsics;
    VelmAlgorithm::ColorImage image;
};

/// Looks at the origin from 200 mm away in `direction`. The background is black.
Photograph photograph(const Balls& object, const Eigen::Vector3d& direction, const Paint& paint = waves,
                      const Lens& lens = {});

/// From `count` evenly spread directions.
std::vector<Photograph> photographs(const Balls& object, int count, const Paint& paint = waves, const Lens& lens = {});

/// The balls as loose spheres, so they should not overlap.
VelmAlgorithm::BaseTriMesh meshOf(const Balls& object, int subdivisions);

/// The largest difference, in grey levels of 255, between the texture and the paint in the middle of any face, or of
/// any whose centre `counts`. Infinite for a mesh without texture.
float worstColourError(const VelmAlgorithm::BaseTriMesh& mesh, const Paint& paint,
                       const std::function<bool(const Eigen::Vector3f&)>& counts = {});

} // namespace VelmTest
