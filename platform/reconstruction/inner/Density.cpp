#include "platform/reconstruction/inner/Density.h"

#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"

namespace VelmAlgorithm {

namespace {

/// In median radii. A scan is thinnest at grazing angles, by about this much; what is thinner still is not a surface.
constexpr float kIsolated = 4.0F;

} // namespace

Density::Density(const PointIndex& index) : radii_(index.points().size(), 0.0F)
{
    if (radii_.size() <= kNeighbours)
        return;
    for_each_index(radii_.size(), [&](int i) {
        const PointIndex::Neighbours found = index.nearest(index.points()[i], kNeighbours + 1);
        radii_[i] = std::sqrt(found.squaredDistances[found.count - 1]);
    });
    std::vector<float> sorted = radii_;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    medianRadius_ = *middle;
    std::replace_if(
        radii_.begin(), radii_.end(), [&](float radius) { return radius > kIsolated * medianRadius_; }, 0.0F);
}

double Density::totalArea() const
{
    double total = 0;
    for (std::size_t i = 0; i < radii_.size(); ++i)
        total += area(i);
    return total;
}

} // namespace VelmAlgorithm
