#include "platform/mesh/PlanarFill.h"

#include "platform/mesh/Topology.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace VelmAlgorithm {
namespace {

using Triangle = std::array<int, 3>;

/// Points are snapped to a grid on which every orientation test is exact in 64 bits.
constexpr double kGridCells = 1 << 29;

struct GridPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;

    bool operator==(const GridPoint& other) const { return x == other.x && y == other.y; }
};

using GridPoints = std::vector<GridPoint>;

/// Twice the signed area of the triangle: positive when c lies to the left of a -> b.
std::int64_t orientation(const GridPoint& a, const GridPoint& b, const GridPoint& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

/// The dot product of the legs from the apex to b and to c.
std::int64_t legProduct(const GridPoint& apex, const GridPoint& b, const GridPoint& c)
{
    return (b.x - apex.x) * (c.x - apex.x) + (b.y - apex.y) * (c.y - apex.y);
}

std::int64_t squaredDistance(const GridPoint& a, const GridPoint& b)
{
    return legProduct(a, b, b);
}

/// Whether the edge c-d crosses the segment a-b, or has its start on it, anywhere but at a and b themselves.
bool obstructs(const GridPoint& c, const GridPoint& d, const GridPoint& a, const GridPoint& b)
{
    const auto opposite = [](std::int64_t p, std::int64_t q) { return (p < 0 && q > 0) || (p > 0 && q < 0); };
    const std::int64_t side = orientation(a, b, c);
    if (side == 0)
        return legProduct(c, a, b) < 0;
    return opposite(side, orientation(a, b, d)) && opposite(orientation(c, d, a), orientation(c, d, b));
}

GridPoints snapToGrid(const std::vector<Eigen::Vector2d>& points)
{
    Eigen::Vector2d low = points.front();
    Eigen::Vector2d high = low;
    for (const Eigen::Vector2d& point : points) {
        low = low.cwiseMin(point);
        high = high.cwiseMax(point);
    }
    const double extent = (high - low).maxCoeff();
    const double scale = extent > 0.0 ? kGridCells / extent : 0.0;

    GridPoints snapped;
    snapped.reserve(points.size());
    for (const Eigen::Vector2d& point : points)
        snapped.push_back({std::llround((point.x() - low.x()) * scale), std::llround((point.y() - low.y()) * scale)});
    return snapped;
}

// Nesting

struct MeasuredLoop {
    const PlanarLoop* indices = nullptr;
    double area = 0.0; ///< Twice the signed area.
    GridPoint low;
    GridPoint high;
};

struct Region {
    MeasuredLoop outline;
    std::vector<const PlanarLoop*> holes;
};

MeasuredLoop measure(const GridPoints& points, const PlanarLoop& loop)
{
    const GridPoint& first = points[loop.front()];
    MeasuredLoop measured{&loop, 0.0, first, first};
    GridPoint previous = first;
    for (const int index : loop) {
        const GridPoint& point = points[index];
        measured.area += static_cast<double>(orientation(first, previous, point));
        measured.low = {std::min(measured.low.x, point.x), std::min(measured.low.y, point.y)};
        measured.high = {std::max(measured.high.x, point.x), std::max(measured.high.y, point.y)};
        previous = point;
    }
    return measured;
}

bool encloses(const GridPoints& points, const PlanarLoop& loop, const GridPoint& point)
{
    bool inside = false;
    GridPoint a = points[loop.back()];
    for (const int index : loop) {
        const GridPoint& b = points[index];
        if ((a.y > point.y) != (b.y > point.y) && (orientation(a, b, point) > 0) == (b.y > a.y))
            inside = !inside;
        a = b;
    }
    return inside;
}

/// Three points vote, because one of them may touch the outer loop.
bool encloses(const GridPoints& points, const MeasuredLoop& outer, const MeasuredLoop& inner)
{
    if (inner.low.x < outer.low.x || inner.low.y < outer.low.y || inner.high.x > outer.high.x ||
        inner.high.y > outer.high.y)
        return false;
    const PlanarLoop& probes = *inner.indices;
    int votes = 0;
    for (std::size_t third = 0; third < 3; ++third)
        votes += encloses(points, *outer.indices, points[probes[third * probes.size() / 3]]) ? 1 : 0;
    return votes >= 2;
}

std::vector<Region> nest(const GridPoints& points, const std::vector<PlanarLoop>& loops)
{
    std::vector<MeasuredLoop> bySize;
    for (const PlanarLoop& loop : loops) {
        if (loop.size() >= 3)
            bySize.push_back(measure(points, loop));
    }
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const MeasuredLoop& a, const MeasuredLoop& b) { return std::abs(a.area) > std::abs(b.area); });

    std::vector<Region> regions;
    std::vector<int> regionOutlinedBy(bySize.size(), -1);
    for (int i = 0; i < static_cast<int>(bySize.size()); ++i) {
        int parent = i - 1;
        while (parent >= 0 && !encloses(points, bySize[parent], bySize[i]))
            --parent;
        if (parent >= 0 && regionOutlinedBy[parent] >= 0 && bySize[parent].area * bySize[i].area < 0.0) {
            regions[regionOutlinedBy[parent]].holes.push_back(bySize[i].indices);
        } else {
            regionOutlinedBy[i] = static_cast<int>(regions.size());
            regions.push_back({bySize[i], {}});
        }
    }
    return regions;
}

