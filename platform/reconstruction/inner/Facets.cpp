#include "platform/reconstruction/inner/Facets.h"

#include "platform/data/Parallel.h"

#include <Eigen/Eigenvalues>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <tuple>

namespace VelmAlgorithm {

namespace {

/// The neighbourhood of a point: itself and up to this many others.
constexpr int kNeighbours = 12;
constexpr int kLeastNeighbours = 6;
/// The noise is the spread of the neighbourhoods at this share of them, the flattest first, scaled to what the
/// points off a plane spread by once the plane fitted to them has taken its share.
constexpr float kFlattest = 0.25F;
constexpr float kSpreadToNoise = 1.25F;
/// A facet grows from a neighbourhood that spreads by at most this many times the noise, through points that lie off
/// its plane by at most this many times and within the reach of the neighbourhoods from it; its plane is fitted again
/// each time it grows by this share. Two facets merge where the plane through both spreads their points by at most
/// this many times the flattest neighbourhoods' spread.
constexpr float kSeedSpread = 1.5F;
constexpr float kOnPlane = 2.0F;
constexpr float kRefitGrowth = 1.25F;
constexpr int kLeastFacet = 12;
constexpr float kMergedSpread = 1.2F;
/// A facet's plane comes from its points whose neighbours are all of it, if it has this many.
constexpr int kLeastInner = 8;

/// Sums of points, taken about the first, which give the plane that fits them best.
class PlaneSums {
public:
    void add(const Eigen::Vector3f& point)
    {
        if (count_ == 0)
            origin_ = point.cast<double>();
        const Eigen::Vector3d offset = point.cast<double>() - origin_;
        sum_ += offset;
        outer_ += offset * offset.transpose();
        ++count_;
    }

    int count() const { return count_; }

    void add(const PlaneSums& other)
    {
        if (other.count_ == 0)
            return;
        if (count_ == 0) {
            *this = other;
            return;
        }
        const Eigen::Vector3d shift = other.origin_ - origin_;
        outer_ += other.outer_ + other.sum_ * shift.transpose() + shift * other.sum_.transpose() +
                  other.count_ * shift * shift.transpose();
        sum_ += other.sum_ + other.count_ * shift;
        count_ += other.count_;
    }

    /// The plane, to either side, and the root mean square of the points' distances from it.
    FacetPlane plane(float& spread) const
    {
        const Eigen::Vector3d mean = sum_ / count_;
        const Eigen::Matrix3d covariance = outer_ / count_ - mean * mean.transpose();
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
        spread = static_cast<float>(std::sqrt(std::max(0.0, solver.eigenvalues()[0])));
        return {solver.eigenvectors().col(0).normalized().cast<float>(), (origin_ + mean).cast<float>()};
    }

private:
    Eigen::Vector3d origin_ = Eigen::Vector3d::Zero();
    Eigen::Vector3d sum_ = Eigen::Vector3d::Zero();
    Eigen::Matrix3d outer_ = Eigen::Matrix3d::Zero();
    int count_ = 0;
};

float distance_to(const FacetPlane& plane, const Eigen::Vector3f& point)
{
    return plane.normal.dot(point - plane.centre);
}

/// The nearest points to each point, not counting itself.
struct Neighbourhoods {
    std::vector<std::uint32_t> indices; ///< `kNeighbours` for each point.
    std::vector<std::uint8_t> counts;

    Neighbourhoods(const PointIndex& index, float reach)
        : indices(kNeighbours * index.points().size()), counts(index.points().size())
    {
        for_each_index(counts.size(), [&](int point) {
            const PointIndex::Neighbours found = index.nearest(index.points()[point], kNeighbours + 1, reach);
            int count = 0;
            for (int k = 0; k < found.count && count < kNeighbours; ++k) {
                if (found.indices[k] != static_cast<std::uint32_t>(point))
                    indices[kNeighbours * point + count++] = found.indices[k];
            }
            counts[point] = static_cast<std::uint8_t>(count);
        });
    }

