/*
 * Turns indexed triangle meshes into OpenMesh halfedge meshes and back, and checks what comes
 * through. The round-trip tests share one helper and compare its result with the mesh they began
 * with. The last test holds the halfedge mesh itself, to delete a vertex between the conversions
 * and to have a bad index refused.
 */
#include "platform/mesh/TriMesh.h"

#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <OpenMesh/Tools/Utils/MeshCheckerT.hh>
#include <gtest/gtest.h>

#include <random>

using namespace VelmAlgorithm;
using namespace VelmTest;

namespace {

// Uses EXPECT throughout because gtest's ASSERT macros need a function returning void; after a
// failed conversion the caller still gets a mesh.
BaseTriMesh thereAndBack(const BaseTriMesh& mesh)
{
    TriMesh halfedges;
    EXPECT_EQ(BaseTriMesh_convert_to_TriMesh(mesh, halfedges), 0);
    EXPECT_TRUE(OpenMesh::Utils::MeshCheckerT<TriMesh>(halfedges).check());
    BaseTriMesh back;
    EXPECT_EQ(TriMesh_convert_to_BaseTriMesh(halfedges, back), 0);
    return back;
}

} // namespace

TEST(TriMesh, RoundTripKeepsOrderColoursTextureAndProperties)
{
    BaseTriMesh mesh = withColors(withTexture(withHole(sphere(10), {0, 0, 10}, 4)));
    mesh.update_VNrv();
    mesh.get_property_by_name("lineIndex")->set(std::vector{4, 5});

    BaseTriMesh back = thereAndBack(mesh);
    expectSameGeometry(back, mesh);
    EXPECT_TRUE(back.has_colors() && back.vColors == mesh.vColors);
    EXPECT_TRUE(back.has_normals() && back.vNrvs == mesh.vNrvs);
    EXPECT_EQ(*back.get_property_by_name("lineIndex")->get<std::vector<int>>(), (std::vector{4, 5}));
    ASSERT_TRUE(back.has_uvs());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        // Compared through each mesh's own indices, so the way back may number the coordinates
        // differently.
        ASSERT_EQ(back.uvCoords[back.fTexIds[f][1]], mesh.uvCoords[mesh.fTexIds[f][1]]);
        ASSERT_EQ(textureColorOf(back, f), textureColorOf(mesh, f));
    }
}

TEST(TriMesh, ATextureWithoutCoordinatesKeepsItsFlagBesideItsImage)
{
    BaseTriMesh textured = withTexture(sphere(10, 1));
    textured.fTexIds.clear();
    textured.uvCoords.clear();
    BaseTriMesh withoutFaces = withTexture(sphere(10, 1));
    withoutFaces.faces.clear();
    for (const BaseTriMesh& mesh : {textured, withoutFaces}) {
        const BaseTriMesh back = thereAndBack(mesh);
        EXPECT_TRUE(back.textureEnabled);
        EXPECT_FALSE(back.textureImage.empty());
        EXPECT_EQ(back.faces.size(), mesh.faces.size());
    }
}

TEST(TriMesh, AnyTriangleSoupKeepsEveryFaceInPlace)
{
    std::mt19937 random(1);
    for (int round = 0; round < 300; ++round) {
        BaseTriMesh soup;
        soup.vCoords = spherePoints(1, 6).vCoords;
        // Gives 1 to 15 faces over six vertices, so repeated corners, duplicate faces and edges
        // with more than two faces turn up, which halfedges cannot join as they stand.
        for (int f = 0; f <= round % 15; ++f)
            soup.faces.emplace_back(random() % 6, random() % 6, random() % 6);

        const BaseTriMesh back = thereAndBack(soup);
        expectSound(back);
        ASSERT_EQ(back.faces.size(), soup.faces.size());
        for (std::size_t f = 0; f < soup.faces.size(); ++f)
            for (int corner = 0; corner < 3; ++corner)
                ASSERT_EQ(back.vCoords[back.faces[f][corner]], soup.vCoords[soup.faces[f][corner]]);
    }
}

TEST(TriMesh, DeletedElementsStayBehindAndBadIndicesAreRefused)
{
    BaseTriMesh mesh = sphere(10, 0);
    TriMesh halfedges;
    ASSERT_EQ(BaseTriMesh_convert_to_TriMesh(mesh, halfedges), 0);
    // OpenMesh only marks deleted elements in these status fields until garbage collection, which
    // is not run here, so the conversion must skip them itself.
    halfedges.request_vertex_status();
    halfedges.request_edge_status();
    halfedges.request_face_status();
    halfedges.delete_vertex(OpenMesh::VertexHandle(0));
    ASSERT_EQ(TriMesh_convert_to_BaseTriMesh(halfedges, mesh), 0);
    expectSound(mesh);
    EXPECT_EQ(mesh.vCoords.size(), 11U);
    EXPECT_EQ(topologyOf(mesh).borderEdges, 5);

    // Eleven vertices are left, numbered 0 to 10, so 11 is the first index out of range.
    mesh.faces[0][0] = 11;
    EXPECT_EQ(BaseTriMesh_convert_to_TriMesh(mesh, halfedges), 2);
    EXPECT_EQ(halfedges.n_vertices(), 0U);
}
