#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <vector>

namespace VelmAlgorithm {

inline constexpr size_t kParallelChunk = 4096;

/// Calls `body(i)` for every i below `count`, on any thread and in any order.
template <typename Body>
void for_each_index(size_t count, const Body& body)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kParallelChunk), [&](const auto& range) {
        for (size_t i = range.begin(); i != range.end(); ++i)
            body(static_cast<int>(i));
    });
}

/// The same for calls that may each be worth a thread.
template <typename Body>
void for_each_task(size_t count, const Body& body)
{
    tbb::parallel_for(0, static_cast<int>(count), body);
}

/// Calls `body(i, found)` for every i below `count`, in parallel, and returns what the calls appended to `found`, in
/// the order of i.
template <typename Item, typename Body>
std::vector<Item> collect_by_index(size_t count, const Body& body)
{
    std::vector<std::vector<Item>> chunks((count + kParallelChunk - 1) / kParallelChunk);
    tbb::parallel_for(size_t{0}, chunks.size(), [&](size_t chunk) {
        const size_t last = std::min(count, (chunk + 1) * kParallelChunk);
        for (size_t i = chunk * kParallelChunk; i != last; ++i)
            body(static_cast<int>(i), chunks[chunk]);
    });
    size_t total = 0;
    for (const auto& chunk : chunks)
        total += chunk.size();
    std::vector<Item> items;
    items.reserve(total);
    for (const auto& chunk : chunks)
        items.insert(items.end(), chunk.begin(), chunk.end());
    return items;
}

} // namespace VelmAlgorithm