    template <typename Body>
    void forEach(int point, const Body& body) const
    {
        for (int k = 0; k < counts[point]; ++k)
            body(static_cast<int>(indices[kNeighbours * point + k]));
    }
};

/// The spread at the share `kFlattest` of them, the flattest first, or 0 where none is finite.
float flattest(std::vector<float> spreads)
{
    spreads.erase(std::remove_if(spreads.begin(), spreads.end(), [](float spread) { return !std::isfinite(spread); }),
                  spreads.end());
    if (spreads.empty())
        return 0;
    const auto at = spreads.begin() + static_cast<std::ptrdiff_t>(kFlattest * static_cast<float>(spreads.size()));
    std::nth_element(spreads.begin(), at, spreads.end());
    return *at;
}

/// Grows facets from the flattest neighbourhoods, one after another, so that the result does not depend on threads.
class Growth {
public:
    Growth(const std::vector<Eigen::Vector3f>& points, const Neighbourhoods& near, float radius)
        : points_(points), near_(near), radius_(radius), spreads_(points.size(), INFINITY), seedPlanes_(points.size()),
          facetOf_(points.size(), -1)
    {
        for_each_index(points.size(), [&](int point) {
            if (near.counts[point] + 1 < kLeastNeighbours)
                return;
            PlaneSums sums;
            sums.add(points[point]);
            near.forEach(point, [&](int other) { sums.add(points[other]); });
            seedPlanes_[point] = sums.plane(spreads_[point]);
        });
    }

    /// The facet of each point, numbered from 0, or -1.
    std::vector<int> grow(float noise)
    {
        std::vector<int> order(points_.size());
        std::iota(order.begin(), order.end(), 0);
        tbb::parallel_sort(order.begin(), order.end(), [&](int a, int b) {
            return spreads_[a] < spreads_[b] || (spreads_[a] == spreads_[b] && a < b);
        });
        int facets = 0;
        for (const int seed : order) {
            if (!(spreads_[seed] <= kSeedSpread * noise))
                break;
            if (facetOf_[seed] < 0 && growFrom(seed, facets, noise))
                ++facets;
        }
        return std::move(facetOf_);
    }

private:
    /// Whether the facet grew large enough to keep; if not, its points are free again.
    bool growFrom(int seed, int facet, float noise)
    {
        FacetPlane plane = seedPlanes_[seed];
        PlaneSums sums;
        int fitted = 1;
        std::vector<int> members{seed};
        facetOf_[seed] = facet;
        sums.add(points_[seed]);
        for (std::size_t next = 0; next < members.size(); ++next) {
            near_.forEach(members[next], [&](int other) {
                if (facetOf_[other] >= 0 || !(std::abs(distance_to(plane, points_[other])) <= kOnPlane * noise) ||
                    (points_[other] - points_[seed]).squaredNorm() > radius_ * radius_)
                    return;
                facetOf_[other] = facet;
                members.push_back(other);
                sums.add(points_[other]);
            });
            if (sums.count() >= kLeastNeighbours && sums.count() >= kRefitGrowth * static_cast<float>(fitted)) {
                float spread = 0;
                plane = sums.plane(spread);
                fitted = sums.count();
            }
        }
        if (static_cast<int>(members.size()) >= kLeastFacet)
            return true;
        for (const int member : members)
            facetOf_[member] = -1;
        return false;
    }

