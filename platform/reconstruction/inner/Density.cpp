#include "platform/reconstruction/inner/Density.h"

#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"

#include <algorithm>
#include <array>
#include <memory>

namespace VelmAlgorithm {

namespace {

/// In usual radii. A scan is thinnest at grazing angles, by about this much; what is thinner still is not a surface.
constexpr float kIsolated = 4.0F;

/// A share of the radius that holds a point's neighbours. The nearer half of them lie within half of it even where a
/// scan leaves only a line of points; within this share, they are a cluster of a few points, and the rest other data.
/// Such a cluster is as dense as its nearer half says: one sliver of a face, seen deep in a slot, would otherwise stand
/// for all the surface out to the slot's other wall.
constexpr float kBunched = 1.0F / 3;

/// The inverse of the share of the points that may set the finest resolution: enough for a close-up among overview
/// scans, and more than a few strays that happen to lie close together.
constexpr std::size_t kDenseShare = 10;

/// The lower median, so that a point with as many strays as surface points among its neighbours still counts as a
/// stray.
template <typename Values>
float lower_median(Values& values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

Density::Density(const PointIndex& index, const std::vector<float>& scanSpacings)
    : radii_(index.points().size(), 0.0F), usualRadii_(radii_.size(), 0.0F)
{
    if (radii_.size() <= kNeighbours)
        return;
    using Around = std::array<std::uint32_t, kNeighbours>;
    // Not cleared first: the threads that fill it then touch its pages each.
    const std::unique_ptr<Around[]> neighbours(new Around[radii_.size()]);
    std::vector<float> nearerRadii(radii_.size());
    for_each_index(radii_.size(), [&](int i) {
        const PointIndex::Neighbours found = index.nearest(index.points()[i], kNeighbours + 1);
        radii_[i] = std::sqrt(found.squaredDistances[found.count - 1]);
        nearerRadii[i] = std::sqrt(found.squaredDistances[kNeighbours / 2]);
        std::copy_n(found.indices.begin() + 1, kNeighbours, neighbours[i].begin());
    });
    std::vector<float> sorted = radii_;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    medianRadius_ = *middle;
    // The denser points all lie before the middle now.
    const auto dense = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / kDenseShare);
    std::nth_element(sorted.begin(), dense, middle);
    denseRadius_ = *dense;
    for_each_index(radii_.size(), [&](int i) {
        std::array<float, kNeighbours> around;
        std::transform(neighbours[i].begin(), neighbours[i].end(), around.begin(),
                       [&](std::uint32_t k) { return radii_[k]; });
        usualRadii_[i] = lower_median(around);
        if (!scanSpacings.empty() && scanSpacings[i] > 0)
            usualRadii_[i] = std::min(usualRadii_[i], scanSpacings[i] / std::sqrt(kAreaPerSquaredRadius));
    });
    for_each_index(radii_.size(), [&](int i) {
        if (radii_[i] > kIsolated * usualRadii_[i])
            radii_[i] = 0;
        else if (nearerRadii[i] > 0 && nearerRadii[i] < kBunched * radii_[i])
            radii_[i] = std::sqrt(2.0F) * nearerRadii[i]; // which holds twice as many at the same density
    });
}

double Density::totalArea() const
{
    double total = 0;
    for (std::size_t i = 0; i < radii_.size(); ++i)
        total += area(i);
    return total;
}

} // namespace VelmAlgorithm
