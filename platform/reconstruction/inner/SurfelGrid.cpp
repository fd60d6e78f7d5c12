/*
 * Sums samples into the cells of a lattice in rounds, each of which runs its steps one after
 * another and each step in parallel. A round collects the samples batch by batch, places the
 * lattice if nothing has yet, sorts each batch's samples by shard, and then lets one task per
 * shard add them up. Since a cell belongs to one shard, the sums need no locks. The readers gather
 * the cells of all shards and sort them by key, so the shards leave no trace in the results. They
 * read what the adding calls write without any lock, so they must not overlap with them.
 */
#include "platform/reconstruction/inner/SurfelGrid.h"

#include "platform/data/Parallel.h"
#include "platform/reconstruction/inner/Failure.h"

#include <tbb/parallel_sort.h>

#include <array>
#include <numeric>

namespace VelmAlgorithm {

namespace {

constexpr std::size_t kShards = 61;
constexpr std::size_t kItemsPerBatch = 2048;
// A round holds the samples of at most 64 * 2048 = 131072 items at a time, which bounds the memory
// however many items come.
constexpr std::size_t kBatchesAtOnce = 64;

/// A cell holds up to this many surfels, for the faces of a thin wall or a sharp edge.
constexpr std::uint64_t kSides = 4;
/// Normals whose angle has a smaller cosine belong to different sides.
constexpr float kSameSide = 0.5F;

constexpr double kMaxStrayShare = 0.01;

/// Cubes of 8 cells a side stay together, which keeps a thread's accesses close to each other.
std::size_t shard_of(std::uint64_t key)
{
    // The low 9 bits of a key are 3 for each axis, so keys 0 to 511 go to shard 0, 512 to 1023 to
    // shard 1, and after 61 such cubes shard 0 comes again.
    return (key >> 9U) % kShards;
}

} // namespace

/// The samples of a run of items.
struct SurfelGrid::Batch {
    struct Entry {
        std::uint64_t key;
        std::size_t sample;
    };