// Ear clipping

/// Cuts one counter-clockwise outline with clockwise holes into triangles.
class EarClipper {
public:
    EarClipper(const GridPoints& points, const Region& region) : points_(points)
    {
        addRing(*region.outline.indices);
        std::vector<const PlanarLoop*> holes = region.holes;
        const auto reach = [&](const PlanarLoop* hole) { return points[(*hole)[rightmostOf(*hole)]].x; };
        // From right to left, so that no hole still to come lies in the way of a bridge.
        std::stable_sort(holes.begin(), holes.end(), [&](auto* a, auto* b) { return reach(a) > reach(b); });
        for (const PlanarLoop* hole : holes)
            bridge(*hole);
    }

    std::vector<Triangle> clip()
    {
        collectObstacles();
        offerAll();
        for (std::size_t left = corners_.size(); left >= 3; --left)
            cutOff(nextEar());
        return std::move(triangles_);
    }

private:
    /// One visit of the ring to a point; both ends of a bridge are visited twice.
    struct Corner {
        int point = 0;
        int previous = 0;
        int next = 0;
        int revision = 0; ///< Counts changes of the neighbours, which outdate queued candidates.
        bool clipped = false;
    };
    using Candidate = std::tuple<std::int64_t, int, int>; // squared length of the diagonal, corner, revision

    const GridPoint& at(int corner) const { return points_[corners_[corner].point]; }
    int cornerCount() const { return static_cast<int>(corners_.size()); }

    bool isConvex(int corner) const
    {
        return orientation(at(corners_[corner].previous), at(corner), at(corners_[corner].next)) > 0;
    }

    int rightmostOf(const PlanarLoop& loop) const
    {
        const auto further = [&](int a, int b) { return points_[a].x < points_[b].x; };
        return static_cast<int>(std::max_element(loop.begin(), loop.end(), further) - loop.begin());
    }

    void link(int from, int to)
    {
        corners_[from].next = to;
        corners_[to].previous = from;
        edges_.insert(undirected_edge_key(corners_[from].point, corners_[to].point));
    }

    int addCorner(int point)
    {
        corners_.push_back({point});
        return cornerCount() - 1;
    }

    void addRing(const PlanarLoop& loop)
    {
        const int first = cornerCount();
        for (const int point : loop)
            addCorner(point);
        for (int corner = first; corner < cornerCount(); ++corner)
            link(corner, corner + 1 < cornerCount() ? corner + 1 : first);
    }

    /// Whether the direction to the target leaves the corner into the area.
    bool opensTowards(int corner, const GridPoint& target) const
    {
        const bool leftOfNext = orientation(at(corner), at(corners_[corner].next), target) > 0;
        const bool leftOfPrevious = orientation(at(corners_[corner].previous), at(corner), target) > 0;
        return isConvex(corner) ? leftOfNext && leftOfPrevious : leftOfNext || leftOfPrevious;
    }

