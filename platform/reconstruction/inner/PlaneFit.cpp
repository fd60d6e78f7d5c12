#include "platform/reconstruction/inner/PlaneFit.h"

#include "platform/data/Parallel.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <queue>

namespace VelmAlgorithm {

namespace {

using Points = std::vector<Eigen::Vector3f>;

constexpr int kFitNeighbours = 16;
constexpr int kLinks = 10;
/// A point lies clearly to one side of another's tangent plane when its height over it is beyond this share of their
/// distance, about twelve degrees.
constexpr float kClearHeight = 0.2F;
/// In typical distances between the points: tangent planes further apart than this show nothing of the shape between
/// them, as where a sparse sample links a point to another surface.
constexpr float kShapeReach = 3;

/// A point's nearest others; itself where there are too few.
using Links = std::array<std::uint32_t, kLinks>;

/// The best step to each point that is waiting, as how parallel and from where; a step that does no better is taken
/// after it, once the point is done, and need not wait at all.
using BestSteps = std::vector<std::pair<float, std::uint32_t>>;

BestSteps no_steps(std::size_t count)
{
    return BestSteps(count, {-1.0F, 0});
}

/// Turns the normals of all that can be reached from `seed` to its side, and returns those points. The side is handed
/// on only between neighbours whose normals are at least `aligned`, in absolute cosine.
template <typename IsEdge>
std::vector<std::uint32_t> hand_on_side(std::uint32_t seed, const std::vector<Links>& links, Points& normals,
                                        std::vector<bool>& done, BestSteps& best, float aligned, const IsEdge& isEdge)
{
    std::vector<std::uint32_t> part;
    // How parallel and to, in one number that orders as the pair does, and from: what is parallel is never negative,
    // and the bits of such floats order as they do.
    const auto stepTo = [](float alignment, std::uint32_t to) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &alignment, sizeof bits);
        return std::uint64_t{bits} << 32U | to;
    };
    std::priority_queue<std::pair<std::uint64_t, std::uint32_t>> steps;
    steps.emplace(stepTo(1.0F, seed), seed);
    while (!steps.empty()) {
        const auto point = static_cast<std::uint32_t>(steps.top().first);
        const std::uint32_t from = steps.top().second;
        steps.pop();
        if (done[point])
            continue;
        done[point] = true;
        part.push_back(point);
        if (normals[point].dot(normals[from]) < 0)
            normals[point] = -normals[point];
        for (const std::uint32_t next : links[point]) {
            const float alignment = std::abs(normals[point].dot(normals[next]));
            const std::pair<float, std::uint32_t> step(alignment, point);
            if (!done[next] && alignment >= aligned && best[next] < step && !isEdge(point, next)) {
                best[next] = step;
                steps.emplace(stepTo(alignment, next), point);
            }
        }
    }
    return part;
}

std::vector<std::uint32_t> hand_on_side(std::uint32_t seed, const std::vector<Links>& links, Points& normals,
                                        std::vector<bool>& done, BestSteps& best)
{
    return hand_on_side(seed, links, normals, done, best, 0, [](std::uint32_t, std::uint32_t) { return false; });
}

/// Positive when the part agrees with the neighbours that earlier parts have, or else faces away from its centre.
/// Links run one way, so a part may have neighbours that could not reach it.
double outwardness(const std::vector<std::uint32_t>& part, const Points& points, const std::vector<Links>& links,
                   const Points& normals, const std::vector<bool>& earlier)
{
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    double agreement = 0;
    for (const std::uint32_t point : part) {
        centre += points[point].cast<double>() / static_cast<double>(part.size());
        for (const std::uint32_t next : links[point])
            agreement += earlier[next] ? normals[point].dot(normals[next]) : 0;
    }
    double flux = 0;
    for (const std::uint32_t point : part)
        flux += normals[point].cast<double>().dot(points[point].cast<double>() - centre);
    return agreement != 0 ? agreement : flux;
}

} // namespace

Eigen::Vector3f fitted_normal(const Points& points, const PointIndex::Neighbours& chosen)
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    Eigen::Matrix3d squares = Eigen::Matrix3d::Zero();
    for (int k = 0; k < chosen.count; ++k) {
        const Eigen::Vector3d offset = (points[chosen.indices[k]] - points[chosen.indices[0]]).cast<double>();
        sum += offset;
        squares += offset * offset.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
    solver.computeDirect(squares - sum * sum.transpose() / std::max(chosen.count, 1));
    return solver.eigenvectors().col(0).cast<float>();
}