    Surfels samples;
    std::vector<Entry> entries; ///< Shard by shard, without the strays.
    // The entries of shard s run from shardStarts[s] up to shardStarts[s + 1]; the last element is
    // the number of all entries.
    std::array<std::size_t, kShards + 1> shardStarts;
};

std::vector<Eigen::Vector3f> positions_of(const Surfels& surfels)
{
    std::vector<Eigen::Vector3f> positions(surfels.size());
    for_each_index(surfels.size(), [&](int i) { positions[i] = surfels[i].position; });
    return positions;
}

SurfelGrid::SurfelGrid(float cellSize, std::size_t keptPerSide)
    : cellSize_(cellSize), keptPerSide_(keptPerSide), shards_(kShards)
{
}

void SurfelGrid::add(std::size_t items, const Sampler& sampler)
{
    addRuns(items, [&](std::size_t first, std::size_t end, Surfels& samples) {
        for (std::size_t item = first; item < end; ++item)
            sampler(item, samples);
    });
}

void SurfelGrid::addRuns(std::size_t items, const RunSampler& sampler)
{
    std::vector<Batch> batches;
    for (std::size_t done = 0; done < items; done += kBatchesAtOnce * kItemsPerBatch) {
        // Rounded up, so 5000 items make 3 batches, the last with 904. In a shorter last round the
        // resize also drops the batches left from the round before, which would otherwise be
        // counted again.
        batches.resize(std::min(kBatchesAtOnce, (items - done + kItemsPerBatch - 1) / kItemsPerBatch));
        for_each_task(batches.size(), [&](std::size_t b) {
            const std::size_t first = done + b * kItemsPerBatch;
            batches[b].samples.clear();
            batches[b].samples.reserve(kItemsPerBatch);
            sampler(first, std::min(items, first + kItemsPerBatch), batches[b].samples);
        });
        // Must come before the sorting, since inCells() reads the origin. If no batch brought a
        // sample, the origin stays unset, but then nothing below asks for a place either.
        if (!origin_)
            anchorIn(batches);
        for_each_task(batches.size(), [&](std::size_t b) { sortIntoShards(batches[b]); });
        for_each_task(kShards, [&](std::size_t shard) {
            // Going through the batches in order gives each cell its samples in the order of the
            // items, so that rounding, the choice of sides and the samples kept don't vary with
            // the threads.
            for (const Batch& batch : batches) {
                for (std::size_t i = batch.shardStarts[shard]; i < batch.shardStarts[shard + 1]; ++i)
                    accumulate(shards_[shard], batch.samples[batch.entries[i].sample], batch.entries[i].key);
            }
        });
        for (const Batch& batch : batches) {
            samples_ += batch.samples.size();
            strays_ += batch.samples.size() - batch.entries.size();
        }
    }
}

void SurfelGrid::add(const Surfels& samples)
{
    add(samples.size(), [&](std::size_t i, Surfels& out) { out.push_back(samples[i]); });
}

/// The median, since the first sample may be a stray.
void SurfelGrid::anchorIn(const std::vector<Batch>& batches)
{
    const auto batch = std::find_if(batches.begin(), batches.end(), [](const Batch& b) { return !b.samples.empty(); });
    if (batch == batches.end())
        return;
    std::vector<Eigen::Vector3f> positions = positions_of(batch->samples);
    // With an even count this is the upper of the two middle ones: of 1, 2, 3 and 900 it takes 3,
    // and the far value has no pull.
    const auto middle = positions.begin() + static_cast<std::ptrdiff_t>(positions.size() / 2);
    origin_.emplace();
    for (int axis = 0; axis < 3; ++axis) {
        // Each pass reorders whole positions, which does no harm to the next, as the median along
        // one axis doesn't depend on the order left by another.
        std::nth_element(positions.begin(), middle, positions.end(),
                         [axis](const auto& a, const auto& b) { return a[axis] < b[axis]; });
        (*origin_)[axis] = (*middle)[axis] - kOriginShift * cellSize_;
    }
}

void SurfelGrid::sortIntoShards(Batch& batch) const
{
    std::vector<Batch::Entry> unsorted;
    unsorted.reserve(batch.samples.size());
    batch.shardStarts.fill(0);
    for (std::size_t i = 0; i < batch.samples.size(); ++i) {
        const Eigen::Vector3f place = inCells(batch.samples[i].position);
        // Tested while the place is still in floating point, before it is turned into whole cells
        // and a key, which hold only a limited range. A stray gets no entry but stays among the
        // batch's samples, which is how addRuns() counts it.
        if ((place.array().abs() < static_cast<float>(kLatticeReach - 1)).all()) {
            unsorted.push_back({lattice_key(floor_of(place)), i});
            // Counted one element further on, so that the running sum turns counts into starts:
            // counts of 2, 0 and 3 become 0, 2, 2, 5.
            ++batch.shardStarts[shard_of(unsorted.back().key) + 1];
        }
    }
    std::partial_sum(batch.shardStarts.begin(), batch.shardStarts.end(), batch.shardStarts.begin());
    // A copy, because these positions advance as entries are placed, while accumulation still
    // needs the starts. Entries of one shard keep the order of their samples.
    auto next = batch.shardStarts;
    batch.entries.resize(unsorted.size());
    for (const Batch::Entry& entry : unsorted)
        batch.entries[next[shard_of(entry.key)]++] = entry;
}

void SurfelGrid::accumulate(Shard& shard, const Surfel& sample, std::uint64_t key) const
{
    const Eigen::Vector3f place = inCells(sample.position);
    for (std::uint64_t side = 0; side < kSides; ++side) {
        // The sides of a cell have neighbouring keys, 4 * key to 4 * key + 3. A further side is
        // made only when those before it have refused the sample.
        const auto number = static_cast<std::size_t>(shard.numbers.insert(key * kSides + side));
        if (number == shard.cells.size())
            shard.cells.push_back({floor_of(place), {Eigen::Vector3f::Zero(), Eigen::Vector3f::Zero(), 0}});
        Cell& cell = shard.cells[number];
        // Refuses a normal more than 60 degrees off the side's sum. A new side has a zero sum, so
        // the test reads 0 < 0 and it takes its first sample; no cell therefore stays without
        // weight. The first side that fits is taken, not the closest, and a sample that none of
        // the four takes is left out of the sums.
        if (cell.sum.normal.dot(sample.normal) < kSameSide * cell.sum.normal.norm())
            continue;
        keep(shard, number, sample);
        // Offsets within the cell stay between 0 and 1, so the sum keeps a precision that
        // coordinates far from the origin would lose.
        cell.sum.position += sample.weight * (place - cell.place.cast<float>());
        cell.sum.normal += sample.weight * sample.normal;
        cell.sum.weight += sample.weight;
        cell.sum.color += sample.colorWeight * sample.color;
        cell.sum.colorWeight += sample.colorWeight;
        // Keeps the least positive spacing, with 0 as unknown: after 0, 0.3 and 0.2 the cell holds
        // 0.2, and a later 0 changes nothing.
        if (sample.scanSpacing > 0 && !(cell.sum.scanSpacing > 0 && cell.sum.scanSpacing <= sample.scanSpacing))
            cell.sum.scanSpacing = sample.scanSpacing;
        return;
    }
}

/// Reservoir sampling: the n-th sample to come takes the place of one kept, at random, with a chance of k in n. The
/// draws follow the cell and the count, so the samples kept depend on their order alone.
void SurfelGrid::keep(Shard& shard, std::size_t number, const Surfel& sample) const
{
    if (keptPerSide_ == 0)
        return;
    if (shard.came.size() <= number) {
        shard.came.resize(number + 1, 0);
        shard.kept.resize((number + 1) * keptPerSide_);
    }
    // The count before this sample, so the first `keptPerSide_` samples fill the slots in turn.
    const std::uint32_t came = shard.came[number]++;
    std::size_t slot = came;
    if (came >= keptPerSide_) {
        const std::uint64_t draw = scrambled(scrambled(shard.numbers.keys()[number]) ^ came) >> 32U;
        // With 4 kept and 9 already come, the draw is from 0 to 9, and the tenth sample replaces
        // one in the 4 cases below 4.
        slot = draw % (came + 1);
        if (slot >= keptPerSide_)
            return;
    }
    shard.kept[number * keptPerSide_ + slot] = {sample.position, sample.normal, sample.weight};
}

Surfels SurfelGrid::kept() const
{
    std::vector<std::pair<std::uint64_t, std::pair<const Shard*, std::size_t>>> order;
    order.reserve(std::accumulate(shards_.begin(), shards_.end(), std::size_t{0},
                                  [](std::size_t sum, const Shard& shard) { return sum + shard.came.size(); }));
    for (const Shard& shard : shards_) {
        for (std::size_t i = 0; i < shard.came.size(); ++i)
            order.push_back({shard.numbers.keys()[i], {&shard, i}});
    }
    // No two cells share a key, so the order is fully determined.
    tbb::parallel_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> starts(order.size() + 1, 0);
    // A side may have seen more samples than it has slots: with 4 kept, counts of 2 and 9 give
    // starts of 0, 2 and 6. Knowing its start, each side can be copied in parallel.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& [shard, number] = order[i].second;
        starts[i + 1] = starts[i] + std::min<std::size_t>(shard->came[number], keptPerSide_);
    }
    Surfels samples(starts.back());
    for_each_index(order.size(), [&](int i) {
        const auto& [shard, number] = order[i].second;
        for (std::size_t k = 0; k < starts[i + 1] - starts[i]; ++k) {
            const Kept& one = shard->kept[number * keptPerSide_ + k];
            samples[starts[i] + k] = {one.position, one.normal, one.weight};
        }
    });
    return samples;
}

