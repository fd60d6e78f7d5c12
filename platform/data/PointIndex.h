#pragma once

#include "platform/data/BoundingBox.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace VelmAlgorithm {

/// Finds nearest points in a k-d tree. Any number of threads may search at once.
class PointIndex {
public:
    static constexpr int kMaxNeighbours = 32;

    /// The first `count` entries are set, nearest first.
    struct Neighbours {
        int count = 0;
        std::array<std::uint32_t, kMaxNeighbours> indices;
        std::array<float, kMaxNeighbours> squaredDistances;
    };

    /// The points must be finite; there may be none.
    explicit PointIndex(std::vector<Eigen::Vector3f> points);
    PointIndex(PointIndex&&) noexcept;
    PointIndex& operator=(PointIndex&&) noexcept;
    ~PointIndex();

    const std::vector<Eigen::Vector3f>& points() const;

    /// Up to `count` points nearer to `place` than `reach`. A short reach makes searches far from all points quick.
    /// Of points at one distance, any may come; one nearer than the last found by under a part in 100,000 of the
    /// squared distance may be passed over for it, so that searches among coincident points end.
    Neighbours nearest(const Eigen::Vector3f& place, int count,
                       float reach = std::numeric_limits<float>::infinity()) const;

    /// The points in the box, its faces included, in the order of their indices.
    std::vector<std::uint32_t> within(const BoundingBox& box) const;

private:
    struct Tree;
    std::unique_ptr<Tree> tree_;
};

} // namespace VelmAlgorithm
