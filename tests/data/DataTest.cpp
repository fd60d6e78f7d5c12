/*
 * Tests the basic data types: clouds and meshes with their optional lists, images, rigid matrices,
 * serialized properties, vector references and printed parameters. Shapes come from shared
 * helpers, and expected values are either worked out by hand or recomputed here in a plain serial
 * loop. The serial versions are the reference for code that may run on several threads, so they
 * favour a fixed order over speed. Comparisons are exact where the order of operations must be
 * kept.
 */
#include "platform/data/Faces.h"
#include "platform/data/MeshingParams.h"
#include "platform/data/VectorRef.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <Eigen/Geometry>
#include <gmock/gmock.h>

#include <cmath>
#include <numeric>
#include <random>
#include <sstream>

using namespace VelmAlgorithm;
using namespace VelmTest;
using testing::ElementsAre;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Integers = std::vector<int>;

// Collects what a writer emits. Writes are appended and seekp does nothing, so code that goes back
// to patch earlier bytes would give a wrong result here.
class ByteWriter final : public WriteAbleInterface {
public:
    Bytes bytes;

    bool write(const void* source, unsigned long long count) override
    {
        const auto* first = static_cast<const std::uint8_t*>(source);
        bytes.insert(bytes.end(), first, first + count);
        return true;
    }
    bool is_null() override { return false; }
    unsigned long long tellp() override { return bytes.size(); }
    void seekp(unsigned long long) override {}
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A trailing separator adds no empty line, but empty lines in the middle count, which matters
    // for the line totals below.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(Cloud, OptionalListsFollowThePoints)
{
    Cloud cloud = spherePoints(1, 5);
    cloud.enable_vColor();
    cloud.vColors[4] = {1, 0, 0};
    // Enabling a list twice must not reset it; the colour set above has to survive.
    cloud.enable_vColor();
    cloud.add_vCoord({1, 2, 3});
    EXPECT_TRUE(cloud.is_legal());
    EXPECT_EQ(cloud.vColors[4], Eigen::Vector3f(1, 0, 0));
    EXPECT_EQ(cloud.vNrvs[5], Eigen::Vector3f::Zero());

    // Setting new points turns off and empties the enabled normals. The colours, switched off by
    // hand, are not touched and keep six entries for one point.
    cloud.vColorEnabled = false;
    cloud.set_vCoords({{0, 0, 0}});
    EXPECT_FALSE(cloud.vNrvEnabled);
    EXPECT_TRUE(cloud.vNrvs.empty());
    EXPECT_EQ(cloud.vColors.size(), 6U) << "a list that was off is left alone";
}

TEST(Cloud, SqueezeKeepsWeightsWithTheirPoints)
{
    CloudWithWeight cloud(spherePoints(1, 3), {1, 2, 3});
    // A copy, not a reference, because squeeze moves the points within the vector.
    const Eigen::Vector3f last = cloud.vCoords[2];
    cloud.enable_vFlag();
    cloud.vFlags[1] = kDeletedFlag;
    cloud.squeeze(true);
    EXPECT_THAT(cloud.vWeights, ElementsAre(1, 3));
    EXPECT_EQ(cloud.vCoords.back(), last);
    EXPECT_TRUE(cloud.is_legal());
}

TEST(BaseTriMesh, RepairDropsWhatIsBrokenAndKeepsTheTextureInPlace)
{
    const BaseTriMesh whole = withTexture(sphere(10, 2));
    BaseTriMesh mesh = whole;
    // One broken vertex and one broken index. Repair drops the vertex with the faces that use it,
    // and face 100, six faces in total.
    mesh.vCoords[0].x() = NAN;
    mesh.faces[100][1] = 1 << 20;
    ASSERT_FALSE(mesh.is_legal());

    mesh.repair_illegal();
    expectSound(mesh);
    EXPECT_EQ(mesh.vCoords.size(), whole.vCoords.size() - 1);
    EXPECT_EQ(mesh.faces.size(), whole.faces.size() - 6);
    // The last face moves down by six places, so this fails if its texture coordinates don't move
    // with it.
    EXPECT_EQ(textureColorOf(mesh, mesh.faces.size() - 1), textureColorOf(whole, whole.faces.size() - 1));
}

TEST(BaseTriMesh, NormalsPointOutwardsAndTurnWithTheMesh)
{
    BaseTriMesh mesh = sphere(10);
    // No face uses this point, so its normal must stay zero and not become a division by zero.
    mesh.add_vCoord({0, 0, 0});
    mesh.update_VNrv();
    mesh.update_FNrv();
    mesh.rigid_transformation(motion({1, 2, 3}, 70));
    // On a sphere of radius 10 about the origin, a unit normal pointing outwards gives a dot
    // product of 10 with its point. The motion has no translation, so this still holds after it.
    // The loop stops short of the loose last point.
    for (std::size_t i = 0; i + 1 < mesh.vCoords.size(); ++i)
        ASSERT_GT(mesh.vNrvs[i].dot(mesh.vCoords[i]), 9.99F);
    EXPECT_GT(mesh.fNrvs[7].dot(centreOf(mesh, 7).normalized()), 0.99F);
    EXPECT_EQ(mesh.vNrvs.back(), Eigen::Vector3f::Zero());
}

TEST(BaseTriMesh, NormalsAddUpFacesInTheirOrderWhateverTheThreads)
{
    BaseTriMesh mesh = sphere(10, 6);
    // Float addition depends on order, so scrambling the faces exposes code that sums them in
    // another sequence.
    std::reverse(mesh.faces.begin() + 1000, mesh.faces.begin() + 30000);
    // The first face has no area and adds zero; the second has an index one past the end and must
    // be skipped as a whole, its valid corners included.
    mesh.faces[5] = {7, 7, 8};
    mesh.faces[6] = {7, 8, static_cast<int>(mesh.vCoords.size())};
    std::vector<Eigen::Vector3f> sums(mesh.vCoords.size(), Eigen::Vector3f::Zero());
    for (const Eigen::Vector3i& face : mesh.faces) {
        if (face.maxCoeff() >= static_cast<int>(mesh.vCoords.size()))
            continue;
        // Left unnormalized, so larger faces weigh more in the sum.
        const Eigen::Vector3f normal =
            (mesh.vCoords[face[1]] - mesh.vCoords[face[0]]).cross(mesh.vCoords[face[2]] - mesh.vCoords[face[0]]);
        for (const int vertex : face)
            sums[vertex] += normal;
    }
    mesh.update_VNrv();
    for (std::size_t i = 0; i < sums.size(); ++i)
        ASSERT_EQ(mesh.vNrvs[i], Eigen::Vector3f(sums[i] / sums[i].norm())) << i;
}

TEST(Faces, EachPieceStandsForItsLeastItemWhateverTheThreads)
{
    // Items join within their group only, through triples in no particular order; items in no triple stand alone.
    constexpr int kGroups = 500;
    constexpr int kItems = 100 * kGroups;
    std::mt19937 random(7);
    std::vector<Eigen::Vector3i> triples(100000);
    for (Eigen::Vector3i& triple : triples) {
        const int group = static_cast<int>(random() % kGroups);
        for (int& item : triple)
            item = group + kGroups * static_cast<int>(random() % 100);
    }
    std::vector<int> expected(kItems);
    std::iota(expected.begin(), expected.end(), 0);
    std::vector<int> least(kGroups, kItems);
    for (const Eigen::Vector3i& triple : triples) {
        for (const int item : triple)
            least[item % kGroups] = std::min(least[item % kGroups], item);
    }
    // Treats all touched items of a group as one piece. That relies on dense triples, about 200
    // for the 100 items of a group, and on the fixed seed; far fewer triples could leave a group
    // in several pieces.
    for (const Eigen::Vector3i& triple : triples) {
        for (const int item : triple)
            expected[item] = least[item % kGroups];
    }
    EXPECT_EQ(joined_by(triples, kItems), expected);
}

TEST(BaseTriMesh, CopySharesNothing)
{
    BaseTriMesh mesh = withTexture(sheet(1, 1));
    mesh.get_property_by_name("lineIndex")->set(Integers{1, 2});
    BaseTriMesh copy;
    // Assigned to an existing mesh on purpose, as an initializer would call the copy constructor
    // instead.
    copy = mesh;
    copy.get_property_by_name("lineIndex")->get<Integers>()->clear();
    copy.textureImage(0, 0).setZero();
    EXPECT_THAT(*mesh.get_property_by_name("lineIndex")->get<Integers>(), ElementsAre(1, 2));
    EXPECT_NE(mesh.textureImage(0, 0), copy.textureImage(0, 0));
}

TEST(Image, ResizeKeepsRowsAndColumnsApart)
{
    const ColorImage source = withTexture(sheet(1, 1), 64).textureImage;
    // Unequal sides reveal swapped rows and columns. On a ramp from 0 to 255 sampled at pixel
    // centres, column 15 of 16 gives 15.5 / 16 * 255, about 247, and row 0 of 8 gives 7.5 / 8 *
    // 255, about 239.
    ColorImage target(8, 16);
    ASSERT_EQ(resize(target, source), 0);
    EXPECT_NEAR(target(0, 15)[2], 247, 1) << "red grows to the right";
    EXPECT_NEAR(target(0, 15)[1], 239, 1) << "green grows upwards";
    EXPECT_NEAR(target(7, 0)[1], 16, 1);
    EXPECT_EQ(resize(target, ColorImage()), 13);
}

TEST(RigidMatrix, ComposesRightToLeftAndInverts)
{
    RigidMatrix quarterTurn;
    rodrigures(Eigen::Vector3d(0, 0, std::acos(0.0)), quarterTurn.rotation);
    // The right factor acts first: the origin shifts to (1, 0, 0) and then turns to (0, 1, 0). The
    // other order would leave it at (1, 0, 0).
    const RigidMatrix both = quarterTurn * motion({1, 0, 0}, 0, {1, 0, 0});
    EXPECT_TRUE(both.translation.isApprox(Eigen::Vector3d(0, 1, 0)));
    EXPECT_TRUE(both.inverse().apply(both.apply(Eigen::Vector3d(3, 4, 5))).isApprox(Eigen::Vector3d(3, 4, 5)));
}

TEST(Property, ArchivesAreReadAsFarAsTheyGo)
{
    // An archive is a four-byte count, lowest byte first, then four bytes per number. A count of 2
    // with one number present gives 7 and a zero, while a huge count with no data gives an empty
    // list, not a huge allocation.
    const std::pair<Bytes, Integers> cases[] = {
        {{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 255, 255, 255, 255}, {1, 2, -1}},
        {{2, 0, 0, 0, 7, 0, 0, 0}, {7, 0}},
        {{255, 255, 255, 255}, {}},
        {{}, {}},
    };
    for (const auto& [archive, list] : cases) {
        Property property;
        property.archive = archive;
        property.compressed = true;
        EXPECT_EQ(*property.get<Integers>(), list);
        // The first get decodes the archive and clears the flag.
        EXPECT_FALSE(property.compressed);

        // Starts with a stale 9, which must vanish even when the archive is empty.
        Integers oneByOne{9};
        const ReadAble reader(std::make_shared<ReadInternal::BufferCapture>(archive.data(), archive.size()));
        ArchiveItem<Integers>::Read_ex(reader, oneByOne, {{"get_old_std_vector_mode", "true"}});
        EXPECT_EQ(oneByOne, list);
    }
}

TEST(Property, WritesCountThenElements)
{
    Property property;
    property.set(Integers{5, 6});
    const auto bytes = std::make_shared<ByteWriter>();
    WriteAble writer(bytes);
    property.value->write(writer);
    EXPECT_THAT(bytes->bytes, ElementsAre(2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0));
}

TEST(VectorRef, ClonesActOnTheSameVectorAndIndicesAreChecked)
{
    Bytes bytes{1, 2, 3};
    VectorRef<std::uint8_t> first(bytes);
    const std::unique_ptr<VectorInterface<std::uint8_t>> second(first.clone());
    // Through the clone the vector becomes 1, 2, 3, 1, and erasing index 1 leaves 1, 3, 1. The
    // clone is a raw pointer owned by the caller, hence the unique_ptr.
    second->push_back(second->front());
    second->erase(second->begin() + 1);
    EXPECT_THAT(bytes, ElementsAre(1, 3, 1));
    EXPECT_THROW(first[first.size()], std::out_of_range);
}

TEST(MeshingParams, PrintInTheFormOfTheLog)
{
    OrvenixPostParam param;
    // The largest 32-bit unsigned value, which would print as -1 if it passed through a signed
    // int.
    param._maxOutputFaces = 4294967295U;
    const auto lines = linesOf(param.print_self('\n'));
    // Stops the test on a wrong count, so the fixed indices below stay in range.
    ASSERT_EQ(lines.size(), 64U);
    EXPECT_EQ(lines[0], "=====OrvenixPost Parameters:============");
    EXPECT_EQ(lines[4], "\t_spikeSensitivity 0.4");
    EXPECT_EQ(lines[6], "\t_meshOpt0");
    EXPECT_EQ(lines[16], "\t _maxOutputFaces 4294967295");
    EXPECT_EQ(lines[44], "\t _bdOptHoleMinEdges 10");
    EXPECT_EQ(lines[50], "\t _preSimpErrorBoundValue 1e-06");

    const auto merge = linesOf(TriMeshMergeParam().print_self('\n'));
    ASSERT_EQ(merge.size(), 20U);
    EXPECT_EQ(merge[19], '\t' + std::string(40, '='));
}
