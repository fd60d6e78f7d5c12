/*
 * Paints synthetic photographs of balls and walls from known colour functions, fuses them onto
 * meshes and measures how far the texture is from the paint. Most tests go through Album; those
 * for masks, projects, image callbacks and photograph selection call the library directly. Where a
 * test must tell which photograph won, the photographs have different colours and levelling is
 * off, since levelling would blend the evidence away. Limits on colours are in grey levels, and
 * seamsOf measures the steps where charts meet.
 */
#include "platform/data/Result.h"
#include "platform/formats/CompressedImage.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"
#include "tests/texture/Album.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <map>
#include <mutex>
#include <set>

namespace VelmTest {
namespace {

using namespace VelmAlgorithm;
using Eigen::Vector3f;

const Balls kBall{{{{0, 0, 0}, 12}}};
// The ball is so large that it is practically flat near the origin: 20 units off the axis its
// surface has dropped by 20 * 20 / (2 * 1e6) = 0.0002.
const Balls kWall{{{{0, 0, -1e6}, 1e6}}}; // Where sheet() lies.
// Red and green both add up to 1.2, and so does any mixture of them with weights that sum to one.
// UnseenFacesContinueTheColoursAroundThem relies on this.
const Vector3f kRed(0.8F, 0.2F, 0.2F);
const Vector3f kGreen(0.2F, 0.8F, 0.2F);

/// So that a face's colour tells which photograph it came from.
TextureFusionOption unlevelled()
{
    TextureFusionOption option;
    option.levelExposure = false;
    option.levelSeams = false;
    return option;
}

// Reads the one texel that contains the point, without blending. Rows count from the top but v
// from the bottom, so with 100 rows v = 0.25 falls in row 75. The channels are stored in the
// opposite order to the paints, hence reverse().
Vector3f colourAt(const BaseTriMesh& mesh, const Eigen::Vector2f& uv)
{
    const ColorImage& image = mesh.textureImage;
    const auto row = static_cast<int>((1 - uv.y()) * static_cast<float>(image.rows()));
    return image(row, static_cast<int>(uv.x() * static_cast<float>(image.cols()))).reverse().cast<float>();
}

struct Seams {
    // Vertices whose faces use more than one texture coordinate index.
    int vertices = 0;
    float worstStep = 0; ///< Grey levels between the colours that two charts give one vertex.
};

// Gathers the coordinate indices that the faces give each vertex; a vertex with several lies on a
// border between charts. Each colour is compared with that of the smallest index and not with
// every other, so where three charts meet, two of them may differ by up to twice worstStep. The
// step is the largest difference in a single channel.
Seams seamsOf(const BaseTriMesh& mesh)
{
    std::map<int, std::set<int>> coordinates;
    for (size_t face = 0; face < mesh.faces.size(); ++face)
        for (int k = 0; k < 3; ++k)
            coordinates[mesh.faces[face][k]].insert(mesh.fTexIds[face][k]);
    Seams seams;
    for (const auto& [vertex, ids] : coordinates) {
        seams.vertices += ids.size() > 1 ? 1 : 0;
        for (const int id : ids) {
            const Vector3f step = colourAt(mesh, mesh.uvCoords[id]) - colourAt(mesh, mesh.uvCoords[*ids.begin()]);
            seams.worstStep = std::max(seams.worstStep, step.cwiseAbs().maxCoeff());
        }
    }
    return seams;
}

TEST(Fusion, ColoursDoNotLandOnWhatAnotherPartHides)
{
    const Balls object{{{{0, 0, 0}, 10}, {{1, 2, 15}, 3}}};
    // The distance from the origin tells the parts apart: the large ball ends at 10, while the
    // small one, centred 15.2 away with radius 3, starts at 12.2. Magenta on the large ball
    // therefore means that colour from the small one landed on what it hides.
    const Paint paint = [](const Vector3f& point) {
        return point.norm() > 11 ? Vector3f(0.95F, 0.05F, 0.95F) : waves(point);
    };
    const Album album(photographs(object, 16, paint));
    for (const int subdivisions : {3, 6}) { // Faces of ten pixels, and of one.
        BaseTriMesh mesh = withColors(meshOf(object, subdivisions));
        // Fusion may add a texture only; the geometry and the vertex colours must come out as they
        // went in.
        const BaseTriMesh before = mesh;
        ASSERT_EQ(album.fuse(mesh), kSuccess);
        EXPECT_LT(worstColourError(mesh, paint), 14) << subdivisions;
        EXPECT_LT(seamsOf(mesh).worstStep, 20) << subdivisions;
        expectSameGeometry(mesh, before);
        EXPECT_EQ(mesh.vColors, before.vColors);
    }
}

TEST(Fusion, NoiseDoesNotFrayTheChartsAndThreadsDoNotChangeThem)
{
    const Album album(photographs(kBall, 12));
    BaseTriMesh mesh = withNoise(meshOf(kBall, 6), 0.02F);
    // Copied after the noise is added, so that both runs start from the same mesh.
    BaseTriMesh alone = mesh;
    ASSERT_EQ(album.fuse(mesh), kSuccess);
    // Twelve round charts have about 1900 vertices on their borders.
    EXPECT_LT(seamsOf(mesh).vertices, 2800);
    // The ball has 70,000 pixels of the photographs' size.
    EXPECT_THAT(mesh.textureImage.pixels.size(), testing::AllOf(testing::Gt(60'000), testing::Lt(200'000)));

    // An arena of one slot makes the fusion run on a single thread. The results must be equal to
    // the bit, so no step may depend on the order in which threads finish.
    ASSERT_EQ(tbb::task_arena(1).execute([&] { return album.fuse(alone); }), kSuccess);
    EXPECT_TRUE(alone.uvCoords == mesh.uvCoords && alone.textureImage.pixels == mesh.textureImage.pixels);
}

TEST(Fusion, TwoExposuresMeetWithoutASeam)
{
    // The second photograph is also lit unevenly, which no single gain can undo.
    const Paint dark = [](const Vector3f& point) -> Vector3f { return 0.7F * waves(point); };
    // With y from -12 to 12 the factor runs from 0.95 to 1.25, which is 1.36 to 1.79 times the
    // dark exposure. One gain per photograph can match only the middle of that range.
    const Paint bright = [](const Vector3f& point) -> Vector3f { return (1.1F + point.y() / 80) * waves(point); };
    const Album album({photograph(kBall, {-0.6, 0, 1}, dark), photograph(kBall, {0.6, 0, 1}, bright)});
    const auto fused = [&](const TextureFusionOption& option) {
        // The hole is centred on the pole turned away from both cameras, so what is left is a cap
        // on their side.
        BaseTriMesh cap = withHole(meshOf(kBall, 5), {0, 0, -12}, 21);
        // ASSERT_EQ returns without a value, so it cannot be used in a lambda that returns a mesh.
        EXPECT_EQ(album.fuse(cap, option), kSuccess);
        return cap;
    };
    TextureFusionOption gainsOnly;
    gainsOnly.levelSeams = false;

    // This proves that the photographs do clash; without it the limits below could pass on an easy
    // input. Gains alone must then leave a visible rest, and levelling the seams must remove it.
    EXPECT_GT(seamsOf(fused(unlevelled())).worstStep, 60);
    EXPECT_THAT(seamsOf(fused(gainsOnly)).worstStep, testing::AllOf(testing::Gt(12), testing::Lt(30)));
    const BaseTriMesh levelled = fused({});
    // Had one photograph covered the whole cap, there would be no seam and the next check would
    // pass for nothing.
    EXPECT_GT(seamsOf(levelled).vertices, 20);
    EXPECT_LE(seamsOf(levelled).worstStep, 6); // Neighbouring texels of the waves differ by up to 5.
    // The levelled exposure should settle between the two: 0.88 is about the square root of 0.7 *
    // 1.1, their geometric mean.
    EXPECT_LT(worstColourError(levelled, [](const Vector3f& point) -> Vector3f { return 0.88F * waves(point); }), 30);
}

TEST(Fusion, UnseenFacesContinueTheColoursAroundThem)
{
    const Balls object{{{{0, 0, 0}, 10}, {{8, 0, -40}, 2}}}; // The small ball hides behind the green half.
    const Paint halves = [](const Vector3f& point) { return point.x() < 0 ? kRed : kGreen; };
    BaseTriMesh mesh = meshOf(object, 5);
    ASSERT_EQ(Album({photograph(object, {0, 0, 1}, halves)}).fuse(mesh), kSuccess);

    // The band around x = 0 is left out, because there the unseen faces may take either colour or
    // a mixture.
    EXPECT_LT(worstColourError(mesh, halves, [](const Vector3f& centre) { return std::abs(centre.x()) > 5; }), 25);
    // This covers the band too: whichever colours are mixed, the sum stays at 1.2, while a
    // background that got into the texture would shift it.
    for (size_t face = 0; face < mesh.faces.size(); ++face)
        ASSERT_NEAR(textureColorOf(mesh, face).sum(), kRed.sum(), 0.1) << "background at " << centreOf(mesh, face);
}

TEST(Fusion, PrefersFrontalNearAndSharpPhotographs)
{
    const auto stripes = [](const Vector3f& colour, float contrast) -> Paint {
        // The stripes give the photographs detail. A lower contrast stands in for blur, so the
        // blurred rival differs from the good photograph in nothing but its colour and its
        // sharpness.
        return [=](const Vector3f& point) -> Vector3f { return colour * (1 + contrast * std::sin(9 * point.x())); };
    };
    const Photograph good = photograph(kWall, {0, 0, 1}, stripes(kGreen, 0.15F));
    const std::pair<const char*, Photograph> rivals[] = {
        {"oblique", photograph(kWall, {0, 1.2, 1}, stripes(kRed, 0.15F))},
        {"coarse", photograph(kWall, {0, 0, 1}, stripes(kRed, 0.15F), {120, 150, {75, 60, 600, 600}})},
        {"blurred", photograph(kWall, {0, 0, 1}, stripes(kRed, 0.02F))},
    };
    for (const auto& [name, rival] : rivals) {
        BaseTriMesh mesh = sheet(20, 30);
        // The rival comes first, so simply taking the first photograph would fail.
        ASSERT_EQ(Album({rival, good}).fuse(mesh, unlevelled()), kSuccess);
        // The stripes alone move green by up to 0.8 * 0.15 * 255, about 31 levels, whereas red is
        // 0.6 * 255 = 153 levels off.
        EXPECT_LT(worstColourError(mesh, plain(kGreen)), 35) << name;
    }
}

/// A red photograph that would win everywhere, and an oblique green one for where it may not paint.
class Restricted : public testing::Test {
protected:
    Album album{{photograph(kWall, {0, 0, 1}, plain(kRed)), photograph(kWall, {0, 1, 1}, plain(kGreen))}};
    BaseTriMesh mesh = sheet(20, 40);