    const std::vector<Eigen::Vector3f>& points_;
    const Neighbourhoods& near_;
    float radius_;
    std::vector<float> spreads_;
    std::vector<FacetPlane> seedPlanes_;
    std::vector<int> facetOf_;
};

/// Joins neighbouring pieces of one plane: two facets merge where the plane through both fits their points as well as
/// the noise allows, the best fitting pairs first. Facets are grown small, so that a facet does not creep over a
/// shallow crease by tilting as it grows; this joins them up again.
class Merging {
public:
    Merging(const std::vector<Eigen::Vector3f>& points, const Neighbourhoods& near, const std::vector<int>& facetOf)
        : facetOf_(facetOf)
    {
        const int facets = facetOf.empty() ? 0 : *std::max_element(facetOf.begin(), facetOf.end()) + 1;
        sums_.resize(facets);
        parent_.resize(facets);
        std::iota(parent_.begin(), parent_.end(), 0);
        for (std::size_t point = 0; point < points.size(); ++point) {
            if (facetOf[point] >= 0)
                sums_[facetOf[point]].add(points[point]);
        }
        for (std::size_t point = 0; point < points.size(); ++point) {
            near.forEach(static_cast<int>(point), [&](int other) {
                if (facetOf[point] >= 0 && facetOf[other] > facetOf[point])
                    pairs_.emplace_back(facetOf[point], facetOf[other]);
            });
        }
        tbb::parallel_sort(pairs_.begin(), pairs_.end());
        pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
    }

    /// The facet of each point, numbered from 0, or -1.
    std::vector<int> merged(float spread)
    {
        while (mergeRound(spread)) {
        }
        std::vector<int> number(parent_.size(), -1);
        int facets = 0;
        for (std::size_t facet = 0; facet < parent_.size(); ++facet) {
            if (root(static_cast<int>(facet)) == static_cast<int>(facet))
                number[facet] = facets++;
        }
        std::vector<int> facetOf = facetOf_;
        for (int& facet : facetOf) {
            if (facet >= 0)
                facet = number[root(facet)];
        }
        return facetOf;
    }

private:
    int root(int facet) const
    {
        while (parent_[facet] != facet)
            facet = parent_[facet];
        return facet;
    }

    /// Merges each facet at most once, with the neighbour whose plane fits best; whether any merged.
    bool mergeRound(float spread)
    {
        std::vector<std::tuple<float, int, int>> fits = collect_by_index<std::tuple<float, int, int>>(
            pairs_.size(), [&](int i, std::vector<std::tuple<float, int, int>>& found) {
                const int a = root(pairs_[i].first);
                const int b = root(pairs_[i].second);
                if (a == b)
                    return;
                PlaneSums both = sums_[a];
                both.add(sums_[b]);
                float fit = 0;
                both.plane(fit);
                if (fit <= spread)
                    found.emplace_back(fit, std::min(a, b), std::max(a, b));
            });
        tbb::parallel_sort(fits.begin(), fits.end());
        std::vector<std::uint8_t> isTaken(parent_.size(), 0);
        bool isMerged = false;
        for (const auto& [fit, a, b] : fits) {
            if (isTaken[a] != 0 || isTaken[b] != 0)
                continue;
            isTaken[a] = isTaken[b] = 1;
            parent_[b] = a;
            sums_[a].add(sums_[b]);
            isMerged = true;
        }
        return isMerged;
    }

