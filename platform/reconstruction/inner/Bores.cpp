#include "platform/reconstruction/inner/Bores.h"

#include "platform/mesh/Holes.h"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

namespace VelmAlgorithm {

namespace {

/// Rims with fewer vertices are specks; fewer surfels on a wall are no evidence of a bore.
constexpr std::size_t kShortestRim = 12;
constexpr std::size_t kFewestOnWall = 30;
/// In voxels: the surfels beside a rim, how far off the wall one may lie, and how well the fit must meet them.
constexpr float kBeside = 6;
constexpr float kOnWall = 0.2F;
constexpr float kNearWall = 0.5F;
constexpr double kMisfit = 0.1;
/// In voxels, the narrowest and widest bores; wider ones are, at this resolution, as good as flat.
constexpr float kNarrowest = 2;
constexpr float kWidest = 100;
/// A surfel on the wall has its normal within about 25 degrees of the way to the axis.
constexpr float kTowardsAxis = 0.9F;
/// The sine of the least angle between two normals for the axis square to both to be trusted: about 12 degrees.
constexpr float kLeastCrossing = 0.2F;
/// In radii, how far beyond its last surfels a bore's wall runs on to a floor that faces back into it, and to a face
/// around it; and how far off the axis such a face may lie.
constexpr float kFloorReach = 4;
constexpr float kFaceReach = 1;
constexpr float kFaceWidth = 2;
/// In voxels, how far inside the wall a surface must lie to cross the hollow rather than belong to the wall.
constexpr float kInsideWall = 1;
/// In voxels, the widest gap along the axis between surfels near a bore's wall that needs no look inside it.
constexpr float kLongestGap = 3;
/// In voxels, how far beyond its last surfels a bore's wall runs on.
constexpr float kMargin = 2;
/// Trial bores for each rim, and at most how many of the surfels beside it each is scored on.
constexpr int kTrials = 256;
constexpr std::size_t kScored = 256;
/// In voxels, how far off the wall the surfels lie whose normals tell whether it runs all round; those that face round
/// the axis may number at most this share of those that face it.
constexpr float kAboutWall = 1;
constexpr float kMostRoundShare = 0.1F;
/// In voxels, how far inside the wall a surfel lies in a bore's hollow whatever its normal, and how many such strays a
/// bore may have.
constexpr float kClearOfWall = 3;
constexpr std::size_t kStrays = 4;
/// Of the surfels further inside the wall than kInsideWall but not kClearOfWall that do not face the axis, at most this
/// share of those on the wall.
constexpr float kMostAcrossShare = 0.07F;
/// Of the wall's normals: how far they may lean along the axis, as a share of their spread, and how far round it
/// they must turn, so that the wall is curved and not a strip of a plane.
constexpr double kLean = 0.01;
constexpr double kTurn = 0.1;
/// How much wider than they need be the boxes are in which surfels are looked for, in voxels and as a share of the
/// largest coordinate: rounding may put a surfel on a wall that it lies just off.
constexpr float kSlack = 1;
constexpr float kRoundingShare = 1e-5F;
/// Two bores are one passage where their axes lie within about 14 degrees, the middle of each one's reach lies within
/// this share of the other's radius of the other's axis, and the narrower is at least this share of the wider.
constexpr float kAlike = 0.97F;
constexpr float kSameAxis = 0.5F;
constexpr float kSameRadius = 0.75F;

using Chosen = std::vector<std::uint32_t>;

/// What bores are looked for in.
struct Evidence {
    const Surfels& surfels;
    const PointIndex& index; ///< Of the surfels' positions.
    float voxel;             ///< In millimetres.
    BoundingBox bounds;      ///< Of the surfels.
    float slack;             ///< In millimetres, see kSlack.

    Evidence(const Surfels& surfels, const PointIndex& index, float voxel)
        : surfels(surfels), index(index), voxel(voxel)
    {
        for (const Eigen::Vector3f& point : index.points())
            bounds.extend(point);
        const float largest =
            bounds.empty() ? 0 : std::max(bounds.min.cwiseAbs().maxCoeff(), bounds.max.cwiseAbs().maxCoeff());
        slack = kSlack * voxel + kRoundingShare * largest;
    }

