#include "platform/reconstruction/Registration.h"

#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/data/Progress.h"
#include "platform/data/RangeData.h"
#include "platform/data/Result.h"

#include <Eigen/Geometry>
#include <Eigen/SparseCholesky>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <variant>

namespace VelmAlgorithm {
namespace {

using Eigen::Isometry3d;
using Eigen::Vector3d;
using Eigen::Vector3f;

constexpr std::size_t kMinSamples = 1000;    ///< Of one scan, if it has that many points.
constexpr std::size_t kMaxSamples = 10000;   ///< More would not move the result by a micron.
constexpr std::size_t kSearchBudget = 30000; ///< Searches of one scan in one round, shared among its partners.
constexpr std::size_t kProbes = 500;         ///< Samples that find out whether two scans overlap.
/// Two scans may overlap when this many of the probes find a match.
constexpr std::size_t kMinProbeMatches = kProbes / 100;

/// Two scans hold each other with this many surface matches, or with this many common markers.
constexpr std::size_t kMinSurfaceMatches = 20;
constexpr std::size_t kMinMarkerMatches = 3;

/// A common marker makes a match along each axis.
constexpr std::size_t kMatchesPerMarker = 3;

/// A marker's centre is the fit of many pixels, so it counts for this many surface samples.
constexpr double kMarkerWeight = 25;

/// Normals more than 45 degrees apart belong to different surfaces, such as the two sides of a wall.
constexpr double kMinNormalCosine = 0.707;

/// Over a surface the nearest point lies straight below. One that lies to the side by more than a point spacing and
/// this share of the height is on the target's rim.
constexpr double kRimSlope = 0.3;

/// A marker's partner is the nearest of the other scan's, unless another of its own lies nearer to that partner: nearer
/// than this share of their distance, which leaves the marker itself out.
constexpr double kMarkerRivalShare = 0.999;

/// A scan's bounding ball is no smaller than this (mm), so that a turn over its radius stays finite.
constexpr double kMinRadius = 1e-3;

/// The width of the Cauchy weight over the median distance: 2.385 standard deviations of 1.483 medians each.
constexpr double kCauchyWidth = 3.5;
constexpr double kMinCauchyWidth = 1e-4; ///< mm

/// A scan's misfit is averaged over cubes of this many point spacings: large enough that the noise of the hundred or
/// so matches in one averages out, small enough to follow a misfit that changes across the scan, as where it is bent
/// or scaled.
constexpr double kPatchSpacings = 16;
constexpr std::size_t kMinPatchMatches = 16;
/// Nor, for a scan of few points, smaller than its radius over this.
constexpr double kMaxPatchesAlongRadius = 100;

/// The median of the absolute value of a normal variable, in standard deviations.
constexpr double kMedianOfNormal = 0.6745;

/// Damping keeps still what the data leave free, such as a ball turning in itself. It follows the square of the misfit
/// over this length (mm): strong while the matches are rough, and out of the way once they are good.
constexpr double kDampingLength = 2;
constexpr double kMinDamping = 1e-3;

/// The scans look for their partners anew once they have moved by this share of the match distance since they last did.
constexpr double kRelinkShare = 0.25;

/// Why a registration gives no poses. The caller is told kRunningError for each.
enum class Failure {
    FallApart,     ///< The scans do not overlap enough to hang together.
    StepUnsolved,  ///< The system of their motions cannot be solved.
    ScaleUnsolved, ///< Nor can that of their motions and scales, so a scan that is scaled would not show.
};

/// A value, or why there is none.
template <class T>
using Outcome = std::variant<T, Failure>;

/// How far registered scans are from fitting: four measures, each beyond what the scans' own noise explains (mm).
struct Residual {
    double weakestLink;  ///< Of the worst link that the whole depends on, where a single misplaced scan or group shows.
    double typicalScan;  ///< The median over the scans of the median distance of their matches.
    double worstPatches; ///< Of the scan whose patches fit worst, where one that is bent shows.
    double worstScale;   ///< Of the scan that a scale would move furthest, where one that is scaled shows.