    bool sees(int from, int to) const
    {
        if (!opensTowards(from, at(to)) || !opensTowards(to, at(from)))
            return false;
        for (int corner = 0; corner < cornerCount(); ++corner) {
            if (obstructs(at(corner), at(corners_[corner].next), at(from), at(to)))
                return false;
        }
        return true;
    }

    /// The nearest of the first `ringSize` corners that the hole's corner sees to its right; else simply the nearest.
    int bridgeEnd(int holeCorner, int ringSize) const
    {
        std::vector<std::tuple<bool, std::int64_t, int>> byDistance;
        for (int corner = 0; corner < ringSize; ++corner)
            byDistance.emplace_back(at(corner).x <= at(holeCorner).x, squaredDistance(at(corner), at(holeCorner)),
                                    corner);
        std::priority_queue queue(std::greater<>(), std::move(byDistance));
        const int nearest = std::get<2>(queue.top());
        for (; !queue.empty(); queue.pop()) {
            if (sees(holeCorner, std::get<2>(queue.top())))
                return std::get<2>(queue.top());
        }
        return nearest;
    }

    /// Makes the hole part of the ring by an edge that is walked once in each direction.
    void bridge(const PlanarLoop& hole)
    {
        const int ringSize = cornerCount();
        addRing(hole);
        const int inner = ringSize + rightmostOf(hole);
        const int outer = bridgeEnd(inner, ringSize);
        const int innerAgain = addCorner(corners_[inner].point);
        const int outerAgain = addCorner(corners_[outer].point);
        link(corners_[inner].previous, innerAgain);
        link(outerAgain, corners_[outer].next);
        link(innerAgain, outerAgain);
        link(outer, inner);
    }

    /// Only a corner that is not convex can reach into an ear, and clipping never makes a convex one concave.
    void collectObstacles()
    {
        for (int corner = 0; corner < cornerCount(); ++corner) {
            if (!isConvex(corner))
                obstacles_.push_back(corner);
        }
        std::stable_sort(obstacles_.begin(), obstacles_.end(), [&](int a, int b) { return at(a).x < at(b).x; });
    }

    bool repeatsAnEdge(int corner) const
    {
        const int from = corners_[corners_[corner].previous].point;
        const int to = corners_[corners_[corner].next].point;
        return from == to || edges_.count(undirected_edge_key(from, to)) != 0;
    }

    bool isEar(int corner) const
    {
        const GridPoint& a = at(corners_[corner].previous);
        const GridPoint& b = at(corner);
        const GridPoint& c = at(corners_[corner].next);
        if (repeatsAnEdge(corner))
            return false;
        if (a == b || b == c)
            return true;
        if (!isConvex(corner))
            return false;

        const auto [left, right] = std::minmax({a.x, b.x, c.x});
        auto obstacle = std::lower_bound(obstacles_.begin(), obstacles_.end(), left,
                                         [&](int other, std::int64_t x) { return at(other).x < x; });
        for (; obstacle != obstacles_.end() && at(*obstacle).x <= right; ++obstacle) {
            const GridPoint& p = at(*obstacle);
            if (corners_[*obstacle].clipped || p == a || p == b || p == c)
                continue;
            if (orientation(a, b, p) >= 0 && orientation(b, c, p) >= 0 && orientation(c, a, p) >= 0)
                return false;
        }
        return true;
    }

    std::int64_t diagonalOf(int corner) const
    {
        return squaredDistance(at(corners_[corner].previous), at(corners_[corner].next));
    }

    void offer(int corner) { candidates_.emplace(diagonalOf(corner), corner, ++corners_[corner].revision); }

    void offerAll()
    {
        for (int corner = 0; corner < cornerCount(); ++corner) {
            if (!corners_[corner].clipped)
                offer(corner);
        }
    }

    int nextEar()
    {
        while (!candidates_.empty()) {
            const auto [length, corner, revision] = candidates_.top();
            candidates_.pop();
            if (!corners_[corner].clipped && corners_[corner].revision == revision && isEar(corner))
                return corner;
        }
        return leastHarmfulCorner();
    }

    /// A ring that crosses itself runs out of ears. It is closed all the same, by short edges that are new.
    int leastHarmfulCorner() const
    {
        std::tuple<bool, bool, std::int64_t, int> best{true, true, std::numeric_limits<std::int64_t>::max(), 0};
        for (int corner = 0; corner < cornerCount(); ++corner) {
            if (!corners_[corner].clipped)
                best = std::min(best, {repeatsAnEdge(corner), !isConvex(corner), diagonalOf(corner), corner});
        }
        return std::get<3>(best);
    }

