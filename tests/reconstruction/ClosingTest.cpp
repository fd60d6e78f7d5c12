#include "platform/reconstruction/inner/Closing.h"
#include "platform/reconstruction/inner/Bores.h"
#include "platform/reconstruction/inner/DistanceField.h"
#include "platform/reconstruction/inner/MarchingCubes.h"
#include "platform/reconstruction/inner/SightLines.h"
#include "tests/support/Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace VelmAlgorithm;
using Eigen::Vector3f;

namespace {

constexpr float kVoxel = 0.3F;
constexpr float kBall = 10;
constexpr float kHole = 2; ///< Millimetres across the hole at the top, half of it.
constexpr int kBand = 4;   ///< Voxels to either side of the surface that the field holds.

/// The field of a ball measured all round but for a hole at its top, over which the splats beside it reach faintly.
DistanceField holed_ball_field()
{
    const Vector3f origin = Vector3f::Constant(-kBall - 2);
    DistanceField field(origin, kVoxel);
    const int nodes = static_cast<int>(2 * (kBall + 2) / kVoxel) + 1;
    for (int x = 0; x < nodes; ++x) {
        for (int y = 0; y < nodes; ++y) {
            for (int z = 0; z < nodes; ++z) {
                const Eigen::Vector3i node(x, y, z);
                const Vector3f place = field.toMillimetres(node.cast<float>());
                const float distance = (place.norm() - kBall) / kVoxel;
                if (std::abs(distance) > kBand)
                    continue;
                DistanceField::Block& block = field.block(field.touchBlock(DistanceField::blockOf(node)));
                const bool isOverHole = place.z() > 0 && std::hypot(place.x(), place.y()) < kHole;
                block.distance[DistanceField::indexInBlock(node)] = distance;
                block.support[DistanceField::indexInBlock(node)] =
                    isOverHole ? DistanceField::kFaint : DistanceField::kFirm;
            }
        }
    }
    return field;
}

} // namespace

TEST(Closing, ABoreDoesNotOpenTheMaterialBehindAGapInASurfaceThatCrossesItsHollow)
{
    // A concave fillet taken for a bore runs up into the ball from below, its axis through the hole at the top, and its
    // wall was seen to half a millimetre short of the surface, which its margin crosses. The splats beside the hole put
    // the places under it inside.
    DistanceField field = holed_ball_field();
    Bore bore;
    bore.centre = {0, 0, kBall - 5};
    bore.radius = 1.5F;
    bore.low = -2;
    bore.high = 4.5F;
    bore.margin = 2 * kVoxel;
    close_gaps(field, VelmTest::withHole(VelmTest::sphere(kBall, 5), {0, 0, kBall}, kHole), SightLines(), {bore});
    const BaseTriMesh closed = extract_surface(field);
    const auto isDeep = [](const Vector3f& vertex) { return vertex.norm() < kBall - 1; };
    EXPECT_EQ(std::count_if(closed.vCoords.begin(), closed.vCoords.end(), isDeep), 0)
        << "vertices more than 1 mm inside the ball";
}