    /// The surfels that may lie within `reach` of the axis between `from` and `to` along it, in the order of their
    /// indices.
    Chosen nearAxis(const Bore& bore, float from, float to, float reach) const
    {
        const Eigen::Array3f square = (1 - bore.axis.array().square()).max(0.0F);
        const Eigen::Vector3f across = (reach * square.sqrt() + slack).matrix();
        BoundingBox box;
        for (const float along : {from, to}) {
            const Eigen::Vector3f end = bore.centre + along * bore.axis;
            box.extend(Eigen::Vector3f(end - across));
            box.extend(Eigen::Vector3f(end + across));
        }
        return index.within(box);
    }

    /// The same, along the whole length of the axis that passes through the surfels' box.
    Chosen nearWholeAxis(const Bore& bore, float reach) const
    {
        const Eigen::Array3f low = (bounds.min - bore.centre).array() * bore.axis.array();
        const Eigen::Array3f high = (bounds.max - bore.centre).array() * bore.axis.array();
        return nearAxis(bore, low.min(high).sum(), low.max(high).sum(), reach);
    }
};

/// Numbers that pick surfels at random, the same from run to run for each rim: a linear congruential generator, whose
/// seed Knuth's multiplicative hash spreads over its states, and whose low bits, which repeat soon, are dropped.
class Picker {
public:
    explicit Picker(std::uint32_t rim) : random_(rim * kHashFactor + 1) {}

    std::size_t below(std::size_t count) { return (random_() >> kDroppedBits) % count; }

private:
    static constexpr std::uint32_t kHashFactor = 2654435761U;
    static constexpr int kDroppedBits = 8;

