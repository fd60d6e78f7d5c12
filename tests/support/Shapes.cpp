/*
 * Builds triangle meshes of simple shapes and makes altered copies of given ones. The builders
 * share vertices between neighbouring faces, by a map from grid positions or edges to indices or
 * by index arithmetic, so that closed shapes have no cracks. Several of them leave the faces to
 * addGrid(), which fixes the winding and asks a callback for the vertices. The functions that
 * alter a mesh mostly take it by value and return it, so calls can be nested and the caller's copy
 * stays as it was.
 */
#include "tests/support/Shapes.h"

#include "tests/support/MeshChecks.h"

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <unordered_map>
#include <utility>

namespace VelmTest {
namespace {

using Eigen::Vector3f;

constexpr double kPi = 3.14159265358979323846;

BaseTriMesh icosahedron()
{
    // The golden ratio: the 12 corners are those of three 2 by 2t rectangles at right angles,
    // which makes the edges equal.
    const float t = (1.0F + std::sqrt(5.0F)) / 2.0F;
    BaseTriMesh mesh;
    mesh.vCoords = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                    {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    mesh.faces = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                  {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                  {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (Vector3f& point : mesh.vCoords)
        point.normalize();
    return mesh;
}

/// Splits each face into four, with the new vertices on the unit sphere or in the middle of the edges.
void subdivide(BaseTriMesh& mesh, bool onSphere = true)
{
    // Holds the new vertex of each edge already split, so that faces which meet at an edge share
    // it and no crack opens.
    std::unordered_map<std::int64_t, int> middles;
    const auto middle = [&](int a, int b) {
        // The lower index fills the upper 32 bits, so the key is the same from both faces, though
        // they run along the edge in opposite directions.
        const auto [entry, isNew] = middles.try_emplace(std::int64_t{std::min(a, b)} << 32 | std::max(a, b), 0);
        if (isNew) {
            const Vector3f halfway = (mesh.vCoords[a] + mesh.vCoords[b]) / 2;
            entry->second = mesh.add_vCoord(onSphere ? halfway.normalized() : halfway);
        }
        return entry->second;
    };
    // Takes the old faces out first, since the loop appends the new ones to the same list.
    for (const auto& face : std::exchange(mesh.faces, {})) {
        const int ab = middle(face[0], face[1]);
        const int bc = middle(face[1], face[2]);
        const int ca = middle(face[2], face[0]);
        mesh.faces.insert(mesh.faces.end(), {{face[0], ab, ca}, {face[1], bc, ab}, {face[2], ca, bc}, {ab, bc, ca}});
    }
}

/// Adds two faces for each cell of a grid; `vertex`(i, j) names its corners, and i x j points outwards.
template <class Vertex>
void addGrid(BaseTriMesh& mesh, int across, int down, Vertex vertex)
{
    // `vertex` is also asked for i = across and j = down, so it must name the far border or wrap
    // round.
    for (int j = 0; j < down; ++j) {
        for (int i = 0; i < across; ++i) {
            const std::array corners{vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1)};
            mesh.faces.emplace_back(corners[0], corners[1], corners[2]);
            mesh.faces.emplace_back(corners[0], corners[2], corners[3]);
        }
    }
}

/// Where each vertex lies in the mesh's box, from 0 to 1.
std::vector<Vector3f> relativePositions(const BaseTriMesh& mesh)
{
    const auto bounds = mesh.bounds();
    std::vector<Vector3f> positions;
    // The floor of 1e-6 keeps a flat mesh from dividing by 0; the z of a sheet comes out as 0.
    for (const Vector3f& point : mesh.vCoords)
        positions.emplace_back((point - bounds.min).cwiseQuotient(bounds.size().cwiseMax(1e-6F)));
    return positions;
}

} // namespace

BaseTriMesh sphere(float radius, int subdivisions)
{
    BaseTriMesh mesh = icosahedron();
    for (int i = 0; i < subdivisions; ++i)
        subdivide(mesh);
    // Scaled only after the last split, as subdivide() puts new vertices on the unit sphere. Three
    // rounds give 20 * 64 = 1280 faces.
    for (Vector3f& point : mesh.vCoords)
        point *= radius;
    return mesh;
}

BaseTriMesh refined(BaseTriMesh mesh, int times)
{
    for (int i = 0; i < times; ++i)
        subdivide(mesh, false);
    return mesh;
}

BaseTriMesh box(const Vector3f& size, int cells)
{
    BaseTriMesh mesh;
    // Keyed by whole grid steps, so that sides meet in shared vertices without comparing floats.
    // One cell per side gives 8 vertices, not 24.
    std::map<std::array<int, 3>, int> vertices;
    for (int side = 0; side < 6; ++side) {
        const int axis = side % 3;
        const bool far = side >= 3;
        addGrid(mesh, cells, cells, [&](int i, int j) {
            std::array<int, 3> cell{};
            cell[axis] = far ? cells : 0;
            // Swapping i and j on the near side reverses i x j, so that it points outwards there
            // as well.
            cell[(axis + 1) % 3] = far ? i : j;
            cell[(axis + 2) % 3] = far ? j : i;
            const auto [entry, isNew] = vertices.try_emplace(cell, 0);
            const Vector3f relative = Eigen::Vector3i(cell.data()).cast<float>() / static_cast<float>(cells);
            if (isNew)
                entry->second = mesh.add_vCoord((relative.array() - 0.5F) * size.array());
            return entry->second;
        });
    }
    return mesh;
}

BaseTriMesh torus(float ringRadius, float tubeRadius, int around, int across)
{
    BaseTriMesh mesh;
    for (int j = 0; j < across; ++j) {
        for (int i = 0; i < around; ++i) {
            const double ring = 2 * kPi * i / around;
            const double tube = 2 * kPi * j / across;
            const double reach = ringRadius + tubeRadius * std::cos(tube);
            const Eigen::Vector3d point(reach * std::cos(ring), reach * std::sin(ring), tubeRadius * std::sin(tube));
            mesh.vCoords.emplace_back(point.cast<float>());
        }
    }
    // The remainders close the ring and the tube. With 48 around and 24 across, (48, 1) is vertex
    // 48, the same as (0, 1), and (48, 24) is vertex 0.
    addGrid(mesh, around, across, [&](int i, int j) { return j % across * around + i % around; });
    return mesh;
}

BaseTriMesh sheet(float size, int cells)
{
    BaseTriMesh mesh;
    const auto coordinate = [&](int i) { return size * (static_cast<float>(i) / static_cast<float>(cells) - 0.5F); };
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            mesh.vCoords.emplace_back(coordinate(i), coordinate(j), 0.0F);
    addGrid(mesh, cells, cells, [&](int i, int j) { return j * (cells + 1) + i; });
    return mesh;
}

BaseTriMesh lattice(float voxel, int voxels, int cells)
{
    // Voxels beyond the cube count as open, so its outer sides become surface. Of 3, the 8 corners
    // and the 12 voxels between them are solid, while (1, 1, 0) is open.
    const auto solid = [voxels](const Eigen::Vector3i& at) {
        const bool inside = (at.array() >= 0).all() && (at.array() < voxels).all();
        return inside && (at.array().unaryExpr([](int i) { return i % 2; }) == 0).count() >= 2;
    };
    BaseTriMesh mesh;
    std::map<std::array<int, 3>, int> index;
    const auto vertex = [&](const Eigen::Vector3i& at) {
        // The size is read before the vertex is added, so it is the new one's index.
        const auto [found, added] =
            index.emplace(std::array<int, 3>{at.x(), at.y(), at.z()}, static_cast<int>(mesh.vCoords.size()));
        if (added)
            mesh.vCoords.emplace_back(at.cast<float>() * voxel / static_cast<float>(cells) -
                                      Vector3f::Constant(0.5F * static_cast<float>(voxels) * voxel));
        return found->second;
    };
    for (int cube = 0; cube < voxels * voxels * voxels; ++cube) {
        // Counts x fastest: with 3 voxels, cube 14 is (2, 1, 1).
        const Eigen::Vector3i at(cube % voxels, cube / voxels % voxels, cube / voxels / voxels);
        for (int side = 0; side < 6 && solid(at); ++side) {
            const int axis = side / 2;
            const int sign = side % 2 == 0 ? 1 : -1;
            if (solid(at + sign * Eigen::Vector3i::Unit(axis)))
                continue;
            // Along u, then v, the squares turn about the side's outward normal.
            Eigen::Vector3i u = Eigen::Vector3i::Unit((axis + 1) % 3);
            Eigen::Vector3i v = Eigen::Vector3i::Unit((axis + 2) % 3);
            if (sign < 0)
                std::swap(u, v);
            // In steps of the fine grid, where a voxel is `cells` steps wide. A side that faces
            // the positive way starts one voxel further on.
            const Eigen::Vector3i corner = cells * (at + (sign > 0 ? 1 : 0) * Eigen::Vector3i::Unit(axis));
            for (int i = 0; i < cells; ++i) {
                for (int j = 0; j < cells; ++j) {
                    const auto at_ = [&](int di, int dj) { return vertex(corner + (i + di) * u + (j + dj) * v); };
                    mesh.faces.emplace_back(at_(0, 0), at_(1, 0), at_(1, 1));
                    mesh.faces.emplace_back(at_(0, 0), at_(1, 1), at_(0, 1));
                }
            }
        }
    }
    return mesh;
}

BaseTriMesh without(BaseTriMesh mesh, const std::function<bool(const Vector3f&)>& isCut)
{
    mesh.fFlags.assign(mesh.faces.size(), 0);
    // Vertices start out deleted and each kept face revives its own, so those left without a face
    // go. Flags that the mesh came with are overwritten.
    mesh.vFlags.assign(mesh.vCoords.size(), VelmAlgorithm::kDeletedFlag);
    mesh.fFlagEnabled = mesh.vFlagEnabled = true;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        if (isCut(centreOf(mesh, f)))
            mesh.fFlags[f] = VelmAlgorithm::kDeletedFlag;
        else
            for (const int vertex : mesh.faces[f])
                mesh.vFlags[vertex] = 0;
    }
    // The flags only steer this call, so they are cleared after it.
    mesh.squeeze(false);
    mesh.disable_vFlag();
    mesh.fFlagEnabled = false;
    mesh.fFlags.clear();
    return mesh;
}

BaseTriMesh withHole(BaseTriMesh mesh, const Vector3f& centre, float radius)
{
    return without(std::move(mesh), [&](const Vector3f& place) { return (place - centre).norm() < radius; });
}

BaseTriMesh withNoise(BaseTriMesh mesh, float sigma, unsigned seed)
{
    // The seed fixes the errors, so the same mesh comes out on each call. A shared vertex moves
    // once, which keeps a closed mesh closed. `sigma` must be above 0, as std::normal_distribution
    // requires.
    std::mt19937 random(seed);
    std::normal_distribution<float> error(0.0F, sigma);
    for (Vector3f& point : mesh.vCoords)
        for (float& coordinate : point)
            coordinate += error(random);
    return mesh;
}

BaseTriMesh withColors(BaseTriMesh mesh)
{
    mesh.vColors = relativePositions(mesh);
    mesh.vColorEnabled = true;
    return mesh;
}

BaseTriMesh withTexture(BaseTriMesh mesh, int imageSize)
{
    const auto level = [&](int pixel) { return static_cast<unsigned char>(255.0 * (pixel + 0.5) / imageSize); };
    mesh.textureImage = {imageSize, imageSize};
    // The channels run blue, green, red. Green falls with the row, as row 0 is the top of the
    // image, where v is 1.
    for (int col = 0; col < imageSize; ++col)
        for (int row = 0; row < imageSize; ++row)
            mesh.textureImage(row, col) = {128, level(imageSize - 1 - row), level(col)};

    const std::vector<Vector3f> positions = relativePositions(mesh);
    // A vertex where upward and downward faces meet gets two entries with equal coordinates, which
    // makes the seam.
    std::map<std::pair<int, bool>, int> uvOfVertex;
    mesh.disable_vColor();
    mesh.enable_texture();
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        // Relative positions stretch x and y by positive factors, which keeps the sign of the true
        // normal. An upright face gives 0 and counts with those that look up.
        const bool looksDown =
            (positions[face[1]] - positions[face[0]]).cross(positions[face[2]] - positions[face[0]]).z() < 0;
        for (int k = 0; k < 3; ++k) {
            const auto [entry, isNew] = uvOfVertex.try_emplace({face[k], looksDown}, mesh.uvCoords.size());
            if (isNew)
                mesh.uvCoords.emplace_back(positions[face[k]].head<2>());
            mesh.fTexIds[f][k] = entry->second;
        }
    }
    return mesh;
}

BaseTriMesh joined(const BaseTriMesh& first, const BaseTriMesh& second)
{
    BaseTriMesh both;
    for (const BaseTriMesh* piece : {&first, &second}) {
        // Faces go first, while the vertex count is still that of the pieces before. After a box
        // of 8 vertices, face (0, 1, 2) becomes (8, 9, 10).
        for (const auto& face : piece->faces)
            both.faces.emplace_back(face.array() + static_cast<int>(both.vCoords.size()));
        both.vCoords.insert(both.vCoords.end(), piece->vCoords.begin(), piece->vCoords.end());
    }
    return both;
}

BaseTriMesh moved(BaseTriMesh mesh, const RigidMatrix& motion)
{
    mesh.rigid_transformation(motion);
    return mesh;
}

RigidMatrix motion(const Eigen::Vector3d& axis, double degrees, const Eigen::Vector3d& shift)
{
    return {Eigen::AngleAxisd(degrees * kPi / 180, axis.normalized()).toRotationMatrix(), shift};
}

Cloud spherePoints(float radius, int count)
{
    Cloud cloud;
    cloud.vNrvEnabled = true;
    for (int i = 0; i < count; ++i) {
        // Slices of equal height cut equal areas from a sphere, and the half step takes the middle
        // of each. Four points lie at z = 0.75, 0.25, -0.25 and -0.75.
        const double z = 1 - 2 * (i + 0.5) / count;
        // Steps by the golden angle, about 137.5 degrees, so that points in successive slices do
        // not line up.
        const double angle = i * kPi * (3 - std::sqrt(5.0));
        const double reach = std::sqrt(1 - z * z);
        cloud.vNrvs.emplace_back(Eigen::Vector3d(reach * std::cos(angle), reach * std::sin(angle), z).cast<float>());
        cloud.vCoords.emplace_back(radius * cloud.vNrvs.back());
    }
    return cloud;
}

} // namespace VelmTest
