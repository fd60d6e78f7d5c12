#include "platform/data/Faces.h"

#include "platform/data/Parallel.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace VelmAlgorithm {

std::vector<int> joined_by(const std::vector<Eigen::Vector3i>& triples, std::size_t count)
{
    // Each item hangs from a lesser one or from itself, which then stands for it. Threads join two items by hanging
    // the greater of the two that stand for them from the lesser, and only while it still hangs from itself.
    std::vector<std::atomic<int>> up(count);
    for_each_index(count, [&](int item) { up[item].store(item, std::memory_order_relaxed); });
    const auto find = [&](int item) {
        for (int above = up[item].load(std::memory_order_relaxed); above != item;) {
            const int further = up[above].load(std::memory_order_relaxed);
            if (further != above)
                up[item].compare_exchange_weak(above, further, std::memory_order_relaxed);
            item = further;
            above = up[item].load(std::memory_order_relaxed);
        }
        return item;
    };
    const auto join = [&](int first, int second) {
        for (;;) {
            int high = find(first);
            int low = find(second);
            if (high == low)
                return;
            if (high < low)
                std::swap(high, low);
            if (up[high].compare_exchange_strong(high, low, std::memory_order_relaxed))
                return;
        }
    };
    for_each_index(triples.size(), [&](int i) {
        join(triples[i][0], triples[i][1]);
        join(triples[i][0], triples[i][2]);
    });
    std::vector<int> root(count);
    for_each_index(count, [&](int item) { root[item] = find(item); });
    return root;
}

CornersAt corners_at(const std::vector<Eigen::Vector3i>& triples, std::size_t count,
                     const std::function<bool(int)>& isUsed)
{
    // Counted and filled on all cores; sorting each item's corners then gives the order one pass would.
    const auto used = [&](int triple) { return !isUsed || isUsed(triple); };
    std::vector<std::atomic<int>> filled(count); // zero
    for_each_index(triples.size(), [&](int triple) {
        if (used(triple)) {
            for (const int item : triples[triple])
                filled[item].fetch_add(1, std::memory_order_relaxed);
        }
    });
    CornersAt at{std::vector<int>(count + 1, 0), {}};
    for (std::size_t item = 0; item < count; ++item) {
        at.starts[item + 1] = at.starts[item] + filled[item].load(std::memory_order_relaxed);
        filled[item].store(at.starts[item], std::memory_order_relaxed);
    }
    at.corners.resize(at.starts[count]);
    for_each_index(triples.size(), [&](int triple) {
        if (used(triple)) {
            for (int corner = 0; corner < 3; ++corner)
                at.corners[filled[triples[triple][corner]].fetch_add(1, std::memory_order_relaxed)] =
                    3 * triple + corner;
        }
    });
    for_each_index(count, [&](int item) {
        std::sort(at.corners.begin() + at.starts[item], at.corners.begin() + at.starts[item + 1]);
    });
    return at;
}

} // namespace VelmAlgorithm