    /// What the caller is told: the largest of them.
    double largest() const { return std::max({weakestLink, typicalScan, worstPatches, worstScale}); }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

Isometry3d toIsometry(const RigidMatrix& matrix)
{
    Isometry3d result = Isometry3d::Identity();
    result.linear() = matrix.rotation;
    result.translation() = matrix.translation;
    return result;
}

/// The unknowns of a scan: a turn and a shift and, where scales are sought as well, a scale.
constexpr int kMotion = 6;
constexpr int kMotionAndScale = 7;

/// How a distance along `normal` at `offset` from a scan's centre changes as the scan turns and shifts and, with seven
/// unknowns, as it is scaled about its centre. The turn and the scale are multiplied by the scan's radius, so that all
/// unknowns are millimetres. Scaled, a point moves along its normal by its offset from the centre along the normal.
template <int Unknowns>
Eigen::Matrix<double, Unknowns, 1> rowOf(const Vector3d& offset, const Vector3d& normal, double radius)
{
    static_assert(Unknowns == kMotion || Unknowns == kMotionAndScale);
    Eigen::Matrix<double, Unknowns, 1> row;
    row.template head<kMotion>() << offset.cross(normal) / radius, normal;
    if constexpr (Unknowns == kMotionAndScale)
        row[kMotion] = offset.dot(normal) / radius;
    return row;
}

/// The normal equations of a link, over the unknowns of its source, then those of its target.
struct Equations {
    Eigen::MatrixXd matrix;
    Eigen::VectorXd gradient;
};

/// Of a scan that has normals.
bool isValid(const RangeData& scan, std::size_t i)
{
    return !scan.is_removed(i) && std::isfinite(scan.vCoords[i].squaredNorm()) &&
           std::isnormal(scan.vNrvs[i].squaredNorm());
}

/// One scan in scanner coordinates, ready to be searched, and where it is at present.
class View {
public:
    /// None for a scan with too few valid points in distinct places.
    static std::optional<View> of(const RangeData* scan, int sampleStep)
    {
        if (!scan || registration_points(*scan).places < kMinRegistrationPoints)
            return std::nullopt;
        std::vector<Vector3f> points;
        std::vector<Vector3f> normals;
        for (std::size_t i = 0; i < scan->vCoords.size(); ++i) {
            if (!isValid(*scan, i))
                continue;
            points.push_back(scan->vCoords[i]);
            normals.push_back(scan->vNrvs[i].normalized());
        }
        return View(*scan, std::move(points), std::move(normals), static_cast<std::size_t>(sampleStep));
    }

    Vector3d point(std::uint32_t i) const { return index_.points()[i].cast<double>(); }
    Vector3d normal(std::uint32_t i) const { return normals_[i].cast<double>(); }

    /// In random order, so that every prefix covers the whole scan.
    const std::vector<std::uint32_t>& samples() const { return samples_; }

    /// Between neighbouring points, mm.
    double spacing() const { return spacing_; }

    /// The median point-to-plane distance between neighbouring points: what even a perfect fit leaves, mm.
    double noise() const { return noise_; }

    /// The side of the cubes over which its misfit is averaged, mm.
    double patchSize() const { return std::max(kPatchSpacings * spacing_, radius() / kMaxPatchesAlongRadius); }

    /// A ball around the scan, in the common frame.
    Vector3d centre() const { return pose * box_.center(); }
    double radius() const { return std::max(box_.diagonal().norm() / 2, kMinRadius); }

    std::optional<std::uint32_t> nearest(const Vector3d& place, float reach) const
    {
        if (box_.exteriorDistance(place) > reach)
            return std::nullopt;
        const auto found = index_.nearest(place.cast<float>(), 1, reach);
        return found.count > 0 ? std::optional(found.indices[0]) : std::nullopt;
    }

    Isometry3d pose;
    std::vector<RefPtsData> markers;

private:
    View(const RangeData& scan, std::vector<Vector3f> points, std::vector<Vector3f> normals, std::size_t sampleStep)
        : pose(toIsometry(scan.RT)), markers(scan.refPts), index_(std::move(points)), normals_(std::move(normals))
    {
        for (const Vector3f& place : index_.points())
            box_.extend(place.cast<double>());
        drawSamples(std::clamp(normals_.size() / sampleStep, kMinSamples, kMaxSamples));
        measureSpacingAndNoise();
    }

    void drawSamples(std::size_t count)
    {
        std::vector<std::uint32_t> order(normals_.size());
        std::iota(order.begin(), order.end(), 0);
        std::mt19937 random; // The same sequence on every platform, which std::shuffle does not promise.
        for (std::size_t i = 0; i < std::min(count, order.size()); ++i) {
            std::swap(order[i], order[i + random() % (order.size() - i)]);
            samples_.push_back(order[i]);
        }
    }