    std::linear_congruential_engine<std::uint32_t, 1664525U, 1013904223U, 0U> random_;
};

/// Surfels within reach of the rim's vertices, each once.
Chosen surfels_beside(const BaseTriMesh& mesh, const HoleLoop& rim, const PointIndex& index, float voxel)
{
    Chosen chosen;
    for (const int vertex : rim) {
        const PointIndex::Neighbours near =
            index.nearest(mesh.vCoords[vertex], PointIndex::kMaxNeighbours, kBeside * voxel);
        chosen.insert(chosen.end(), near.indices.begin(), near.indices.begin() + near.count);
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

bool is_on_wall(const Bore& bore, const Surfel& surfel, float tolerance)
{
    const Eigen::Vector3f radial = bore.fromAxis(surfel.position);
    const float off = radial.norm();
    return std::abs(off - bore.radius) < tolerance && surfel.normal.dot(radial) < -kTowardsAxis * off;
}

Chosen on_wall(const Bore& bore, const Surfels& surfels, const Chosen& chosen, float tolerance)
{
    Chosen kept;
    std::copy_if(chosen.begin(), chosen.end(), std::back_inserter(kept),
                 [&](std::uint32_t i) { return is_on_wall(bore, surfels[i], tolerance); });
    return kept;
}

/// The surfels on the wall all round a trial bore, as far along it as those of `wall` reach and a radius beyond. The
/// surfels beside a short rim may show only a narrow strip of a wide bore's wall, too little to fit a cylinder to.
Chosen all_round(const Bore& bore, const Evidence& seen, const Chosen& wall, float tolerance)
{
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    for (const std::uint32_t i : wall) {
        const float along = bore.along(seen.surfels[i].position);
        low = std::min(low, along);
        high = std::max(high, along);
    }
    Chosen kept;
    for (const std::uint32_t i : seen.nearAxis(bore, low - bore.radius, high + bore.radius, bore.radius + tolerance)) {
        const float along = bore.along(seen.surfels[i].position);
        if (along > low - bore.radius && along < high + bore.radius && is_on_wall(bore, seen.surfels[i], tolerance))
            kept.push_back(i);
    }
    return kept;
}

/// The bore through two oriented points: its axis is square to both normals, and seen along it the normals' lines
/// meet at the centre. None where the normals are near parallel or point away from each other's side.
std::optional<Bore> trial_bore(const Surfel& first, const Surfel& second, float voxel)
{
    Bore bore;
    bore.axis = first.normal.cross(second.normal);
    if (!(bore.axis.norm() > kLeastCrossing))
        return std::nullopt;
    bore.axis.normalize();
    const Eigen::Vector3f towards1 = bore.squareToAxis(first.normal).normalized();
    const Eigen::Vector3f towards2 = bore.squareToAxis(second.normal).normalized();
    const Eigen::Vector3f gap = bore.squareToAxis(second.position - first.position);
    const float cosine = towards1.dot(towards2);
    // first + s towards1 = second + t towards2, seen along the axis; s is the radius, as a bore's normals face its axis
    bore.radius = (gap.dot(towards1) - cosine * gap.dot(towards2)) / (1 - cosine * cosine);
    if (!(bore.radius > kNarrowest * voxel && bore.radius < kWidest * voxel))
        return std::nullopt;
    bore.centre = first.position + bore.radius * towards1;
    return bore;
}

/// The trial bore with the most surfels on its wall, of a sample of at most kScored.
std::optional<Bore> best_trial(const Surfels& surfels, const Chosen& chosen, float voxel, std::uint32_t rim)
{
    const std::size_t stride = (chosen.size() + kScored - 1) / kScored;
    const auto countOnWall = [&](const Bore& bore) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < chosen.size(); i += stride)
            count += is_on_wall(bore, surfels[chosen[i]], kOnWall * voxel) ? 1 : 0;
        return count;
    };
    Picker picker(rim);
    const auto pick = [&]() -> const Surfel& { return surfels[chosen[picker.below(chosen.size())]]; };
    std::optional<Bore> best;
    std::size_t most = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const Surfel& first = pick();
        const std::optional<Bore> bore = trial_bore(first, pick(), voxel);
        if (!bore)
            continue;
        const std::size_t count = countOnWall(*bore);
        if (count > most) {
            most = count;
            best = bore;
        }
    }
    return best;
}

/// The least-squares cylinder through the wall: its axis the direction square to the normals, its circle fitted to
/// the positions seen along it.
std::optional<Bore> fitted_bore(const Surfels& surfels, const Chosen& wall, float voxel)
{
    Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
    for (const std::uint32_t i : wall)
        spread += surfels[i].normal.cast<double>() * surfels[i].normal.cast<double>().transpose();
    spread /= static_cast<double>(wall.size());
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(spread);
    if (!(solver.eigenvalues()(0) < kLean && solver.eigenvalues()(1) > kTurn))
        return std::nullopt;
    const Eigen::Vector3d axis = solver.eigenvectors().col(0);
    const Eigen::Vector3d across = solver.eigenvectors().col(1);
    const Eigen::Vector3d up = solver.eigenvectors().col(2);
    const Eigen::Vector3d origin = surfels[wall.front()].position.cast<double>();

    // x^2 + y^2 + d x + e y + f = 0 over the wall, seen along the axis
    Eigen::Matrix3d squares = Eigen::Matrix3d::Zero();
    Eigen::Vector3d sums = Eigen::Vector3d::Zero();
    for (const std::uint32_t i : wall) {
        const Eigen::Vector3d offset = surfels[i].position.cast<double>() - origin;
        const Eigen::Vector3d row(offset.dot(across), offset.dot(up), 1);
        squares += row * row.transpose();
        sums -= row * (row(0) * row(0) + row(1) * row(1));
    }
    const Eigen::Vector3d circle = squares.ldlt().solve(sums);
    const Eigen::Vector2d centre(-circle(0) / 2, -circle(1) / 2);
    const double squaredRadius = centre.squaredNorm() - circle(2);
    if (!(squaredRadius > 0))
        return std::nullopt;
    Bore bore;
    bore.centre = (origin + centre(0) * across + centre(1) * up).cast<float>();
    bore.axis = axis.cast<float>();
    bore.radius = static_cast<float>(std::sqrt(squaredRadius));
    if (!(bore.radius > kNarrowest * voxel && bore.radius < kWidest * voxel))
        return std::nullopt;

    double misfit = 0;
    for (const std::uint32_t i : wall)
        misfit += std::pow(bore.off(surfels[i].position) - bore.radius, 2);
    if (!(std::sqrt(misfit / static_cast<double>(wall.size())) < kMisfit * voxel))
        return std::nullopt;
    return bore;
}

/// A plane square to a bore's axis beyond one of its ends: a floor inside the wall's circle that faces back along the
/// axis, such as the shoulder of a counterbore or the bottom of a blind bore, or a face around the circle that the bore
/// opens onto.
struct EndPlane {
    float along = 0;
    bool isFloor = false;
};

/// The nearest end plane within reach beyond an end of the bore (`direction` 1 beyond the high end, -1 beyond the low
/// one).
std::optional<EndPlane> plane_beyond(const Bore& bore, const Evidence& seen, float direction)
{
    const float end = direction > 0 ? bore.high : bore.low;
    const float reach = std::max(kFloorReach, kFaceReach) * bore.radius;
    std::optional<EndPlane> nearest;
    for (const std::uint32_t i : seen.nearAxis(bore, end, end + direction * reach, kFaceWidth * bore.radius)) {
        const Surfel& surfel = seen.surfels[i];
        const float along = bore.along(surfel.position);
        const float beyond = direction * (along - end);
        const float facing = direction * surfel.normal.dot(bore.axis);
        const float off = bore.off(surfel.position);
        const bool isFloor = off < bore.radius && facing < -kTowardsAxis && beyond < kFloorReach * bore.radius;
        const bool isAround = off > bore.radius && off < kFaceWidth * bore.radius && std::abs(facing) > kTowardsAxis &&
                              beyond < kFaceReach * bore.radius;
        if ((isFloor || isAround) && beyond > 0 && (!nearest || beyond < direction * (nearest->along - end)))
            nearest = EndPlane{along, isFloor};
    }
    return nearest;
}

/// Stretches the bore along its axis over the surfels on its wall, from those beside the rim that showed it, and across
/// gaps between them in which nothing inside the circle faces along the axis: two bores of one radius on either side
/// of a web that was seen stay two. Where a wall meets a floor or opens onto a face unseen, it
/// runs on to that plane; elsewhere a margin beyond its last surfels.
void reach_along(Bore& bore, const Evidence& seen, const Chosen& wall)
{
    const float voxel = seen.voxel;
    std::vector<float> onWall;
    std::vector<float> across;
    for (const std::uint32_t i : seen.nearWholeAxis(bore, bore.radius + kNearWall * voxel)) {
        const Surfel& surfel = seen.surfels[i];
        if (is_on_wall(bore, surfel, kNearWall * voxel))
            onWall.push_back(bore.along(surfel.position));
        else if (bore.off(surfel.position) < bore.radius - kInsideWall * voxel &&
                 std::abs(surfel.normal.dot(bore.axis)) > kTowardsAxis)
            across.push_back(bore.along(surfel.position));
    }
    std::sort(onWall.begin(), onWall.end());
    std::sort(across.begin(), across.end());
    // A gap wider than kLongestGap is bridged unless something inside the circle faces along the axis there.
    const auto isOpen = [&](float from, float to) {
        const bool isCrossed =
            std::lower_bound(across.begin(), across.end(), from) != std::upper_bound(across.begin(), across.end(), to);
        return to - from <= kLongestGap * voxel || !isCrossed;
    };
    // From the middle one of the rim's own: the surfels beside a rim may reach across a thin web.
    std::vector<float> own;
    for (const std::uint32_t i : wall)
        own.push_back(bore.along(seen.surfels[i].position));
    std::nth_element(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2), own.end());
    float low = own[own.size() / 2];
    float high = low;
    for (auto next = std::upper_bound(onWall.begin(), onWall.end(), high); next != onWall.end() && isOpen(high, *next);
         ++next)
        high = *next;
    for (auto next = std::lower_bound(onWall.begin(), onWall.end(), low);
         next != onWall.begin() && isOpen(*(next - 1), low); --next)
        low = *(next - 1);
    bore.low = low;
    bore.high = high;
    bore.margin = kMargin * voxel;
    // The hollow stops at a floor, and runs on through a face that it opens onto: beyond that lies open space.
    if (const std::optional<EndPlane> plane = plane_beyond(bore, seen, -1))
        bore.low = plane->along + (plane->isFloor ? bore.margin : 0);
    if (const std::optional<EndPlane> plane = plane_beyond(bore, seen, 1))
        bore.high = plane->along - (plane->isFloor ? bore.margin : 0);
}

