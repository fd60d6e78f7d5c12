/*
 * Checks the mesh edits from request to result: a model is committed or loaded, an edit is
 * requested by name with its keys, and the test looks at the answer code, the preview, the
 * committed mesh and the notices of the last request. An edit changes the preview and leaves the
 * committed mesh alone until a "confirm", so loops over several settings start from the same model
 * each time. Plane and hole edits take steps that must come in order: a plane is placed before it
 * cuts, and holes are searched before a patch is filled and merged.
 */
#include "tests/edit/EditFixture.h"

#include "Core/ConfigStrategies.h"
#include "Optimization/GeometryEdits.h"
#include "Optimization/VelmAlgorithmProxy.h"

#include <functional>

using namespace VelmAlgorithm;
using Eigen::Vector3f;

namespace VelmTest {
namespace {

using Geometry = EditFixture;

// The sphere has 2562 vertices, and taking away 90 percent leaves 256.2, cut to 256. Zero, a
// negative share and NaN remove nothing but still answer 0. That 2562 come back after the first
// round shows that the edit starts from the committed sphere, not from the last preview.
TEST_F(Geometry, SimplifyRemovesTheShareAskedFor)
{
    commit(sphere(10, 4));
    const std::pair<double, size_t> verticesLeft[] = {{90, 256}, {0, 2562}, {-5, 2562}, {NAN, 2562}};
    for (const auto& [percent, vertices] : verticesLeft) {
        EXPECT_EQ(edit("simplify", {{"simplify", percent}}), 0);
        EXPECT_EQ(preview().vCoords.size(), vertices) << percent;
        expectClosed(preview());
    }
}

TEST_F(Geometry, SmoothingAndOptimisingReduceNoise)
{
    commit(withNoise(sphere(10, 4), 0.05F));
    const double clean = area(sphere(10, 4));
    for (const auto& [name, key] : {std::pair{"smooth", "smooth"}, std::pair{"optimization", "value"}}) {
        EXPECT_EQ(edit(name, {{key, 50}}), 0);
        // Noise enlarges the surface, so the right side is based on the excess area. At least 40
        // percent of it has to go, and the absolute value also fails an edit that shrinks the
        // sphere too far.
        EXPECT_LT(std::abs(area(preview()) - clean), 0.6 * (area(committed()) - clean)) << name;
    }
}

TEST_F(Geometry, SmallPartsAreMeasuredAgainstTheModel)
{
    // The diagonal is 173, so 100 percent are 300 square millimetres; the speck has 24.
    commit(joined(box({100, 100, 100}), box({2, 2, 2})));
    // 7 percent of 300 are 21, less than the speck's 24, so it stays; 9 percent are 27 and remove
    // it.
    edit("removeSmallPart", {{"removeSmallPart", 7}});
    EXPECT_EQ(topologyOf(preview()).pieces, 2);
    edit("removeSmallPart", {{"removeSmallPart", 9}});
    EXPECT_EQ(topologyOf(preview()).pieces, 1);
}

TEST_F(Geometry, MirrorNeedsAWholePlane)
{
    const auto mirror = [&](const QVariantList& centre, const QVariantList& direction) {
        return edit("mirror", {{"planeCenter", centre}, {"planeDirection", direction}, {"keepRawData", true}});
    };
    commit(brick);
    EXPECT_EQ(mirror({5, 0, 0}, {1, 0, 0}), 0);
    // The original is kept beside its image, so the volume doubles from 48 to 96. A brick from x =
    // -1 to 1 has its image across x = 5 at 9 to 11, which makes the length 12.
    EXPECT_NEAR(volume(preview()), 96, 1e-3);
    EXPECT_EQ(last("finishMesh")["modelLength"], 12);

    EXPECT_EQ(mirror({5, 0}, {1, 0, 0}), 1);
    EXPECT_EQ(mirror({5, 0, 0}, {0, 0, 0}), 1);
    // A refused mirror also puts the preview back to the committed brick, so the mirrored result
    // from above is gone.
    EXPECT_EQ(notices(), QStringList{"hideProgress"});
    expectSameGeometry(preview(), brick);
}

TEST_F(Geometry, FlipsAccumulateOnlyWhenAskedAndABadSelectionFlipsNothing)
{
    const auto flip = [&](const std::vector<int>& selection, bool hasFlip) {
        // The segment starts with the number of faces, followed by their ids. In {1, 0, 1} the
        // count is 1, so only face 0 is flipped and the last number is ignored.
        select(MeshFlipNormal::selectionSegment, selection);
        return edit("flipNormal", {{"hasFlip", hasFlip}});
    };
    const auto facing = [&] { return std::pair(preview().fNrvs.at(0).z(), preview().fNrvs.at(1).z()); };
    commit(sheet(1, 1));
    flip({1, 0, 1}, false);
    EXPECT_EQ(facing(), std::pair(-1.0F, 1.0F));
    // With hasFlip set the edit goes on from the preview, so face 0 stays flipped. Without it the
    // next request starts from the committed sheet.
    flip({1, 1}, true);
    EXPECT_EQ(facing(), std::pair(-1.0F, -1.0F));
    flip({1, 1}, false);
    EXPECT_EQ(facing(), std::pair(1.0F, -1.0F));

    const BaseTriMesh before = preview();
    // The sheet has only faces 0 and 1. A count of 1 << 30 at four bytes each is 2^32 bytes, which
    // wraps to 0 in 32 bits. In {2, 0, 2} face 0 is valid but must stay unflipped, so all ids have
    // to be checked before the first change.
    for (const std::vector<int>& bad : {std::vector<int>{}, {0}, {-1, 0}, {2, 0}, {1 << 30, 0}, {2, 0, 2}, {1, -1}}) {
        EXPECT_EQ(flip(bad, true), 1);
        expectSameGeometry(preview(), before);
    }
}

using Plane = EditFixture;

TEST_F(Plane, TellsOnWhichSideTheModelLies)
{
    commit(brick);
    // 2 means that the model lies on the side the normal points to, 1 that it lies behind the
    // plane, and 0 that the plane cuts or touches it, as at height 3. Inverting swaps 1 and 2.
    for (const auto& [height, side, inverted] : {std::tuple{-4, 2, 1}, {4, 1, 2}, {0, 0, 0}, {3, 0, 0}}) {
        placePlane({0, 0, height}, {0, 0, 1});
        EXPECT_EQ(notices(), QStringList{"planeStateChanged"});
        EXPECT_EQ(last("planeStateChanged")["planePosition"], side);
        planeStep("invertPlane");
        EXPECT_EQ(last("planeStateChanged")["planePosition"], inverted);
    }
    EXPECT_TRUE(dat()->getAlignPlaneRightNormal().isApprox(Vector3f(0, -1, 0)));
    EXPECT_EQ(placePlane({0, 0}, {0, 0, 1}), 1);
    EXPECT_EQ(placePlane({0, 0, 0}, {0, 0, 0}), 1);
    EXPECT_EQ(planeStep("IntersectPlane"), 1);
}

TEST_F(Plane, ACutKeepsColoursWithoutInventingATextureAndStandsOnTheFloor)
{
    commit(withColors(brick));
    // A cut keeps the side the normal points to, and above the brick there is nothing on that
    // side.
    placePlane({0, 0, 4}, {0, 0, 1});
    EXPECT_EQ(planeStep("applyEdit"), 1) << "nothing would be left";

    // This keeps y from -2 to 1, three quarters of the brick, hence the volume of 36 out of 48
    // below.
    placePlane({0, 1, 0}, {0, -1, 0});
    EXPECT_EQ(planeStep("applyEdit"), 0);
    EXPECT_EQ(last("finishMesh")["hasTexture"], false);
    EXPECT_EQ(last("finishMesh")["hasColorData"], true);
    planeStep("alignPlane");
    EXPECT_EQ(notices(), (QStringList{"finishAlign", "finishMesh"}));
    EXPECT_NEAR(last("finishAlign")["rt"].toList().value(2).toDouble(), 1, 1e-6);

    request("confirm");
    expectClosed(committed());
    EXPECT_NEAR(volume(committed()), 36, 1e-3);
    EXPECT_NEAR(committed().bounds().min.z(), 0, 1e-5);
}

TEST_F(Plane, DroppingAPreviewTakesBackExactlyItsOwnAlignments)
{
    commit(brick);
    placePlane({1, 2, 3}, {0, 0.6, 0.8});
    planeStep("alignPlane");
    request("confirm");
    // The rule under test: the final matrix, applied to the original brick, gives the committed
    // mesh. It breaks if a dropped alignment stays in the matrix or a confirmed one is lost from
    // it.
    const auto expectFinalMatrixFitsTheMesh = [&] {
        expectSameGeometry(moved(brick, dat()->getFinalAlignMatrix()), committed(), 1e-5F);
    };

    // A preview is dropped by a cancel that names the edit, by a plain cancel, or by another edit
    // that puts its own result there.
    const std::function<void()> drops[] = {
        [&] {
            request("cancel", {{"optimization", "planeAlign"}});
        },
        [&] { request("cancel"); },
        [&] {
            edit("zoom", {{"rate", 50}});
        },
    };
    for (const auto& drop : drops) {
        // This first drop finds no unconfirmed alignment and must leave the confirmed one in
        // place. The second drop finds two and has to take back both.
        drop();
        expectFinalMatrixFitsTheMesh();
        placePlane({3, 2, 1}, {0, 1, 0});
        planeStep("alignPlane");
        planeStep("invertPlane");
        planeStep("alignPlane");
        drop();
        expectFinalMatrixFitsTheMesh();
    }
}

class Holes : public EditFixture {
public:
    Holes() { commit(withHole(withHole(sphere(10), {0, 0, 10}, 2), {0, 0, -10}, 5)); }