    void measureSpacingAndNoise()
    {
        constexpr int kSelfAndFour = 5;
        std::vector<double> gaps;
        std::vector<double> heights;
        for (std::size_t k = 0; k < std::min(kProbes, samples_.size()); ++k) {
            const std::uint32_t sample = samples_[k];
            const auto found = index_.nearest(index_.points()[sample], kSelfAndFour);
            if (found.count < kSelfAndFour)
                continue;
            const std::uint32_t neighbour = found.indices[kSelfAndFour - 1];
            const Vector3d offset = point(sample) - point(neighbour);
            gaps.push_back(offset.norm());
            heights.push_back(std::abs(offset.dot((normal(sample) + normal(neighbour)).normalized())));
        }
        spacing_ = median(std::move(gaps));
        noise_ = median(std::move(heights));
    }

    PointIndex index_;
    std::vector<Vector3f> normals_;
    Eigen::AlignedBox3d box_;
    std::vector<std::uint32_t> samples_;
    double spacing_ = 0;
    double noise_ = 0;
};

/// A place where two scans should meet, in the common frame.
struct Match {
    Vector3d point;
    Vector3d normal;
    double distance; ///< From the target to the source, along the normal.
};

/// What draws one scan, the source, to another, the target.
struct Link {
    std::size_t source = 0;
    std::size_t target = 0;
    std::size_t searches = 0; ///< How many of the source's samples look for a match.
    std::vector<Match> surface;
    std::vector<Match> markers; ///< kMatchesPerMarker a marker, one for each axis.
};

void appendDistances(const std::vector<Match>& matches, std::vector<double>& distances)
{
    for (const Match& match : matches)
        distances.push_back(std::abs(match.distance));
}

double medianDistance(const std::vector<Match>& matches)
{
    std::vector<double> distances;
    appendDistances(matches, distances);
    return median(std::move(distances));
}

/// The part of a misfit that the noise does not explain. Independent errors add in their squares.
double beyondNoise(double misfit, double noise)
{
    return std::sqrt(std::max(misfit * misfit - noise * noise, 0.0));
}

/// Where a scan meets another, and how far it lies out of the other (mm).
struct Deviation {
    Vector3d patch; ///< Whole numbers: the cube's corner in cubes.
    double distance;
};

/// The median over the patches of a scan of their mean deviation, beyond what the spread within a patch explains.
/// Noise, however large, averages out; what is left is a misfit that the scan's pose cannot mend.
double patchMisfit(std::vector<Deviation> deviations)
{
    const auto before = [](const Deviation& a, const Deviation& b) {
        return std::lexicographical_compare(a.patch.data(), a.patch.data() + 3, b.patch.data(), b.patch.data() + 3);
    };
    std::sort(deviations.begin(), deviations.end(), before);
    std::vector<double> misfits;
    for (auto first = deviations.begin(); first != deviations.end();) {
        const auto last =
            std::find_if(first, deviations.end(), [&](const Deviation& d) { return d.patch != first->patch; });
        const auto count = static_cast<double>(last - first);
        if (count >= kMinPatchMatches) {
            double sum = 0;
            double squares = 0;
            for (auto d = first; d != last; ++d) {
                sum += d->distance;
                squares += d->distance * d->distance;
            }
            const double mean = sum / count;
            const double spread = std::sqrt(std::max(squares / count - mean * mean, 0.0));
            misfits.push_back(beyondNoise(std::abs(mean), kMedianOfNormal * spread / std::sqrt(count)));
        }
        first = last;
    }
    return median(std::move(misfits));
}

struct Settings {
    double stepFactor;
    float maxDistance;
    double maxMarkerDistance;
    double share;
    bool useMarkers;
    bool holdFirst;
};

std::vector<Match> matchSurfaces(const View& source, const View& target, std::size_t searches, float reach)
{
    const Isometry3d toTarget = target.pose.inverse() * source.pose;
    std::vector<Match> matches;
    for (std::size_t k = 0; k < std::min(searches, source.samples().size()); ++k) {
        const std::uint32_t sample = source.samples()[k];
        const Vector3d point = toTarget * source.point(sample);
        const auto found = target.nearest(point, reach);
        if (!found)
            continue;
        const Vector3d sourceNormal = toTarget.linear() * source.normal(sample);
        const Vector3d targetNormal = target.normal(*found);
        if (sourceNormal.dot(targetNormal) < kMinNormalCosine)
            continue;
        const Vector3d offset = point - target.point(*found);
        const double height = offset.dot(targetNormal);
        if ((offset - height * targetNormal).norm() > target.spacing() + kRimSlope * std::abs(height))
            continue;
        const Vector3d normal = (sourceNormal + targetNormal).normalized();
        matches.push_back({target.pose * (point - offset / 2), target.pose.linear() * normal, offset.dot(normal)});
    }
    return matches;
}

void keepClosest(std::vector<Match>& matches, double share)
{
    const auto count = static_cast<std::ptrdiff_t>(std::ceil(share * static_cast<double>(matches.size())));
    std::nth_element(matches.begin(), matches.begin() + count, matches.end(),
                     [](const Match& a, const Match& b) { return std::abs(a.distance) < std::abs(b.distance); });
    matches.erase(matches.begin() + count, matches.end());
}

std::optional<Vector3d> nearestMarker(const View& view, const Vector3d& point, double reach)
{
    std::optional<Vector3d> nearest;
    for (const RefPtsData& marker : view.markers) {
        const Vector3d position = view.pose * marker.position;
        if (const double distance = (position - point).norm(); distance < reach) {
            reach = distance;
            nearest = position;
        }
    }
    return nearest;
}

/// Markers that are each other's nearest.
std::vector<Match> matchMarkers(const View& source, const View& target, double reach)
{
    std::vector<Match> matches;
    for (const RefPtsData& marker : source.markers) {
        const Vector3d point = source.pose * marker.position;
        const auto partner = nearestMarker(target, point, reach);
        if (!partner || nearestMarker(source, *partner, kMarkerRivalShare * (point - *partner).norm()))
            continue;
        for (int axis = 0; axis < 3; ++axis)
            matches.push_back({(point + *partner) / 2, Vector3d::Unit(axis), (point - *partner)[axis]});
    }
    return matches;
}

/// The scans that take part, and the links between them.
class Network {
public:
    Network(std::vector<View*> views, const Settings& settings) : views_(std::move(views)), settings_(settings) {}