/// Whether no surface crosses the bore: a concave curve of some other shape, fitted by a cylinder, has surfels of its
/// own inside the circle. Nearer the wall, those that do not face the axis as the wall does cross it where they are
/// more than a few beside the wall's, as where a face slopes across the end of a groove and was seen only that near: a
/// hollow there would sink a pit into it.
bool is_hollow(const Bore& bore, const Evidence& seen)
{
    const float clear = bore.radius - kClearOfWall * seen.voxel;
    const float nearWall = bore.radius - kInsideWall * seen.voxel;
    const float band = kAboutWall * seen.voxel;
    std::size_t inside = 0;
    std::size_t across = 0;
    std::size_t facing = 0;
    for (const std::uint32_t i : seen.nearAxis(bore, bore.low, bore.high, bore.radius + band)) {
        const Surfel& surfel = seen.surfels[i];
        const float along = bore.along(surfel.position);
        if (!(along > bore.low && along < bore.high))
            continue;
        const Eigen::Vector3f radial = bore.fromAxis(surfel.position);
        const float off = radial.norm();
        const bool facesAxis = surfel.normal.dot(radial) < -kTowardsAxis * off;
        if (off < clear)
            ++inside;
        else if (off < nearWall && !facesAxis)
            ++across;
        else if (std::abs(off - bore.radius) < band && facesAxis)
            ++facing;
    }
    return inside <= kStrays && static_cast<float>(across) <= kMostAcrossShare * static_cast<float>(facing);
}