    const std::vector<int>& facetOf_;
    std::vector<PlaneSums> sums_;
    std::vector<int> parent_;
    std::vector<std::pair<int, int>> pairs_;
};

/// The plane of each facet, from those of its points that `counts` says, facing as the points' normals do.
std::vector<FacetPlane> fitted_planes(const std::vector<Eigen::Vector3f>& points,
                                      const std::vector<Eigen::Vector3f>& normals, const std::vector<int>& facetOf,
                                      int facets, const std::vector<std::uint8_t>& counts)
{
    std::vector<PlaneSums> sums(facets);
    std::vector<Eigen::Vector3f> facing(facets, Eigen::Vector3f::Zero());
    for (std::size_t point = 0; point < points.size(); ++point) {
        if (facetOf[point] >= 0 && counts[point] != 0) {
            sums[facetOf[point]].add(points[point]);
            facing[facetOf[point]] += normals[point];
        }
    }
    std::vector<FacetPlane> planes(facets);
    for_each_index(planes.size(), [&](int facet) {
        if (sums[facet].count() < 3)
            return;
        float spread = 0;
        planes[facet] = sums[facet].plane(spread);
        if (planes[facet].normal.dot(facing[facet]) < 0)
            planes[facet].normal = -planes[facet].normal;
    });
    return planes;
}

/// Each point joins the facet of its own or its neighbours' whose plane it lies nearest, within `onPlane`.
std::vector<int> nearest_facets(const std::vector<Eigen::Vector3f>& points, const Neighbourhoods& near,
                                const std::vector<int>& facetOf, const std::vector<FacetPlane>& planes, float onPlane)
{
    std::vector<int> nearest(points.size(), -1);
    for_each_index(points.size(), [&](int point) {
        float best = onPlane;
        const auto consider = [&](int facet) {
            if (facet < 0 || planes[facet].normal.squaredNorm() == 0)
                return;
            const float distance = std::abs(distance_to(planes[facet], points[point]));
            if (distance < best || (distance == best && facet < nearest[point])) {
                best = distance;
                nearest[point] = facet;
            }
        };
        consider(facetOf[point]);
        near.forEach(point, [&](int other) { consider(facetOf[other]); });
    });
    return nearest;
}

/// Whether each point of a facet has neighbours of its facet alone.
std::vector<std::uint8_t> inner_points(const Neighbourhoods& near, const std::vector<int>& facetOf)
{
    std::vector<std::uint8_t> isInner(facetOf.size(), 0);
    for_each_index(facetOf.size(), [&](int point) {
        bool alone = facetOf[point] >= 0;
        near.forEach(point, [&](int other) { alone = alone && facetOf[other] == facetOf[point]; });
        isInner[point] = alone ? 1 : 0;
    });
    return isInner;
}

} // namespace

float planar_noise(const PointIndex& index, const std::vector<Eigen::Vector3f>& places, float reach)
{
    std::vector<float> spreads(places.size(), INFINITY);
    for_each_index(places.size(), [&](int i) {
        const PointIndex::Neighbours found = index.nearest(places[i], kNeighbours + 1, reach);
        if (found.count < kLeastNeighbours)
            return;
        PlaneSums sums;
        for (int k = 0; k < found.count; ++k)
            sums.add(index.points()[found.indices[k]]);
        sums.plane(spreads[i]);
    });
    return kSpreadToNoise * flattest(std::move(spreads));
}

Facets::Facets(const PointIndex& index, const std::vector<Eigen::Vector3f>& normals, float reach, float noise)
{
    const std::vector<Eigen::Vector3f>& points = index.points();
    const Neighbourhoods near(index, reach);
    Growth growth(points, near, reach);
    const std::vector<int> pieces = growth.grow(noise);
    const std::vector<int> grown = Merging(points, near, pieces).merged(kMergedSpread * noise / kSpreadToNoise);
    const int facets = grown.empty() ? 0 : *std::max_element(grown.begin(), grown.end()) + 1;
    const std::vector<std::uint8_t> all(points.size(), 1);
    facetOf_ =
        nearest_facets(points, near, grown, fitted_planes(points, normals, grown, facets, all), kOnPlane * noise);
    // Away from its border, a facet's points are its alone, and lean its plane towards no other.
    std::vector<std::uint8_t> chosen = inner_points(near, facetOf_);
    std::vector<int> inner(facets, 0);
    for (std::size_t point = 0; point < points.size(); ++point) {
        if (facetOf_[point] >= 0)
            inner[facetOf_[point]] += chosen[point];
    }
    for (std::size_t point = 0; point < points.size(); ++point) {
        if (facetOf_[point] >= 0 && inner[facetOf_[point]] < kLeastInner)
            chosen[point] = 1;
    }
    planes_ = fitted_planes(points, normals, facetOf_, facets, chosen);
    for (int& facet : facetOf_) {
        if (facet >= 0 && planes_[facet].normal.squaredNorm() == 0)
            facet = -1;
    }
}

} // namespace VelmAlgorithm