    int step(const QString& action, QVariantMap keys = {})
    {
        keys["action"] = action;
        return edit("manualFillHole", keys);
    }
    int refill(const QVariantList& ids) { return step("refillHoles", {{"holes", ids}}); }
    int openHoles() { return topologyOf(preview()).borderLoops; }
};

TEST_F(Holes, AutomaticFillingGoesByThePerimeter)
{
    // A circle of radius 2 measures about 12.6 around and one of radius 5 about 31.4, so a limit
    // of 25 closes only the smaller hole.
    for (const auto& [perimeter, left] : {std::pair{0, 2}, {25, 1}, {1000, 0}}) {
        EXPECT_EQ(edit("autoFillHole", {{"perimeter", perimeter}, {"smooth", 1}}), 0);
        EXPECT_EQ(openHoles(), left);
    }
    EXPECT_EQ(last("finishMesh")["isWatertight"], true);
}

TEST_F(Holes, AnEditThatClosesAMeshWoundInwardTurnsItOutwardAndSaysSo)
{
    // Open when it is read, so the load keeps its winding.
    BaseTriMesh inward = withHole(sphere(10), {0, 0, 10}, 4);
    // Swapping two corners reverses the winding of a triangle, which makes the signed volume
    // negative.
    for (BaseTriFace& face : inward.faces)
        std::swap(face[1], face[2]);
    const std::pair<const char*, std::function<void()>> closings[] = {
        {"filled along the surface",
         [&] {
             edit("autoFillHole", {{"perimeter", 1000}, {"smooth", 1}});
         }},
        {"filled flat",
         [&] {
             edit("autoFillHole", {{"perimeter", 1000}, {"smooth", 0}});
         }},
        {"filled by hand",
         [&] {
             step("start");
             step("fillHole", {{"holeid", 0}, {"smooth", 1}});
             refill({0});
         }},
        {"cut below the hole and capped",
         [&] {
             // The normal points down, so the half with the hole is cut away. The cavity reaches
             // from z = -7 to -3 and stays inside the kept half.
             placePlane({0, 0, 0}, {0, 0, -1});
             planeStep("applyEdit");
         }},
    };
    // A cavity wall, closed when it is read and facing outward then, is turned by the edit that closes around it.
    const BaseTriMesh cavity = moved(sphere(2), motion({0, 0, 1}, 0, {0, 0, -5}));
    for (const auto& [name, close] : closings) {
        for (const bool withCavity : {false, true}) {
            SCOPED_TRACE(std::string(name) + (withCavity ? " with a cavity" : ""));
            load(withCavity ? joined(inward, cavity) : inward);
            // If the load had turned the mesh, the edit would have nothing left to turn. The log
            // is captured only from here on, so that just the edit's own message counts.
            ASSERT_LT(volume(committed()), 0);
            const LogCapture log(1);
            close();
            expectClosed(preview());
            EXPECT_GT(volume(preview()), 0);
            EXPECT_TRUE(
                log.contains(withCavity ? "Turned 2 closed pieces, 1 that the edit closed and 1 closed before it, whole"
                                        : "Turned 1 closed pieces that the edit closed whole"))
                << log.lines().join("\n").toStdString();
        }
    }
}

TEST_F(Holes, PatchesAreShownOneByOneAndMergedWhenChosen)
{
    step("start");
    EXPECT_EQ(notices(), (QStringList{"finishMesh", "finishHoles", "hideProgress"}));
    const QVariantList holes = last("finishHoles")["holesList"].toList();
    ASSERT_EQ(holes.size(), 2);

    // With this limit one of the two counts as big.
    const int edges = std::min(holes[0].toList().size(), holes[1].toList().size()) / 3;
    // Each hole is a flat list of x, y and z, so a third of its length is its number of points.
    configure(PostProcessConfigStrategy::getInst(), "bigHoleVertexCount", edges);
    const LogCapture log;
    for (const int id : {0, 1}) {
        step("fillHole", {{"holeid", id}, {"smooth", 1}});
        EXPECT_GT(count("holeFilledDataReady"), 0);
        EXPECT_EQ(last("finishFillHoles")["holeid"], id);
        EXPECT_EQ(dat()->getFillingHolesVertexs().at(0).size(), 3 * dat()->getFillingPatchFaces().at(0).size());
    }
    EXPECT_TRUE(log.contains("extract_holes  begin.") && log.contains("fillHoles, ret: 0"));
    // Filling only shows a patch; the preview keeps both holes until "refillHoles" merges the
    // chosen ones.
    EXPECT_EQ(openHoles(), 2);

    // An id without a patch, here 7, is passed over. An id that is merged already refuses the
    // whole request, so hole 0 stays open in the next call.
    EXPECT_EQ(refill({1, 7}), 0);
    EXPECT_EQ(openHoles(), 1);
    EXPECT_EQ(refill({0, 1}), 1) << "1 is merged already";
    EXPECT_EQ(openHoles(), 1);
    EXPECT_EQ(refill({0}), 0);
    request("confirm");
    expectClosed(committed());
}

TEST_F(Holes, NoPatchIsShownForAHoleThatIsNotThere)
{
    step("start");
    step("fillHole", {{"holeid", 0}});
    for (const int id : {2, -1}) {
        EXPECT_EQ(step("fillHole", {{"holeid", id}}), 0);
        EXPECT_EQ(notices(), QStringList{"hideProgress"});
    }

    // A new model makes the old ids and patches void: patch 0 was filled for the sphere and must
    // not be merged into the brick.
    commit(brick);
    step("fillHole", {{"holeid", 1}});
    EXPECT_EQ(notices(), QStringList{"hideProgress"});
    EXPECT_EQ(refill({0}), 1);
    expectSameGeometry(preview(), brick);
}

TEST_F(Holes, AFailedSearchDoesNotListThePreviousHoles)
{
    step("start");
    BaseTriMesh damaged = brick;
    // A corner that points past the brick's vertices makes the search fail. The successful search
    // before it matters, as otherwise the list would be empty anyway.
    damaged.faces[0][0] = 1000;
    commit(damaged);
    EXPECT_EQ(step("start"), 1);
    EXPECT_EQ(notices(), QStringList{"hideProgress"});
    EXPECT_TRUE(dat()->getCurrentHolesVertexs().empty());
}

TEST_F(Holes, TheLimitsOfTheSearchAreInclusive)
{
    const BaseTriMesh square = sheet(1, 1);
    // The unit square has four border edges with a total length of 4. Limits equal to these values
    // still find it, and -1 sets no limit on the edges.
    for (const auto& [edges, perimeter, found] : {std::tuple{4, 4.0, 1U}, {3, 4.0, 0U}, {4, 3.99, 0U}, {-1, 4.0, 1U}}) {
        VelmAlgorithmProxy::HoleList holes;
        VelmAlgorithmProxy::PointLists rims;
        EXPECT_EQ(getAlgorithmProxy()->getHoles(&square, holes, rims, edges, perimeter), 0);
        EXPECT_EQ(rims.size(), found);
    }
}

using Colours = EditFixture;

TEST_F(Colours, LevelsComeOutToTheByte)
{
    const std::vector<int> levels{0, 1, 31, 64, 100, 128, 200, 254, 255};
    // Results are cut, not rounded: a gamma of 2 takes 128 to 255 * sqrt(128 / 255) = 180.7 and so
    // to 180. Contrast pivots near the middle: 30 takes 128 to 129 but 200 to 227.
    const struct {
        double brightness, contrast, gamma;
        std::vector<int> expected;
    } cases[] = {
        {20.9, 0, 0, {0, 0, 37, 78, 121, 156, 243, 255, 255}},
        {0, 30, 0, {0, 0, 0, 41, 90, 129, 227, 255, 255}},
        {-30, 0, 0, {0, 0, 21, 46, 73, 93, 146, 185, 186}},
        {0, -40, 0, {44, 45, 64, 85, 108, 126, 172, 207, 208}},
        {0, 0, 0.01, {0, 0, 30, 64, 100, 128, 200, 253, 255}},
        {0, 0, 2, {0, 0, 87, 127, 159, 180, 225, 253, 255}},
        {0, 0, 0.005, levels},
        {112, 0, 0, std::vector<int>(9, 0)},
    };
    BaseTriMesh ramp = withColors(sheet(1, 2));
    for (size_t i = 0; i < levels.size(); ++i)
        ramp.vColors[i].setConstant(static_cast<float>(levels[i]) / 255);
    commit(ramp);

    for (const auto& c : cases) {
        request("confirm", {{"optimization", "textureAdjust"},
                            {"applyAndConfirm", true},
                            {"brightness", c.brightness},
                            {"contrast", c.contrast},
                            {"gama", c.gamma},
                            {"gamaEnable", true}});
        std::vector<int> shown;
        for (const Vector3f& color : preview().vColors)
            shown.push_back(qRound(color.y() * 255));
        EXPECT_EQ(shown, c.expected);
        // Confirming leaves the committed colours unadjusted, so the next case starts from the
        // same ramp.
        request("confirm");
        EXPECT_EQ(committed().vColors, ramp.vColors);
    }
}

TEST_F(Colours, ATextureChangesOnlyInWhatIsSaved)
{
    BaseTriMesh grey = withTexture(brick, 8);
    std::fill_n(grey.textureImage.data(), grey.textureImage.byte_count(), 100);
    commit(grey);
    edit("textureAdjust", {{"contrast", 30}});
    EXPECT_EQ(edit("textureAdjust", {{"brightness", 20}}), 8);
    EXPECT_EQ(notices(), QStringList{"hideProgress"});

    request("save", saveKeys("0001"));
    // Brightness 20 alone takes 100 to 121. The contrast of the earlier request no longer counts,
    // because each request replaces the settings before it.
    EXPECT_EQ(meshIn(tempPath("out.obj")).textureImage(3, 3)[0], 121);
    EXPECT_EQ(committed().textureImage(3, 3)[0], 100);
}

class PlainColours : public EditFixture {
public:
    PlainColours() : EditFixture(ObjectName::meshPost) {}
};

TEST_F(PlainColours, TheSettingsOfOneModelAreNotSavedWithTheNext)
{
    BaseTriMesh grey = withTexture(brick, 8);
    std::fill_n(grey.textureImage.data(), grey.textureImage.byte_count(), 100);
    load(grey);
    edit("textureAdjust", {{"brightness", 20}, {"contrast", 10}, {"gama", 2}, {"gamaEnable", true}});
    request("load", {{"filePath", fileWith(grey, "other.obj")}});
    // The second model carries the same grey texture, so a saved value other than 100 can only
    // come from settings that outlived the load.
    ASSERT_EQ(count("finishMesh"), 1);

    request("save", saveKeys("0001"));
    EXPECT_EQ(meshIn(tempPath("out.obj")).textureImage(3, 3)[0], 100);
}

TEST_F(Colours, A3mfSavedAloneIsAdjustedToo)
{
    commit(withColors(brick));
    const Vector3f original = committed().vColors.back();
    edit("textureAdjust", {{"brightness", -30}});

    Vector3f written = original;
    // The scratch mesh is looked at while the save announces the format. Without such a message,
    // written keeps the original colour and the last check fails.
    onMessage([&](const CommonLib::Message& message) {
        if (message.data["format"] == "3mf")
            written = dat()->getMesh(ScratchSlot)->vColors.back();
    });
    EXPECT_EQ(codeOf("save", saveKeys("0000001")), 0);
    EXPECT_LT(written.sum(), 0.8F * original.sum());
}

using Measures = EditFixture;

TEST_F(Measures, ProjectsAreMeasuredInPlaceWithOrWithoutAMatrix)
{
    BaseTriMesh first = box({1, 1, 1});
    BaseTriMesh second = first;
    BaseTriMesh empty;
    const VelmAlgorithmProxy* proxy = getAlgorithmProxy();
    dat()->getAllTriMeshs() = {&first, &empty, &second};
    dat()->getAllMatrixs() = {motion({0, 0, 1}, 90, {1, 0, 0})};
    // 0.06 is a hundredth of the 6 that a unit cube has as its surface. One matrix serves three
    // meshes here, and the check below shows that it is not applied to the stored mesh.
    EXPECT_NEAR(proxy->specBoxAreaForIr(dat()), 0.06, 1e-7);
    expectSameGeometry(first, second);

    EXPECT_FLOAT_EQ(proxy->getBoundBox({nullptr, &empty, &first}), std::sqrt(3.0F));
    dat()->getAllTriMeshs().push_back(nullptr);
    EXPECT_EQ(proxy->specBoxAreaForIr(dat()), 0);
}

TEST_F(Measures, ThePointDistanceStaysWithinItsLimits)
{
    // The sheet has ten cells along each side, so size 5 gives the spacing 0.5. Size 0.01 would
    // give 0.001 and is raised to 0.01; size 100 would give 10 and is held at 3.
    for (const auto& [size, distance] : {std::pair{0.01F, 0.01F}, {5.0F, 0.5F}, {100.0F, 3.0F}}) {
        load(sheet(size, 10));
        EXPECT_NEAR(dat()->getPointDisFroHole(), distance, 1e-4);
    }
}

} // namespace
} // namespace VelmTest