    /// Decides which scans overlap. Each has the same number of searches however many partners it has, so a round
    /// costs time in proportion to the number of scans.
    void findLinks()
    {
        std::vector<std::vector<std::size_t>> partners(views_.size());
        for_each_task(views_.size(), [&](std::size_t source) {
            for (std::size_t target = 0; target < views_.size(); ++target) {
                if (target != source && mayOverlap(*views_[source], *views_[target]))
                    partners[source].push_back(target);
            }
        });
        links_.clear();
        for (std::size_t source = 0; source < views_.size(); ++source) {
            for (const std::size_t target : partners[source]) {
                Link& link = links_.emplace_back();
                link.source = source;
                link.target = target;
                link.searches = std::max(kSearchBudget / partners[source].size(), kProbes);
            }
        }
    }

    void match()
    {
        for_each_task(links_.size(), [&](std::size_t i) {
            Link& link = links_[i];
            const View& source = *views_[link.source];
            const View& target = *views_[link.target];
            link.surface = matchSurfaces(source, target, link.searches, settings_.maxDistance);
            keepClosest(link.surface, settings_.share);
            if (settings_.useMarkers)
                link.markers = matchMarkers(source, target, settings_.maxMarkerDistance);
        });
    }

    /// Moves all scans by one Gauss-Newton step over the present matches. Returns how far any point went at most, or
    /// none if the step cannot be solved for.
    std::optional<double> step()
    {
        const auto motions = solve<kMotion>();
        if (!motions)
            return std::nullopt;
        double furthest = 0;
        for (std::size_t i = 0; i < views_.size(); ++i)
            furthest =
                std::max(furthest, move(*views_[i], settings_.stepFactor * motions->segment<kMotion>(kMotion * i)));
        return furthest;
    }