namespace {

/// Whether one point lies clearly above the other's tangent plane while the other lies clearly below the first's, as
/// on no ridge or groove whose normals face one side of it: one of the normals was turned round.
bool shows_one_turned(const Points& points, const Points& normals, std::uint32_t a, std::uint32_t b)
{
    const Eigen::Vector3f across = points[b] - points[a];
    const float clear = kClearHeight * across.norm();
    const float bOverA = across.dot(normals[a]);
    const float aOverB = -across.dot(normals[b]);
    return (bOverA > clear && aOverB < -clear) || (bOverA < -clear && aOverB > clear);
}

/// Fits the normals that are zero, and links each point to its nearest others. Where `gaps` is given, it gets the
/// distance of each point from its nearest other, 0 where it has none.
std::vector<Links> linked(const PointIndex& index, Points& normals, std::vector<float>* gaps = nullptr)
{
    const bool isFitting =
        std::any_of(normals.begin(), normals.end(), [](const auto& normal) { return normal.isZero(); });
    std::vector<Links> links(index.points().size());
    if (gaps)
        gaps->assign(links.size(), 0.0F);
    for_each_index(links.size(), [&](int i) {
        const PointIndex::Neighbours found = index.nearest(index.points()[i], isFitting ? kFitNeighbours : kLinks + 1);
        if (normals[i].isZero())
            normals[i] = fitted_normal(index.points(), found);
        for (int k = 0; k < kLinks; ++k)
            links[i][k] = k + 1 < found.count ? found.indices[k + 1] : i;
        if (gaps && found.count > 1)
            (*gaps)[i] = std::sqrt(found.squaredDistances[1]);
    });
    return links;
}

/// The median of the distances, 0 for none.
float median_of(std::vector<float> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

Points outward_normals(Points points)
{
    const PointIndex index(std::move(points));
    const std::size_t count = index.points().size();
    Points normals(count, Eigen::Vector3f::Zero());
    const std::vector<Links> links = linked(index, normals);

    std::vector<bool> done(count, false);
    std::vector<bool> earlier(count, false);
    BestSteps best = no_steps(count);
    for (std::uint32_t seed = 0; seed < count; ++seed) {
        if (done[seed])
            continue;
        const std::vector<std::uint32_t> part = hand_on_side(seed, links, normals, done, best);
        const float side = outwardness(part, index.points(), links, normals, earlier) < 0 ? -1 : 1;
        for (const std::uint32_t point : part) {
            normals[point] *= side;
            earlier[point] = true;
        }
    }
    return normals;
}

SidedNormals sided_normals(const PointIndex& index, Points normals, float aligned, float opposite, bool byShape)
{
    const std::size_t count = index.points().size();
    normals.resize(count, Eigen::Vector3f::Zero());
    const Points given = opposite > 0 ? normals : Points();
    std::vector<float> gaps;
    const std::vector<Links> links = linked(index, normals, byShape ? &gaps : nullptr);
    const float shapeReach = kShapeReach * median_of(std::move(gaps));
    // Normals that came in pointing apart, but not nearly opposite, are the faces of an edge, as of the rim of a thin
    // part, not one of them turned round.
    const auto showsOneTurned = [&](std::uint32_t from, std::uint32_t to) {
        const Points& points = index.points();
        return (points[to] - points[from]).norm() <= shapeReach && shows_one_turned(points, given, from, to);
    };
    const auto isEdge = [&](std::uint32_t from, std::uint32_t to) {
        const float agreement = given.empty() ? 0 : given[from].dot(given[to]);
        return agreement < 0 && agreement > -opposite && !(byShape && showsOneTurned(from, to));
    };
    SidedNormals sided{std::move(normals), std::vector<std::uint32_t>(count, 0), 0};
    std::vector<bool> done(count, false);
    BestSteps best = no_steps(count);
    for (std::uint32_t seed = 0; seed < count; ++seed) {
        if (done[seed])
            continue;
        for (const std::uint32_t point : hand_on_side(seed, links, sided.normals, done, best, aligned, isEdge))
            sided.parts[point] = sided.partCount;
        ++sided.partCount;
    }
    return sided;
}

} // namespace VelmAlgorithm