/// Whether what lies about the wall faces the axis, as a wall does. A concave floor, such as that of a slit, is fitted
/// by a circle wider than the slit; the slit's sides cross that circle, and there their normals face round the axis.
bool is_walled_all_round(const Bore& bore, const Evidence& seen)
{
    const float band = kAboutWall * seen.voxel;
    std::size_t facing = 0;
    std::size_t round = 0;
    for (const std::uint32_t i : seen.nearAxis(bore, bore.low, bore.high, bore.radius + band)) {
        const Surfel& surfel = seen.surfels[i];
        const float along = bore.along(surfel.position);
        const Eigen::Vector3f radial = bore.fromAxis(surfel.position);
        const float off = radial.norm();
        if (!(along > bore.low && along < bore.high && std::abs(off - bore.radius) < band))
            continue;
        if (surfel.normal.dot(radial) < -kTowardsAxis * off)
            ++facing;
        else if (std::abs(surfel.normal.dot(bore.axis.cross(radial))) > kTowardsAxis * off)
            ++round;
    }
    return static_cast<float>(round) <= kMostRoundShare * static_cast<float>(facing);
}

/// The bore that a trial one shows, fitted to the surfels on its wall among `beside` and stretched along the axis; none
/// where the trial has too few of them or what it finds is no bore.
std::optional<Bore> confirmed(const Bore& trial, const Evidence& seen, const Chosen& beside)
{
    const float tolerance = kOnWall * seen.voxel;
    const Chosen wall = on_wall(trial, seen.surfels, beside, tolerance);
    if (wall.size() < kFewestOnWall)
        return std::nullopt;
    std::optional<Bore> bore = fitted_bore(seen.surfels, wall, seen.voxel);
    if (!bore)
        bore = fitted_bore(seen.surfels, all_round(trial, seen, wall, tolerance), seen.voxel);
    if (!bore)
        return std::nullopt;
    reach_along(*bore, seen, wall);
    if (!is_hollow(*bore, seen) || !is_walled_all_round(*bore, seen))
        return std::nullopt;
    return bore;
}

/// A bore found at a rim, and the surfels beside the rim that showed it.
struct Found {
    Bore bore;
    Chosen beside;
};

