#include "platform/reconstruction/inner/MarchingCubes.h"

#include "platform/data/Parallel.h"
#include "platform/reconstruction/inner/DistanceField.h"
#include "platform/reconstruction/inner/Failure.h"

#include <bitset>
#include <climits>
#include <utility>

namespace VelmAlgorithm {

namespace {

constexpr int kSide = DistanceField::kBlockSide;
using Corners = DistanceField::Corners;

/// In voxels. Vertices keep this far from the nodes, so that no two fall together.
constexpr float kNodeClearance = 0.004F;
/// In voxels. Between neighbouring nodes a true distance changes by 1 at most; a leap is the seam of two surfaces'
/// bands.
constexpr float kMaxSlope = 2.0F;

// The triangles of a cell

/// The edge that leads from a cell's corner along an axis, as 3 * corner + axis.
using CellEdge = std::uint8_t;
using Loop = std::vector<CellEdge>;
using Triangles = std::vector<std::array<CellEdge, 3>>;

CellEdge edge_between(int corner, int other)
{
    return static_cast<CellEdge>(3 * (corner & other) + (corner ^ other) / 2);
}

/// In half voxels.
Eigen::Vector3i middle_of(CellEdge edge)
{
    return 2 * DistanceField::cornerOffset(edge / 3) + Eigen::Vector3i::Unit(edge % 3);
}

/// The loops in which the surface meets the cell's walls; bit c of `inside` is corner c. On a wall with four crossings
/// the inside stays connected, which the cell behind that wall decides alike.
std::vector<Loop> loops_of(int inside)
{
    constexpr int kWalls[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    constexpr CellEdge kNoEdge = 24;
    std::array<CellEdge, kNoEdge> next{};
    next.fill(kNoEdge);
    for (const auto& wall : kWalls) {
        const auto isInside = [&](int k) { return (inside >> wall[k % 4] & 1) != 0; };
        for (int k = 0; k < 4; ++k) {
            if (!isInside(k) || isInside(k + 1))
                continue;
            int back = k + 2;
            while (!isInside(back))
                ++back;
            next[edge_between(wall[(back - 1) % 4], wall[back % 4])] = edge_between(wall[k], wall[(k + 1) % 4]);
        }
    }
    std::vector<Loop> loops;
    for (CellEdge start = 0; start < kNoEdge; ++start) {
        if (next[start] == kNoEdge)
            continue;
        Loop& loop = loops.emplace_back();
        for (CellEdge edge = start; next[edge] != kNoEdge; edge = std::exchange(next[edge], kNoEdge))
            loop.push_back(edge);
    }
    return loops;
}

/// Spans the part of a loop from `first` to `last` with the shortest diagonals, and returns their cost. A diagonal that
/// lies in a wall could be drawn by the next cell too, and is never the cheapest.
int span(const Loop& loop, std::size_t first, std::size_t last, Triangles& triangles)
{
    if (last - first < 2)
        return 0;
    int leastCost = INT_MAX;
    Triangles best;
    for (std::size_t apex = first + 1; apex < last; ++apex) {
        Triangles candidate{{loop[first], loop[apex], loop[last]}};
        int cost = span(loop, first, apex, candidate);
        cost += span(loop, apex, last, candidate);
        if (cost < leastCost) {
            leastCost = cost;
            best = std::move(candidate);
        }
    }
    triangles.insert(triangles.end(), best.begin(), best.end());
    const Eigen::Array3i a = middle_of(loop[first]);
    const Eigen::Array3i b = middle_of(loop[last]);
    constexpr int kInWall = 1000;
    return leastCost + ((a == b && a != 1).any() ? kInWall : (a - b).square().sum());
}

const std::array<Triangles, 256>& triangles_by_inside_corners()
{
    static const std::array<Triangles, 256> table = [] {
        std::array<Triangles, 256> built;
        for (int inside = 0; inside < 256; ++inside) {
            for (const Loop& loop : loops_of(inside))
                span(loop, 0, loop.size() - 1, built[inside]);
        }
        return built;
    }();
    return table;
}

// The surface in a block

/// What one block adds to the mesh. It owns the vertices on the three edges that leave each of its nodes.
struct Piece {
    static constexpr int kWords = 3 * DistanceField::kBlockNodes / 64;

    std::array<std::uint64_t, kWords> crossed{}; ///< Bit 3 * node + axis says whether that edge has a vertex.
    std::array<std::uint16_t, kWords> before{};  ///< The bits set in the earlier words.
    std::vector<Eigen::Vector3f> positions;
    std::vector<std::uint8_t> flags;
    std::vector<BaseTriFace> faces;
    std::size_t firstVertex = 0;

    int vertexOn(int edge) const
    {
        const std::bitset<64> earlier(crossed[edge / 64] & ((std::uint64_t{1} << (edge % 64)) - 1));
        return static_cast<int>(firstVertex + before[edge / 64] + earlier.count());
    }
};

/// kUnmeasuredFlag where the field made the distance up, and with kFaintFlag too where it has measured data under it,
/// but too little to count as the surface by itself.
std::uint8_t crossing_flags(const Corners& corners, int from, int to, float along)
{
    if (std::min(corners.support[from], corners.support[to]) <= DistanceField::kInvented ||
        std::abs(corners.distance[from] - corners.distance[to]) > kMaxSlope)
        return kUnmeasuredFlag;
    const float support =
        (1 - along) * static_cast<float>(corners.support[from]) + along * static_cast<float>(corners.support[to]);
    return support >= static_cast<float>(DistanceField::kFirm) ? 0 : kUnmeasuredFlag | kFaintFlag;
}

void place_vertices(const DistanceField& field, int block, Piece& piece)
{
    constexpr std::array<int, 3> kSteps{Corners::index(1, 0, 0), Corners::index(0, 1, 0), Corners::index(0, 0, 1)};
    const Corners corners = field.cornersOf(block);
    for (int edge = 0; edge < 3 * DistanceField::kBlockNodes; ++edge) {
        if (edge % 64 == 0)
            piece.before[edge / 64] = static_cast<std::uint16_t>(piece.positions.size());
        const Eigen::Vector3i node(edge / 3 % kSide, edge / 3 / kSide % kSide, edge / 3 / kSide / kSide);
        const int from = Corners::index(node.x(), node.y(), node.z());
        const int to = from + kSteps[edge % 3];
        if ((corners.distance[from] < 0) == (corners.distance[to] < 0) ||
            std::min(corners.support[from], corners.support[to]) == DistanceField::kUnknown)
            continue;
        const float along = std::clamp(corners.distance[from] / (corners.distance[from] - corners.distance[to]),
                                       kNodeClearance, 1 - kNodeClearance);
        Eigen::Vector3f place = (kSide * field.block(block).place + node).cast<float>();
        place[edge % 3] += along;
        piece.crossed[edge / 64] |= std::uint64_t{1} << (edge % 64);
        piece.positions.push_back(field.toMillimetres(place));
        piece.flags.push_back(crossing_flags(corners, from, to, along));
    }
}

/// The bits of the cell's corners that are inside; 0 when one is unknown.
int inside_corners(const Corners& corners, const Eigen::Vector3i& cell)
{
    int inside = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const Eigen::Vector3i node = cell + DistanceField::cornerOffset(corner);
        const int index = Corners::index(node.x(), node.y(), node.z());
        if (corners.support[index] == DistanceField::kUnknown)
            return 0;
        inside |= static_cast<int>(corners.distance[index] < 0) << corner;
    }
    return inside;
}

void connect_vertices(const DistanceField& field, int block, std::vector<Piece>& pieces)
{
    const auto& table = triangles_by_inside_corners();
    const Corners corners = field.cornersOf(block);
    for (int index = 0; index < DistanceField::kBlockNodes; ++index) {
        const Eigen::Vector3i cell = DistanceField::nodeInBlock(index);
        const auto vertexOn = [&](CellEdge edge) {
            const Eigen::Vector3i node = cell + DistanceField::cornerOffset(edge / 3);
            const int owner = corners.blocks[DistanceField::blockOf(node).dot(Eigen::Vector3i(1, 2, 4))];
            return pieces[owner].vertexOn(3 * DistanceField::indexInBlock(node) + edge % 3);
        };
        for (const auto& [a, b, c] : table[inside_corners(corners, cell)])
            pieces[block].faces.emplace_back(vertexOn(a), vertexOn(b), vertexOn(c));
    }
}

/// Moves one list of every piece into a list of the mesh.
template <typename Item>
std::vector<Item> gathered(std::vector<Piece>& pieces, std::vector<Item> Piece::*list)
{
    std::size_t total = 0;
    for (const Piece& piece : pieces)
        total += (piece.*list).size();
    std::vector<Item> all;
    all.reserve(total);
    for (Piece& piece : pieces) {
        const std::vector<Item> items = std::move(piece.*list);
        all.insert(all.end(), items.begin(), items.end());
    }
    return all;
}

} // namespace

BaseTriMesh extract_surface(const DistanceField& field)
{
    std::vector<Piece> pieces(field.blockCount());
    for_each_task(field.blockCount(), [&](int block) { place_vertices(field, block, pieces[block]); });
    std::size_t vertices = 0;
    for (Piece& piece : pieces)
        piece.firstVertex = std::exchange(vertices, vertices + piece.positions.size());
    require(vertices < INT_MAX / 8, kNotEnoughMemory); // half-edges are counted in an int

    BaseTriMesh mesh;
    mesh.vCoords = gathered(pieces, &Piece::positions);
    mesh.vFlags = gathered(pieces, &Piece::flags);
    mesh.vFlagEnabled = true;
    for_each_task(field.blockCount(), [&](int block) { connect_vertices(field, block, pieces); });
    mesh.faces = gathered(pieces, &Piece::faces);
    return mesh;
}

} // namespace VelmAlgorithm
