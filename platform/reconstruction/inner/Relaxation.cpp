#include "platform/reconstruction/inner/Relaxation.h"

#include "platform/data/Parallel.h"
#include "platform/data/Triangle.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/inner/MarchingCubes.h"

#include <numeric>

namespace VelmAlgorithm {

namespace {

constexpr int kRounds = 2;
constexpr int kRoundsWhereUnmeasured = 10;
/// The share of the way to its neighbours' centre that a vertex goes in a round.
constexpr float kStep = 0.6F;
/// The length of the mean of the normals around a vertex below which it is on a crease. A fold of 30 degrees has this.
constexpr float kFlat = 0.966F;

/// The vertex that the border leads to from the star's centre, which must lie on one.
int border_neighbour(const FaceList& faces, const VertexStars::Star& star)
{
    const auto isBorder = [&](int halfedge) {
        return std::none_of(star.begin(), star.end(), [&](int other) {
            return origin_of(faces, previous_of(other)) == target_of(faces, halfedge);
        });
    };
    return target_of(faces, *std::find_if(star.begin(), star.end(), isBorder));
}

Eigen::Vector3f relaxed(const BaseTriMesh& mesh, const VertexStars::Star& star, int vertex)
{
    const Eigen::Vector3f& position = mesh.vCoords[vertex];
    Eigen::Vector3f toNeighbours = Eigen::Vector3f::Zero();
    Eigen::Vector3f normal = Eigen::Vector3f::Zero();
    float area = 0;
    int unpaired = 0; // every neighbour is met twice, unless it is one on the border
    for (const int halfedge : star) {
        const int ahead = target_of(mesh.faces, halfedge);
        const int behind = origin_of(mesh.faces, previous_of(halfedge));
        const Eigen::Vector3f across = area_normal(position, mesh.vCoords[ahead], mesh.vCoords[behind]);
        toNeighbours += mesh.vCoords[ahead] - position;
        normal += across;
        area += across.norm();
        unpaired ^= ahead ^ behind;
    }
    if (!(area > 0))
        return position;

    Eigen::Vector3f step = kStep / static_cast<float>(star.size()) * toNeighbours;
    if (unpaired != 0) {
        // Only along the rim: towards the middle of its neighbours, a rim would draw in round every bend and off the
        // surface that its points stand for.
        const int ahead = border_neighbour(mesh.faces, star);
        const Eigen::Vector3f& behind = mesh.vCoords[unpaired ^ ahead];
        const Eigen::Vector3f along = mesh.vCoords[ahead] - behind;
        step = kStep * ((mesh.vCoords[ahead] + behind) / 2 - position);
        step = along.squaredNorm() > 0 ? Eigen::Vector3f(along.dot(step) / along.squaredNorm() * along)
                                       : Eigen::Vector3f::Zero();
    }
    if ((mesh.vFlags[vertex] & (kUnmeasuredFlag | kContinuedWallFlag)) == kUnmeasuredFlag)
        return position + step;
    const float flatness = std::max(0.0F, (normal.norm() / area - kFlat) / (1 - kFlat));
    normal.normalize();
    return position + flatness * (step - normal.dot(step) * normal);
}

} // namespace

void relax_vertices(BaseTriMesh& mesh)
{
    const VertexStars stars(mesh.faces, mesh.vCoords.size());
    std::vector<int> moving(mesh.vCoords.size());
    std::iota(moving.begin(), moving.end(), 0);
    std::vector<Eigen::Vector3f> next(moving.size());
    for (int round = 0; round < kRoundsWhereUnmeasured; ++round) {
        if (round == kRounds) {
            const auto isMeasured = [&](int vertex) { return !is_unmeasured(mesh.vFlags[vertex]); };
            moving.erase(std::remove_if(moving.begin(), moving.end(), isMeasured), moving.end());
        }
        for_each_index(moving.size(), [&](int i) { next[i] = relaxed(mesh, stars[moving[i]], moving[i]); });
        for_each_index(moving.size(), [&](int i) { mesh.vCoords[moving[i]] = next[i]; });
    }
}

} // namespace VelmAlgorithm