/// Whether two bores are one passage: their axes run alike, the middle of the reach of each lies within that of the
/// other near its axis, and their radii differ little. The rims at either end of a stretch of wall that went unseen
/// each show the passage, whose wall each bore then runs on across the stretch.
bool is_same_passage(const Bore& first, const Bore& second)
{
    const auto isWithin = [](const Bore& bore, const Bore& other) {
        const Eigen::Vector3f middle = other.centre + (other.low + other.high) / 2 * other.axis;
        return bore.spans(bore.along(middle), 0) && bore.off(middle) < kSameAxis * bore.radius;
    };
    return std::abs(first.axis.dot(second.axis)) > kAlike &&
           std::min(first.radius, second.radius) > kSameRadius * std::max(first.radius, second.radius) &&
           isWithin(first, second) && isWithin(second, first);
}

/// The bores found, each passage once: of those that are one passage, the one with the most of the surfels beside all
/// of their rims on its wall, so that the passage takes the same bore whichever rim showed it, and its hollow across
/// the stretch between them is that of one wall rather than the widest of several fits.
std::vector<Bore> one_a_passage(const std::vector<Found>& found, const Evidence& seen)
{
    std::vector<std::size_t> group(found.size());
    std::iota(group.begin(), group.end(), 0);
    const std::function<std::size_t(std::size_t)> root = [&](std::size_t i) {
        return group[i] == i ? i : group[i] = root(group[i]);
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (std::size_t j = i + 1; j < found.size(); ++j) {
            if (is_same_passage(found[i].bore, found[j].bore))
                group[root(j)] = root(i);
        }
    }
    std::vector<Bore> bores;
    for (std::size_t first = 0; first < found.size(); ++first) {
        if (root(first) != first)
            continue;
        std::vector<std::size_t> members;
        Chosen beside;
        for (std::size_t i = first; i < found.size(); ++i) {
            if (root(i) == first) {
                members.push_back(i);
                beside.insert(beside.end(), found[i].beside.begin(), found[i].beside.end());
            }
        }
        std::size_t best = first;
        if (members.size() > 1) {
            std::sort(beside.begin(), beside.end());
            beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
            std::size_t most = 0;
            for (const std::size_t i : members) {
                const std::size_t count = on_wall(found[i].bore, seen.surfels, beside, kOnWall * seen.voxel).size();
                if (count > most) {
                    most = count;
                    best = i;
                }
            }
        }
        bores.push_back(found[best].bore);
    }
    return bores;
}

} // namespace

std::optional<float> Bore::distance(const Eigen::Vector3f& place) const
{
    if (!spans(along(place), margin))
        return std::nullopt;
    const float fromWall = off(place);
    if (!(fromWall < radius + margin))
        return std::nullopt;
    return radius - fromWall;
}

std::optional<float> hollow_distance(const std::vector<Bore>& bores, const Eigen::Vector3f& place)
{
    std::optional<float> largest;
    for (const Bore& bore : bores) {
        if (const std::optional<float> distance = bore.distance(place); distance && (!largest || *distance > *largest))
            largest = distance;
    }
    return largest;
}

bool is_beside_wall(const std::vector<Bore>& bores, const Eigen::Vector3f& place, float reach)
{
    return std::any_of(bores.begin(), bores.end(), [&](const Bore& bore) {
        return bore.spans(bore.along(place), bore.margin + reach) && std::abs(bore.off(place) - bore.radius) < reach;
    });
}

std::vector<Bore> bores_at_rims(const BaseTriMesh& measured, const Surfels& surfels, const PointIndex& index,
                                float voxel)
{
    std::vector<HoleLoop> rims;
    find_holes(measured, std::numeric_limits<double>::infinity(), rims);
    const Evidence seen(surfels, index, voxel);
    std::vector<Found> found;
    for (std::size_t number = 0; number < rims.size(); ++number) {
        if (rims[number].size() < kShortestRim)
            continue;
        Chosen beside = surfels_beside(measured, rims[number], index, voxel);
        if (beside.size() < kFewestOnWall)
            continue;
        const std::optional<Bore> trial = best_trial(surfels, beside, voxel, static_cast<std::uint32_t>(number));
        if (!trial)
            continue;
        if (std::optional<Bore> bore = confirmed(*trial, seen, beside))
            found.push_back({*bore, std::move(beside)});
    }
    return one_a_passage(found, seen);
}

} // namespace VelmAlgorithm