    void cutOff(int corner)
    {
        const int previous = corners_[corner].previous;
        const int next = corners_[corner].next;
        const Triangle triangle{corners_[previous].point, corners_[corner].point, corners_[next].point};
        if (triangle[0] != triangle[1] && triangle[1] != triangle[2] && triangle[2] != triangle[0])
            triangles_.push_back(triangle);
        corners_[corner].clipped = true;
        link(previous, next);
        offer(previous);
        offer(next);
    }

    const GridPoints& points_;
    std::vector<Corner> corners_;
    std::vector<int> obstacles_; ///< Sorted by x.
    std::unordered_set<std::uint64_t> edges_;
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> candidates_;
    std::vector<Triangle> triangles_;
};

// Edge flips

/// Whether c-d is a better diagonal than a-b for the triangles (a, b, c) and (b, a, d): the angles at c and d add up
/// to more than a straight one. The margin keeps points on one circle from being flipped back and forth.
bool shouldFlip(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d)
{
    constexpr double kMargin = 1e-9;
    const auto sineC = static_cast<double>(orientation(a, b, c));
    const auto sineD = static_cast<double>(orientation(b, a, d));
    if (sineC < 0.0 || sineD < 0.0 || orientation(c, a, d) <= 0 || orientation(d, b, c) <= 0)
        return false;
    const double first = sineC * static_cast<double>(legProduct(d, a, b));
    const double second = sineD * static_cast<double>(legProduct(c, a, b));
    return first + second < -kMargin * (std::abs(first) + std::abs(second));
}

void flipToDelaunay(const GridPoints& points, std::vector<Triangle>& triangles)
{
    struct Side {
        int triangle;
        int apex;
    };
    std::unordered_map<std::uint64_t, Side> leftOf;
    std::vector<std::pair<int, int>> unchecked;
    const auto place = [&](int index, Triangle triangle) {
        triangles[index] = triangle;
        for (int i = 0; i < 3; ++i) {
            leftOf[edge_key(triangle[i], triangle[(i + 1) % 3])] = {index, triangle[(i + 2) % 3]};
            unchecked.emplace_back(triangle[i], triangle[(i + 1) % 3]);
        }
    };
    for (int i = 0; i < static_cast<int>(triangles.size()); ++i)
        place(i, triangles[i]);
    if (leftOf.size() != 3 * triangles.size())
        return; // An edge is used twice, so its sides are ambiguous.

    while (!unchecked.empty()) {
        const auto [a, b] = unchecked.back();
        unchecked.pop_back();
        const auto forward = leftOf.find(edge_key(a, b));
        const auto backward = leftOf.find(edge_key(b, a));
        if (forward == leftOf.end() || backward == leftOf.end())
            continue;
        const auto [left, c] = forward->second;
        const auto [right, d] = backward->second;
        if (!shouldFlip(points[a], points[b], points[c], points[d]) || leftOf.count(edge_key(c, d)) != 0 ||
            leftOf.count(edge_key(d, c)) != 0)
            continue;
        leftOf.erase(forward);
        leftOf.erase(backward);
        place(left, {c, a, d});
        place(right, {d, b, c});
    }
}

} // namespace

std::vector<Triangle> fill_planar_loops(const std::vector<Eigen::Vector2d>& points,
                                        const std::vector<PlanarLoop>& loops)
{
    std::vector<Triangle> filling;
    if (points.empty())
        return filling;

    const GridPoints upright = snapToGrid(points);
    GridPoints mirrored = upright; // In these a clockwise outline runs counter-clockwise.
    for (GridPoint& point : mirrored)
        point.y = -point.y;

    for (const Region& region : nest(upright, loops)) {
        const GridPoints& view = region.outline.area < 0.0 ? mirrored : upright;
        std::vector<Triangle> triangles = EarClipper(view, region).clip();
        flipToDelaunay(view, triangles);
        filling.insert(filling.end(), triangles.begin(), triangles.end());
    }
    return filling;
}

} // namespace VelmAlgorithm