    /// Whether the scans hang together: the misfit of the worst link that the whole depends on, if they do.
    /// Joins the scans by their best links first, as for a minimum spanning tree, and gives the misfit of the last.
    std::optional<double> weakestNeededLink() const
    {
        std::vector<std::pair<double, std::size_t>> ranked;
        for (std::size_t i = 0; i < links_.size(); ++i) {
            const Link& link = links_[i];
            if (link.surface.size() >= kMinSurfaceMatches)
                ranked.emplace_back(beyondNoise(medianDistance(link.surface), views_[link.source]->noise()), i);
            else if (link.markers.size() >= kMatchesPerMarker * kMinMarkerMatches)
                ranked.emplace_back(medianDistance(link.markers), i);
        }
        std::sort(ranked.begin(), ranked.end());
        std::vector<std::size_t> group(views_.size());
        std::iota(group.begin(), group.end(), 0);
        std::size_t groups = group.size();
        for (const auto& [misfit, i] : ranked) {
            const std::size_t from = group[links_[i].source];
            const std::size_t to = group[links_[i].target];
            if (from == to)
                continue;
            std::replace(group.begin(), group.end(), from, to);
            if (--groups == 1)
                return misfit;
        }
        return std::nullopt;
    }

    /// For each scan, the median distance of all its surface matches, beyond its noise.
    std::vector<double> viewMisfitsBeyondNoise() const
    {
        std::vector<double> misfits = viewMisfits();
        for (std::size_t i = 0; i < views_.size(); ++i)
            misfits[i] = beyondNoise(misfits[i], views_[i]->noise());
        return misfits;
    }

    /// For each scan, the misfit of its patches with all the scans it overlaps.
    std::vector<double> patchMisfits() const
    {
        std::vector<std::vector<Deviation>> deviations(views_.size());
        for (const Link& link : links_) {
            for (const Match& match : link.surface) {
                for (const std::size_t view : {link.source, link.target}) {
                    const Vector3d patch = (match.point / views_[view]->patchSize()).array().floor();
                    deviations[view].push_back({patch, view == link.source ? match.distance : -match.distance});
                }
            }
        }
        std::vector<double> misfits(views_.size());
        for_each_task(views_.size(), [&](std::size_t i) { misfits[i] = patchMisfit(std::move(deviations[i])); });
        return misfits;
    }

    /// For each scan, how far its points lie from where they would if it could be scaled as well as moved: the root
    /// mean square over its samples, mm. The scans meet mostly at their rims, where a motion takes up much of a scale
    /// error, and the scans beside one that is scaled are drawn towards it. So the scales of all are found together
    /// with their motions, in one solve, and each scan's misfit is measured over the whole of it. None if they cannot
    /// be solved for.
    std::optional<std::vector<double>> scaleMisfits() const
    {
        const auto moves = solve<kMotionAndScale>();
        if (!moves)
            return std::nullopt;
        std::vector<double> misfits(views_.size(), 0);
        for_each_task(views_.size(), [&](std::size_t i) {
            const View& view = *views_[i];
            const Eigen::Matrix<double, kMotionAndScale, 1> move = moves->segment<kMotionAndScale>(kMotionAndScale * i);
            const Vector3d centre = view.centre();
            double squares = 0;
            for (const std::uint32_t sample : view.samples()) {
                const Vector3d normal = view.pose.linear() * view.normal(sample);
                squares += std::pow(
                    rowOf<kMotionAndScale>(view.pose * view.point(sample) - centre, normal, view.radius()).dot(move),
                    2);
            }
            misfits[i] = std::sqrt(squares / static_cast<double>(view.samples().size()));
        });
        return misfits;
    }

private:
    bool mayOverlap(const View& source, const View& target) const
    {
        if (settings_.useMarkers && !matchMarkers(source, target, settings_.maxMarkerDistance).empty())
            return true;
        return (source.centre() - target.centre()).norm() < source.radius() + target.radius() + settings_.maxDistance &&
               matchSurfaces(source, target, kProbes, settings_.maxDistance).size() >= kMinProbeMatches;
    }

    /// For each scan, the median distance of all its surface matches.
    std::vector<double> viewMisfits() const
    {
        std::vector<std::vector<double>> distances(views_.size());
        for (const Link& link : links_) {
            appendDistances(link.surface, distances[link.source]);
            appendDistances(link.surface, distances[link.target]);
        }
        std::vector<double> misfits;
        for (auto& ofView : distances)
            misfits.push_back(median(std::move(ofView)));
        return misfits;
    }