    // Faces between x = -2 and 0 are not checked, as the border of the restriction runs there.
    // Elsewhere the paint is plain and nothing is levelled, so the colours must match to within
    // one level.
    void expectRedOnlyLeftOfTheMiddle() const
    {
        EXPECT_LT(worstColourError(mesh, plain(kRed), [](const Vector3f& centre) { return centre.x() < -2; }), 1);
        EXPECT_LT(worstColourError(mesh, plain(kGreen), [](const Vector3f& centre) { return centre.x() > 0; }), 1);
    }
};

TEST_F(Restricted, ByTheImagesRealSize)
{
    // Only the pixels are cut; the intrinsics still describe the full width. The right part of the
    // wall thus projects to columns that the red image no longer has.
    album.pictures[0].image.pixels.conservativeResize(Eigen::NoChange, 153);
    ASSERT_EQ(album.fuse(mesh, unlevelled()), kSuccess);
    expectRedOnlyLeftOfTheMiddle();
}

TEST_F(Restricted, ByTheOnesOfAMaskOfAnySize)
{
    TextureMask mask = TextureMask::Constant(24, 30, 2);
    // Ones forbid painting and the twos on the left do not. The mask is far smaller than the
    // photograph, so its right half must be scaled to the right half of the image. The empty
    // second mask leaves the green photograph unrestricted.
    mask.rightCols(15).setOnes();
    ASSERT_EQ(texture_fusion_with_mask(mesh, album.images(), TextureFusionCompressMask({mask, TextureMask()}),
                                       album.poses, album.intrinsics, unlevelled()),
              kSuccess);
    expectRedOnlyLeftOfTheMiddle();
}

TEST_F(Restricted, ByWhatEachProjectScanned)
{
    // The first project reaches to x = -1.5 and the second from x = -0.5, give or take the tolerance.
    const RigidMatrix left = motion({0, 0, 1}, 90, {-11.5, 0, 0.1});
    const RigidMatrix right = motion({0, 0, 1}, 180, {9.5, 0, 0});
    const BaseTriMesh scanned = sheet(20, 1);
    std::vector<BitFlagVec> faces;
    ASSERT_EQ(multi_baseMesh_map_to_merge({&scanned, &scanned}, {left, right}, mesh, 1.0F, faces), kSuccess);
    for (size_t face = 0; face < mesh.faces.size(); ++face) {
        // The sheet reaches 10 units either way, so the projects end at -11.5 + 10 = -1.5 and 9.5
        // - 10 = -0.5. The tolerance of 1 widens each of them, to -0.5 and -1.5, and faces in
        // between belong to both.
        ASSERT_EQ(faces[0][face], centreOf(mesh, face).x() < -0.5);
        ASSERT_EQ(faces[1][face], centreOf(mesh, face).x() > -1.5);
    }

    const auto fuse = [&](const std::vector<int>& projects) {
        return texture_fusion_with_multi_projects(mesh, faces, album.images(), projects, album.poses, album.intrinsics,
                                                  unlevelled());
    };
    // There are two projects, so index 2 is out of range.
    EXPECT_EQ(fuse({0, 2}), kIllegalInput);
    ASSERT_EQ(fuse({0, 1}), kSuccess);
    expectRedOnlyLeftOfTheMiddle();
}

TEST(Fusion, FailureLeavesTheMeshAlone)
{
    // Each case spoils one thing. A photograph that cannot be used is passed over, and with no
    // other left the result is kEmptyData; lists of unequal length or a broken mesh are
    // kIllegalInput.
    const struct {
        const char* name;
        int result;
        std::function<void(Album&, BaseTriMesh&)> spoil;
    } cases[] = {
        {"no photograph", kEmptyData, [](Album& album, BaseTriMesh&) { album = Album({}); }},
        {"empty image", kEmptyData, [](Album& album, BaseTriMesh&) { album.pictures[0].image = {}; }},
        {"looks away", kEmptyData, [](Album& album, BaseTriMesh&) { album.poses[0].translation.z() = -200; }},
        {"no calibration", kEmptyData, [](Album& album, BaseTriMesh&) { album.intrinsics[0] = {}; }},
        {"pose not finite", kEmptyData, [](Album& album, BaseTriMesh&) { album.poses[0].rotation(1, 1) = NAN; }},
        {"a pose short", kIllegalInput, [](Album& album, BaseTriMesh&) { album.poses.clear(); }},
        {"bad index", kIllegalInput, [](Album&, BaseTriMesh& mesh) { mesh.faces[3][1] = 9999; }},
        {"vertex not finite", kIllegalInput, [](Album&, BaseTriMesh& mesh) { mesh.vCoords[2].x() = INFINITY; }},
    };
    for (const auto& [name, result, spoil] : cases) {
        Album album({photograph(kBall, {0, 0, 1})});
        // The mesh starts with a texture, so that a failure which clears or half replaces it shows
        // up.
        BaseTriMesh mesh = withTexture(meshOf(kBall, 2));
        // Taken before spoil, which may change the faces or vertices on purpose; hence only the
        // texture is compared.
        const BaseTriMesh before = mesh;
        spoil(album, mesh);
        EXPECT_EQ(album.fuse(mesh), result) << name;
        EXPECT_TRUE(mesh.uvCoords == before.uvCoords && mesh.fTexIds == before.fTexIds &&
                    mesh.textureImage.pixels == before.textureImage.pixels)
            << name;
    }
}

TEST(Fusion, FetchesFewOfManyPhotographsAndReplacesTheDamaged)
{
    const Album album(photographs(kBall, 200, waves, {80, 80, {40, 40, 600, 600}}));
    TextureFusionImageDataAcquire source = album.images();
    std::mutex mutex;
    std::set<int> fetched;
    int held = 0;
    int mostHeld = 0;
    // Every seventh photograph, 29 of the 200, counts as damaged and yields null. Such a fetch
    // still raises held, so the final check for 0 demands a release for null images too. The lock
    // is there because fetches may come from several threads.
    source.image = [&](int index) {
        const std::lock_guard lock(mutex);
        fetched.insert(index);
        mostHeld = std::max(mostHeld, ++held);
        return index % 7 == 0 ? nullptr : &album.pictures[index].image;
    };
    source.releaseImage = [&](int) {
        const std::lock_guard lock(mutex);
        --held;
    };
    std::vector<int> progress;
    const auto note = [&](int percent) { return progress.emplace_back(percent); };

    BaseTriMesh mesh = meshOf(kBall, 4);
    ASSERT_EQ(texture_fusion(mesh, source, album.poses, album.intrinsics, {}, note), kSuccess);
    EXPECT_LT(worstColourError(mesh, waves), 14);
    // Damaged photographs that were tried are included in this count.
    EXPECT_LT(fetched.size(), 100U);
    EXPECT_LE(mostHeld, source.decodedAtOnce);
    EXPECT_EQ(held, 0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()) && progress.back() == 100);
}

TEST(Fusion, ScalesDownToTheLargestAtlas)
{
    TextureFusionOption option;
    // The ball needs about 70,000 pixels at full size and 190 * 190 is only 36,100, so the charts
    // must shrink to about 0.72 of their size or less. The lower limit of 150 catches shrinking
    // far more than needed.
    option.maxAtlasSide = 190;
    BaseTriMesh mesh = meshOf(kBall, 4);
    ASSERT_EQ(Album(photographs(kBall, 8)).fuse(mesh, option), kSuccess);
    EXPECT_THAT(std::max(mesh.textureImage.rows(), mesh.textureImage.cols()),
                testing::AllOf(testing::Gt(150), testing::Le(190)));
    EXPECT_LT(worstColourError(mesh, waves), 20);
}

TEST(Selection, KeepsWhatIsNeededWhateverHeightItIsTold)
{
    // The wall lies below row 960 in the first photograph, below the last row of the second and third, which are low,
    // and behind the last camera.
    const Album album({photograph(kWall, {0, 0, 1}, waves, {1300, 150, {75, 1200, 1200, 1200}}),
                       photograph(kWall, {0, 0, 1}, waves, {100, 300, {150, 50, 2400, 2400}}),
                       photograph(kWall, {0, 0, 1}, waves, {100, 300, {150, 50, 2400, 2400}}),
                       photograph(kWall, {0, 0, -1})});
    BaseTriMesh mesh = moved(sheet(8, 10), motion({0, 0, 1}, 0, {0, -10, 0}));
    std::vector<int> selected{7};
    const VelmMeshTextureAlg algorithm;
    // The widths are right but the heights are not: the first photograph has 1300 rows, not 960.
    // Trusting the given height would drop the one photograph that shows the wall.
    ASSERT_EQ(algorithm.selectTexImages(mesh, {150, 300, 300, 300}, std::vector(4, 960), album.poses, album.intrinsics,
                                        selected),
              kSuccess);
    // The second and third photographs may be selected or not, since with the given height they
    // seem to show the wall.
    EXPECT_THAT(selected, testing::AllOf(testing::Contains(0), testing::Not(testing::Contains(3))));

    const ColorImage& picture = album.pictures[0].image;
    CompressedImage image;
    ASSERT_EQ(image.compress(picture.data(), false, picture.cols(), picture.rows(), 95, CompressedImage::kJpeg, 0, 3),
              0);
    // The first photograph alone, after a round trip through JPEG, must colour the whole sheet.
    ASSERT_EQ(algorithm.meshTextureFusion(mesh, {&image}, {album.poses[0]}, {album.intrinsics[0]}), kSuccess);
    EXPECT_LT(worstColourError(mesh, waves), 10);
}

} // namespace
} // namespace VelmTest