std::size_t SurfelGrid::keptSize() const
{
    std::size_t count = 0;
    for (const Shard& shard : shards_) {
        for (const std::uint32_t came : shard.came)
            count += std::min<std::size_t>(came, keptPerSide_);
    }
    return count;
}

Surfels SurfelGrid::surfels() const
{
    // Of 1000 samples, 10 may be strays. An empty grid passes and gives no surfels.
    require(static_cast<double>(strays_) <= kMaxStrayShare * static_cast<double>(samples_), kIllegalInput);
    std::vector<std::pair<std::uint64_t, const Cell*>> order;
    order.reserve(size());
    for (const Shard& shard : shards_) {
        for (std::size_t i = 0; i < shard.cells.size(); ++i)
            order.emplace_back(shard.numbers.keys()[i], &shard.cells[i]);
    }
    tbb::parallel_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    Surfels means(order.size());
    for_each_index(order.size(), [&](int i) {
        const auto& [place, sum] = *order[i].second;
        means[i] = sum;
        // Undoes the sum of offsets: the mean offset is added to the cell's corner, then scaled to
        // millimetres and moved by the origin.
        means[i].position = *origin_ + cellSize_ * (place.cast<float>() + sum.position / sum.weight);
        // The sum can't have cancelled out, since each normal lay within 60 degrees of the sum it
        // joined and so lengthened it.
        means[i].normal = (sum.normal / sum.weight).normalized();
        if (sum.colorWeight > 0)
            means[i].color /= sum.colorWeight;
    });
    return means;
}

std::size_t SurfelGrid::size() const
{
    // Counts sides, not cubes: a thin wall with both faces in one cube counts twice.
    return std::accumulate(shards_.begin(), shards_.end(), std::size_t{0},
                           [](std::size_t sum, const Shard& shard) { return sum + shard.cells.size(); });
}

} // namespace VelmAlgorithm
