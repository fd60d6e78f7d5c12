#include "platform/reconstruction/inner/SightLines.h"

#include "platform/data/Parallel.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace VelmAlgorithm {

namespace {

/// A frame with fewer points says too little about the space in front of it.
constexpr std::size_t kFewestPoints = 64;

/// Within a cell, a sloping surface may come this many of the frame's point distances nearer than its nearest point.
constexpr float kPitchesOfDoubt = 2;

/// Points bunched in a corner of their frame, beside a stray one, or along a line, must not give a grid out of all
/// proportion to them.
constexpr float kMostCellsPerPoint = 4;

Eigen::Vector2f slope_of(const Eigen::Vector3f& point)
{
    return {point.x() / point.z(), point.y() / point.z()};
}

} // namespace

void SightLines::add(const Sources& sources)
{
    std::vector<std::optional<View>> views(sources.size());
    for_each_task(sources.size(), [&](std::size_t i) {
        if (!sources[i].mesh && sources[i].fromOrigin)
            views[i] = viewOf(sources[i]);
    });
    for (std::optional<View>& view : views) {
        if (view)
            views_.push_back(std::make_shared<const View>(std::move(*view)));
    }
}

void SightLines::add(const SightLines& other)
{
    views_.insert(views_.end(), other.views_.begin(), other.views_.end());
}

std::optional<SightLines::View> SightLines::viewOf(const Source& frame)
{
    std::vector<Eigen::Vector3f> points;
    const UsablePoints isUsable(frame);
    for (std::size_t i = 0; i < frame.cloud->vCoords.size(); ++i) {
        if (!isUsable(i))
            continue;
        const Eigen::Vector3f& point = frame.cloud->vCoords[i];
        if (!(point.z() > 0))
            return std::nullopt;
        points.push_back(point);
    }
    if (points.size() < kFewestPoints)
        return std::nullopt;

    Eigen::AlignedBox2f slopes;
    for (const Eigen::Vector3f& point : points)
        slopes.extend(slope_of(point));
    View view;
    view.toScanner = frame.placement.rotation.transpose().cast<float>();
    view.origin = frame.placement.translation.cast<float>();
    view.corner = slopes.min();
    const Eigen::Vector2f extent = slopes.sizes();
    const auto count = static_cast<float>(points.size());
    // The finest cell that gives the points no more than so many cells each, however thin a strip they make.
    const auto finest = [&](float cellsPerPoint) {
        return std::max(std::sqrt(extent.prod() / (cellsPerPoint * count)),
                        extent.maxCoeff() / (cellsPerPoint * count));
    };
    // A first grid as fine as if the points covered all of it shows how much of it they cover, and so their pitch.
    view.fill(points, extent, finest(1));
    const auto isCovered = [](float range) { return range > 0; };
    const auto covered = static_cast<float>(std::count_if(view.ranges.begin(), view.ranges.end(), isCovered));
    view.fill(points, extent, std::max(view.cell * std::sqrt(covered / count), finest(kMostCellsPerPoint)));
    if (!(view.cell > 0))
        return std::nullopt;
    return view;
}

void SightLines::View::fill(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector2f& extent, float size)
{
    cell = size;
    if (!(cell > 0))
        return;
    columns = static_cast<int>(extent.x() / cell) + 1;
    rows = static_cast<int>(extent.y() / cell) + 1;
    ranges.assign(static_cast<std::size_t>(columns) * rows, 0.0F);
    for (const Eigen::Vector3f& point : points) {
        const Eigen::Vector2f at = (slope_of(point) - corner) / cell;
        float& range = ranges[static_cast<std::size_t>(at.y()) * columns + static_cast<std::size_t>(at.x())];
        range = range == 0 ? point.norm() : std::min(range, point.norm());
    }
}

template <typename Test>
bool SightLines::anyRayAround(const Eigen::Vector3f& place, const Test& test) const
{
    return std::any_of(views_.begin(), views_.end(), [&](const std::shared_ptr<const View>& shared) {
        const View& view = *shared;
        const Eigen::Vector3f seen = view.toScanner * (place - view.origin);
        if (!(seen.z() > 0))
            return false;
        const Eigen::Vector2f at = (slope_of(seen) - view.corner) / view.cell;
        if (!(at.x() >= 0 && at.y() >= 0 && at.x() < static_cast<float>(view.columns) &&
              at.y() < static_cast<float>(view.rows)))
            return false;
        const float range =
            view.ranges[static_cast<std::size_t>(at.y()) * view.columns + static_cast<std::size_t>(at.x())];
        return range > 0 && test(range - seen.norm(), kPitchesOfDoubt * view.cell * seen.z());
    });
}

bool SightLines::seeThrough(const Eigen::Vector3f& place, float margin) const
{
    return anyRayAround(place, [&](float beyond, float doubt) { return beyond > std::max(margin, doubt); });
}

bool SightLines::passes(const Eigen::Vector3f& place) const
{
    return anyRayAround(place, [](float /*beyond*/, float /*doubt*/) { return true; });
}

} // namespace VelmAlgorithm
