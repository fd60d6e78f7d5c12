#pragma once

#include "platform/reconstruction/inner/Lattice.h"

#include <functional>
#include <optional>

namespace VelmAlgorithm {

/// How far a lattice's origin lies from a point of the input, in cells. It keeps flat and regular inputs off the cell
/// walls, where rounding would deal their points out unevenly and decide the signs of their distances.
inline constexpr float kOriginShift = 0.381966F;

/// A measured bit of surface, in the common frame: one point, or the mean of several.
struct Surfel {
    Eigen::Vector3f position;
    Eigen::Vector3f normal; ///< Unit, outward.
    float weight;           ///< Positive; about the number of points behind it.
    Eigen::Vector3f color = Eigen::Vector3f::Zero();
    float colorWeight = 0; ///< The part of `weight` that came with a colour.
    /// Millimetres: how far apart the points of its scan typically lie, the least of several scans'; 0 where no scan
    /// says.
    float scanSpacing = 0;
};

using Surfels = std::vector<Surfel>;

std::vector<Eigen::Vector3f> positions_of(const Surfels& surfels);

/// Averages any number of samples into one surfel for each cube of a lattice and each side of the surface in it, so its
/// size follows the area that was seen and not how often. The result depends on the order of the samples, but not on
/// the number of threads.
class SurfelGrid {
public:
    /// Appends the samples of one item, say a point or a face. It is called from several threads at once.
    using Sampler = std::function<void(std::size_t item, Surfels& samples)>;
    /// Appends those of the items from `first` up to `end`, in order. It is called from several threads at once.
    using RunSampler = std::function<void(std::size_t first, std::size_t end, Surfels& samples)>;

    /// `cellSize` is in millimetres. Where `keptPerSide` is positive, each cell also keeps up to that many of the
    /// samples of each side, drawn evenly from all that came there, for what needs the points and not their means.
    explicit SurfelGrid(float cellSize, std::size_t keptPerSide = 0);

    /// Samples must be finite. Those too far from the first ones to have a lattice key are strays, and left out.
    void add(std::size_t items, const Sampler& sampler);
    void add(const Surfels& samples);
    /// As add(), with the items asked for run by run.
    void addRuns(std::size_t items, const RunSampler& sampler);

    /// Whether samples have placed the lattice. Until then the first samples that come decide where it lies.
    bool isPlaced() const { return origin_.has_value(); }

    /// In lattice order. Fails as illegal input when more than a few samples were strays: the cells are then too small
    /// for the model.
    Surfels surfels() const;

    /// The samples kept, in lattice order, each with its own position, normal and weight.
    Surfels kept() const;

    std::size_t size() const;
    std::size_t keptSize() const;
    float cellSize() const { return cellSize_; }

private:
    /// Weighted sums; that of the positions is of their offsets from the cell's corner, in cells.
    struct Cell {
        Eigen::Vector3i place;
        Surfel sum;
    };

    /// A sample as it came.
    struct Kept {
        Eigen::Vector3f position;
        Eigen::Vector3f normal;
        float weight;
    };

    /// The cells that one thread fills at a time, and of each, its samples kept and how many came.
    struct Shard {
        KeyTable numbers;
        std::vector<Cell> cells;
        std::vector<Kept> kept;
        std::vector<std::uint32_t> came;
    };

    struct Batch;

    void anchorIn(const std::vector<Batch>& batches);
    void sortIntoShards(Batch& batch) const;
    void accumulate(Shard& shard, const Surfel& sample, std::uint64_t key) const;
    void keep(Shard& shard, std::size_t number, const Surfel& sample) const;
    Eigen::Vector3f inCells(const Eigen::Vector3f& position) const { return (position - *origin_) / cellSize_; }

    float cellSize_;
    std::size_t keptPerSide_;
    std::optional<Eigen::Vector3f> origin_;
    std::vector<Shard> shards_;
    std::size_t samples_ = 0;
    std::size_t strays_ = 0;
};

} // namespace VelmAlgorithm