    /// Over the matches of `link`, weighed by how far they are from the `typical` distance.
    template <int Unknowns>
    void accumulate(const Link& link, const std::vector<Match>& matches, double typical, double weight,
                    Eigen::Matrix<double, 2 * Unknowns, 2 * Unknowns>& matrix,
                    Eigen::Matrix<double, 2 * Unknowns, 1>& gradient) const
    {
        const View& source = *views_[link.source];
        const View& target = *views_[link.target];
        const Vector3d sourceCentre = source.centre();
        const Vector3d targetCentre = target.centre();
        const double width = std::max(kCauchyWidth * typical, kMinCauchyWidth);
        for (const auto& [point, normal, distance] : matches) {
            Eigen::Matrix<double, 2 * Unknowns, 1> row;
            row << rowOf<Unknowns>(point - sourceCentre, normal, source.radius()),
                -rowOf<Unknowns>(point - targetCentre, normal, target.radius());
            const Eigen::Matrix<double, 2 * Unknowns, 1> weighted =
                weight / (1 + distance * distance / (width * width)) * row;
            matrix.noalias() += weighted * row.transpose();
            gradient += distance * weighted;
        }
    }

    /// The normal equations of each link over the present matches.
    template <int Unknowns>
    std::vector<Equations> equations(const std::vector<double>& misfits) const
    {
        std::vector<Equations> all(links_.size());
        for_each_task(links_.size(), [&](std::size_t i) {
            const Link& link = links_[i];
            Eigen::Matrix<double, 2 * Unknowns, 2 * Unknowns> matrix = decltype(matrix)::Zero();
            Eigen::Matrix<double, 2 * Unknowns, 1> gradient = decltype(gradient)::Zero();
            // By the worse of the two scans: one that is far off is drawn in, while a false overlap of two scans that
            // fit their other neighbours has no say.
            accumulate<Unknowns>(link, link.surface, std::max(misfits[link.source], misfits[link.target]), 1, matrix,
                                 gradient);
            accumulate<Unknowns>(link, link.markers, medianDistance(link.markers), kMarkerWeight, matrix, gradient);
            all[i] = {matrix, gradient};
        });
        return all;
    }

    /// One Gauss-Newton step over the present matches: `Unknowns` for each scan, one after another.
    template <int Unknowns>
    std::optional<Eigen::VectorXd> solve() const
    {
        const std::vector<double> misfits = viewMisfits();
        const std::vector<Equations> links = equations<Unknowns>(misfits);
        const auto size = static_cast<Eigen::Index>(Unknowns * views_.size());
        const Eigen::Index firstFree = settings_.holdFirst ? Unknowns : 0;
        std::vector<Eigen::Triplet<double, Eigen::Index>> entries;
        Eigen::VectorXd gradient = Eigen::VectorXd::Zero(size);
        double trace = 0;
        for (std::size_t i = 0; i < links_.size(); ++i) {
            const auto unknown = [&](int k) {
                return static_cast<Eigen::Index>(Unknowns * (k < Unknowns ? links_[i].source : links_[i].target) +
                                                 k % Unknowns);
            };
            for (int row = 0; row < 2 * Unknowns; ++row) {
                if (unknown(row) < firstFree)
                    continue;
                gradient[unknown(row)] += links[i].gradient[row];
                for (int column = 0; column < 2 * Unknowns; ++column) {
                    if (unknown(column) >= firstFree)
                        entries.emplace_back(unknown(row), unknown(column), links[i].matrix(row, column));
                }
            }
            trace += links[i].matrix.trace();
        }
        const double misfit = *std::max_element(misfits.begin(), misfits.end());
        const double damping = kMinDamping + std::pow(misfit / kDampingLength, 2);
        for (Eigen::Index i = 0; i < size; ++i)
            entries.emplace_back(i, i, damping * trace / static_cast<double>(size));
        Eigen::SparseMatrix<double> matrix(size, size);
        matrix.setFromTriplets(entries.begin(), entries.end());
        const Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(matrix);
        if (solver.info() != Eigen::Success)
            return std::nullopt;
        Eigen::VectorXd motions = solver.solve(-gradient);
        return motions.allFinite() ? std::optional(std::move(motions)) : std::nullopt;
    }

    static double move(View& view, const Eigen::Matrix<double, kMotion, 1>& motion)
    {
        const Vector3d turn = motion.head<3>() / view.radius();
        const Vector3d centre = view.centre();
        if (!motion.isZero(0)) {
            view.pose = Eigen::Translation3d(centre + motion.tail<3>()) *
                        Eigen::AngleAxisd(turn.norm(), turn.normalized()) * Eigen::Translation3d(-centre) * view.pose;
        }
        return motion.head<3>().norm() + motion.tail<3>().norm();
    }

