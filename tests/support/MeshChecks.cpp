/*
 * Measures triangle meshes and turns the measures into test expectations. topologyOf numbers the
 * face corners 3 * face + k and lets each corner stand for the directed edge to the next corner of
 * its face; from these it finds neighbours, borders, fans and pieces. expectSound checks its
 * counts, and expectClosed builds on expectSound and volume. The other functions work straight
 * from the vertex, face and texture lists.
 */
#include "tests/support/MeshChecks.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

namespace VelmTest {
namespace {

// Disjoint sets over 0..size-1. A member that is its own parent is the root and stands for its
// group.
class Groups {
public:
    explicit Groups(std::size_t size) : parents_(size) { std::iota(parents_.begin(), parents_.end(), 0); }

    int of(int member)
    {
        // Each step also points the member at its grandparent, which shortens the path for later
        // calls.
        while (parents_[member] != member)
            member = parents_[member] = parents_[parents_[member]];
        return member;
    }

    void join(int a, int b) { parents_[of(a)] = of(b); }

private:
    std::vector<int> parents_;
};

std::int64_t edgeKey(int from, int to)
{
    // The order matters: 2 to 5 and 5 to 2 give different keys. A negative `to` would overwrite
    // the upper half.
    return std::int64_t{from} << 32 | to;
}

int nextCorner(int corner)
{
    // Stays within the face: 3 gives 4, and 5 gives 3.
    return corner - corner % 3 + (corner + 1) % 3;
}

/// Sums `measure`(a, b, c) over the faces.
template <class Measure>
double sumOverFaces(const BaseTriMesh& mesh, Measure measure)
{
    const auto point = [&](int vertex) -> Eigen::Vector3d { return mesh.vCoords[vertex].cast<double>(); };
    double sum = 0;
    for (const auto& face : mesh.faces)
        sum += measure(point(face[0]), point(face[1]), point(face[2]));
    return sum;
}

} // namespace

Topology topologyOf(const BaseTriMesh& mesh)
{
    Topology found;
    const int corners = static_cast<int>(3 * mesh.faces.size());
    const auto vertexAt = [&](int corner) { return mesh.faces[corner / 3][corner % 3]; };

    std::unordered_map<std::int64_t, int> cornerOfEdge(corners);
    // emplace keeps the first corner of a repeated directed edge, and each repeat counts as
    // crowded.
    for (int corner = 0; corner < corners; ++corner)
        found.crowdedEdges +=
            !cornerOfEdge.emplace(edgeKey(vertexAt(corner), vertexAt(nextCorner(corner))), corner).second;
    for (const auto& face : mesh.faces)
        found.degenerateFaces += face[0] == face[1] || face[1] == face[2] || face[2] == face[0];

    Groups fans(corners);
    Groups pieces(mesh.vCoords.size());
    Groups loops(mesh.vCoords.size());
    std::vector<int> borderVertices;
    for (int corner = 0; corner < corners; ++corner) {
        const int from = vertexAt(corner);
        const int to = vertexAt(nextCorner(corner));
        pieces.join(from, to);
        if (const auto twin = cornerOfEdge.find(edgeKey(to, from)); twin != cornerOfEdge.end()) {
            // The twin runs from `to` to `from`, so the corner after it is also at `from`: both
            // belong to one fan.
            fans.join(corner, nextCorner(twin->second));
        } else {
            loops.join(from, to);
            borderVertices.push_back(from);
        }
    }

    std::vector<int> fansAround(mesh.vCoords.size());
    // Fans join only corners of the same vertex, so counting roots gives the fans around each
    // vertex: none means unused, two or more pinched.
    for (int corner = 0; corner < corners; ++corner)
        fansAround[vertexAt(corner)] += fans.of(corner) == corner;
    for (int vertex = 0; vertex < static_cast<int>(fansAround.size()); ++vertex) {
        found.unusedVertices += fansAround[vertex] == 0;
        found.pinchedVertices += fansAround[vertex] > 1;
        // Unused vertices are groups of their own and must not count as pieces.
        found.pieces += fansAround[vertex] > 0 && pieces.of(vertex) == vertex;
    }

    // Loops that share a vertex have one root and count as one.
    std::set<int> loopRoots;
    for (const int vertex : borderVertices)
        loopRoots.insert(loops.of(vertex));
    found.borderEdges = static_cast<int>(borderVertices.size());
    found.borderLoops = static_cast<int>(loopRoots.size());
    return found;
}

void expectSound(const BaseTriMesh& mesh)
{
    ASSERT_FALSE(mesh.faces.empty());
    // Must precede topologyOf, which indexes its lists unchecked.
    ASSERT_TRUE(mesh.is_legal());
    const Topology topology = topologyOf(mesh);
    EXPECT_EQ(topology.crowdedEdges, 0);
    EXPECT_EQ(topology.pinchedVertices, 0);
    EXPECT_EQ(topology.degenerateFaces, 0);
}

void expectClosed(const BaseTriMesh& mesh)
{
    expectSound(mesh);
    // A failed ASSERT leaves expectSound only, so legality is tested again before the mesh is
    // measured.
    if (!mesh.is_legal())
        return;
    EXPECT_EQ(topologyOf(mesh).borderEdges, 0);
    EXPECT_GT(volume(mesh), 0);
}

void expectSameGeometry(const BaseTriMesh& actual, const BaseTriMesh& expected, float tolerance)
{
    ASSERT_EQ(actual.vCoords.size(), expected.vCoords.size());
    ASSERT_EQ(actual.faces.size(), expected.faces.size());
    EXPECT_TRUE(actual.faces == expected.faces) << "the faces differ";
    for (std::size_t i = 0; i < actual.vCoords.size(); ++i)
        ASSERT_LE((actual.vCoords[i] - expected.vCoords[i]).norm(), tolerance) << "at vertex " << i;
}

double area(const BaseTriMesh& mesh)
{
    return sumOverFaces(mesh,
                        [](const auto& a, const auto& b, const auto& c) { return (b - a).cross(c - a).norm() / 2; });
}

double volume(const BaseTriMesh& mesh)
{
    // Adds signed tetrahedra from the origin; what lies outside a closed mesh cancels. A face
    // (1,0,0), (0,1,0), (0,0,1) adds 1/6.
    return sumOverFaces(mesh, [](const auto& a, const auto& b, const auto& c) { return a.dot(b.cross(c)) / 6; });
}

double sphereError(const VelmAlgorithm::Cloud& points, double radius, const Eigen::Vector3f& centre)
{
    double worst = 0;
    for (const Eigen::Vector3f& point : points.vCoords)
        worst = std::max(worst, std::abs((point - centre).norm() - radius));
    return worst;
}

Eigen::Vector3f textureColorOf(const BaseTriMesh& mesh, std::size_t face)
{
    const Eigen::Vector3i& ids = mesh.fTexIds.at(face);
    const Eigen::Vector2f uv = (mesh.uvCoords.at(ids[0]) + mesh.uvCoords.at(ids[1]) + mesh.uvCoords.at(ids[2])) / 3;
    // A share of 1 would give `size`, one past the end, hence the clamp.
    const auto pixelAt = [](float share, int size) {
        return std::clamp(static_cast<int>(share * static_cast<float>(size)), 0, size - 1);
    };
    const auto& image = mesh.textureImage;
    // v runs upwards but rows run down: v = 0.75 in 100 rows reads row 25. reverse() puts red
    // first.
    return image(pixelAt(1 - uv.y(), image.rows()), pixelAt(uv.x(), image.cols())).reverse().cast<float>() / 255;
}

Eigen::Vector3f centreOf(const BaseTriMesh& mesh, std::size_t face)
{
    const auto& corners = mesh.faces.at(face);
    return (mesh.vCoords[corners[0]] + mesh.vCoords[corners[1]] + mesh.vCoords[corners[2]]) / 3;
}

std::vector<float> turnsAcrossEdges(const BaseTriMesh& mesh)
{
    std::map<std::pair<int, int>, std::vector<Eigen::Vector3f>> sides;
    for (const auto& face : mesh.faces) {
        const Eigen::Vector3f& a = mesh.vCoords[face[0]];
        const Eigen::Vector3f normal = (mesh.vCoords[face[1]] - a).cross(mesh.vCoords[face[2]] - a).normalized();
        // minmax gives both directions of an edge the same key.
        for (int k = 0; k < 3; ++k)
            sides[std::minmax(face[k], face[(k + 1) % 3])].push_back(normal);
    }
    std::vector<float> turns;
    for (const auto& [edge, normals] : sides) {
        // Border edges have one normal and are left out. A flat edge gives 1, a right angle 0.
        if (normals.size() == 2)
            turns.push_back(normals[0].dot(normals[1]));
    }
    return turns;
}

} // namespace VelmTest
