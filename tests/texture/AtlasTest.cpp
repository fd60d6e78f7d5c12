/*
 * Checks that atlas_generation shrinks a texture without changing the colours of the faces, and
 * that it refuses a mesh without usable texture coordinates. It also pins down what a
 * TextureFusionOption shares when copied and what it keeps when moved from.
 */
#include "platform/data/Result.h"
#include "platform/texture/AtlasGeneration.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"
#include "tests/texture/Album.h"

#include <gtest/gtest.h>

namespace VelmTest {
namespace {

using namespace VelmAlgorithm;

TEST(Atlas, RepackingDropsUnusedTexelsAndKeepsTheLook)
{
    const Balls ball{{{{0, 0, 0}, 12}}};
    BaseTriMesh mesh = meshOf(ball, 4);
    ASSERT_EQ(Album(photographs(ball, 10)).fuse(mesh), kSuccess);
    // Only the cap above z = 4 stays. On a ball of radius 12 that is (12 - 4) / 24, a third of the
    // surface, so the limit of two thirds below leaves room for imperfect packing.
    mesh.enable_fFlag();
    for (size_t face = 0; face < mesh.faces.size(); ++face)
        mesh.fFlags[face] = centreOf(mesh, face).z() < 4 ? kDeletedFlag : 0;
    mesh.squeeze(true);

    const BaseTriMesh before = mesh;
    ASSERT_EQ(atlas_generation(mesh), kSuccess);
    EXPECT_LT(mesh.textureImage.pixels.size(), before.textureImage.pixels.size() * 2 / 3);
    // Colours are compared by face index, so repacking must also keep the order of the faces.
    for (size_t face = 0; face < mesh.faces.size(); ++face)
        ASSERT_EQ(textureColorOf(mesh, face), textureColorOf(before, face));
}

TEST(Atlas, RefusesWhatHasNoCharts)
{
    BaseTriMesh bare = sphere(5, 1);
    EXPECT_EQ(atlas_generation(bare), kEmptyData);
    // One bad coordinate is enough for a refusal: 3 lies outside the texture, and NAN fails every
    // ordered comparison, so a plain range test can miss it.
    for (const float u : {3.0F, NAN}) {
        BaseTriMesh mesh = withTexture(bare);
        mesh.uvCoords[mesh.fTexIds[0][0]].x() = u;
        EXPECT_EQ(atlas_generation(mesh), kIllegalInput);
    }
}

TEST(Records, CopiesShareStateAndAMoveLeavesTheDepthEngine)
{
    TextureFusionOption option;
    option.outlines = {{{1, 2}}};
    option.cache = std::make_shared<int>();
    option.depthImageEngine.state = std::make_shared<int>();
    option.depthImageEngine.pose = [](int) { return RigidMatrix(); };

    // The copy has its own outlines but the same cache object, hence a use count of 2.
    TextureFusionOption other = option;
    other.outlines.clear();
    EXPECT_EQ(option.outlines.size(), 1U);
    EXPECT_EQ(option.cache.use_count(), 2);

    // The move empties the outlines and the cache of the source, yet its depth engine stays
    // usable.
    other = std::move(option);
    // NOLINTBEGIN(bugprone-use-after-move)
    EXPECT_TRUE(option.outlines.empty() && !option.cache);
    EXPECT_TRUE(option.depthImageEngine.state && option.depthImageEngine.pose);
    // NOLINTEND(bugprone-use-after-move)
}

} // namespace
} // namespace VelmTest