    std::vector<View*> views_;
    Settings settings_;
    std::vector<Link> links_;
};

/// The residual of the scans where they are now. The scales are solved for here, once.
Outcome<Residual> residualOf(const Network& network)
{
    const auto weakestLink = network.weakestNeededLink();
    if (!weakestLink)
        return Failure::FallApart;
    const std::vector<double> ownMisfits = network.patchMisfits();
    const std::optional<std::vector<double>> scaleMisfits = network.scaleMisfits();
    if (!scaleMisfits)
        return Failure::ScaleUnsolved;
    return Residual{*weakestLink, median(network.viewMisfitsBeyondNoise()),
                    *std::max_element(ownMisfits.begin(), ownMisfits.end()),
                    *std::max_element(scaleMisfits->begin(), scaleMisfits->end())};
}

/// Runs the rounds and gives the residual.
Outcome<Residual> align(Network& network, int maxRounds, double convergence, double maxDistance,
                        const std::function<int(int)>& progress)
{
    network.findLinks();
    network.match();
    if (!network.weakestNeededLink())
        return Failure::FallApart;
    double sinceLinking = 0;
    for (int round = 0; round < maxRounds; ++round) {
        const auto moved = network.step();
        if (!moved)
            return Failure::StepUnsolved;
        sinceLinking += *moved;
        if (sinceLinking > maxDistance * kRelinkShare) {
            network.findLinks();
            sinceLinking = 0;
        }
        network.match();
        report(progress, static_cast<int>(100.0 * round / maxRounds));
        if (*moved < convergence)
            break;
    }
    return residualOf(network);
}

} // namespace

RegistrationPoints registration_points(const RangeData& scan)
{
    RegistrationPoints found;
    if (!scan.has_normals())
        return found;
    std::set<std::array<float, 3>> places; // Ordered by value, so that 0 and -0 are one place.
    for (std::size_t i = 0; i < scan.vCoords.size(); ++i) {
        if (!isValid(scan, i))
            continue;
        ++found.valid;
        if (places.size() < kMinRegistrationPoints)
            places.insert({scan.vCoords[i].x(), scan.vCoords[i].y(), scan.vCoords[i].z()});
    }
    found.places = places.size();
    return found;
}

int global_registertion(const std::vector<const RangeData*>& scans, float stepFactor, int sampleStep, float maxDistance,
                        float maxMarkerDistance, int maxRounds, double convergence, double percentage,
                        bool ignoreMarkers, bool holdFirst, double& residual, std::vector<RigidMatrix>& deltas,
                        std::function<int(int)> progress)
{
    return guarded([&]() -> int {
        residual = 0;
        deltas.assign(scans.size(), RigidMatrix());
        if (!(stepFactor > 0 && stepFactor < 2 && sampleStep > 0 && maxDistance > 0 && maxMarkerDistance >= 0 &&
              maxRounds >= 0 && convergence >= 0 && percentage > 0 && percentage <= 100))
            return kIllegalInput;

        std::vector<std::optional<View>> views(scans.size());
        for_each_task(scans.size(), [&](std::size_t i) { views[i] = View::of(scans[i], sampleStep); });
        std::vector<View*> usable;
        for (auto& view : views) {
            if (view && !view->pose.matrix().allFinite())
                return kIllegalInput;
            if (view)
                usable.push_back(&*view);
        }
        if (usable.size() < 2)
            return kEmptyData;

        Network network(std::move(usable),
                        {stepFactor, maxDistance, maxMarkerDistance, percentage / 100, !ignoreMarkers, holdFirst});
        const Outcome<Residual> aligned = align(network, maxRounds, convergence, maxDistance, progress);
        if (std::holds_alternative<Failure>(aligned))
            return kRunningError;
        residual = std::get<Residual>(aligned).largest();
        for (std::size_t i = 0; i < scans.size(); ++i) {
            if (!views[i])
                continue;
            const Isometry3d delta = views[i]->pose * toIsometry(scans[i]->RT).inverse(Eigen::Affine);
            deltas[i] = RigidMatrix(delta.linear(), delta.translation());
        }
        report(progress, 100);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
