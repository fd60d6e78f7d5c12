#pragma once

// Integer places in space as 60-bit keys, and a table to find things by them.

#include "platform/data/CubesAround.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <vector>

namespace VelmAlgorithm {

/// A place has a key when no coordinate is this far from 0.
inline constexpr int kLatticeReach = 1 << 19;

/// Each number below 1024 with its bits spread apart by two zeros.
inline constexpr std::array<std::uint64_t, 1024> kSpreadTenBits = [] {
    std::array<std::uint64_t, 1024> table{};
    for (std::uint64_t value = 0; value < table.size(); ++value) {
        for (std::uint64_t bit = 0; bit < 10; ++bit)
            table[value] |= (value >> bit & 1U) << (3 * bit);
    }
    return table;
}();

/// The bits of the coordinates interleaved (Morton order): neighbours in space are mostly neighbours in key order, and
/// dropping the last three bits gives the cube of twice the size.
inline std::uint64_t lattice_key(const Eigen::Vector3i& place)
{
    const auto spread = [](int coordinate) {
        auto bits = static_cast<std::uint64_t>(std::int64_t{coordinate} + kLatticeReach);
        // Places in reach, ten bits at a time; the shifts and masks below give the same.
        if (bits >> 21U == 0)
            return kSpreadTenBits[bits & 1023U] | kSpreadTenBits[bits >> 10U & 1023U] << 30U | (bits >> 20U) << 60U;
        bits = (bits | bits << 32U) & 0x001f00000000ffffU;
        bits = (bits | bits << 16U) & 0x001f0000ff0000ffU;
        bits = (bits | bits << 8U) & 0x100f00f00f00f00fU;
        bits = (bits | bits << 4U) & 0x10c30c30c30c30c3U;
        return (bits | bits << 2U) & 0x1249249249249249U;
    };
    return spread(place.x()) | spread(place.y()) << 1U | spread(place.z()) << 2U;
}

inline Eigen::Vector3i floor_of(const Eigen::Vector3f& point)
{
    const Eigen::Vector3i truncated = point.cast<int>();
    return truncated - (point.array() < truncated.cast<float>().array()).cast<int>().matrix();
}

/// Spreads keys evenly over the high bits (Fibonacci hashing).
inline std::uint64_t scrambled(std::uint64_t key)
{
    return key * 0x9e3779b97f4a7c15U;
}

/// Numbers keys in the order in which they first come. An open-addressed hash table.
class KeyTable {
public:
    static constexpr int kAbsent = -1;

    int find(std::uint64_t key) const { return slots_[slotOf(key)]; }

    /// The key's number; a new key gets the next one.
    int insert(std::uint64_t key)
    {
        int& slot = slots_[slotOf(key)];
        if (slot != kAbsent)
            return slot;
        const int number = slot = static_cast<int>(keys_.size());
        keys_.push_back(key);
        if (2 * keys_.size() > slots_.size())
            grow();
        return number;
    }

    const std::vector<std::uint64_t>& keys() const { return keys_; }

private:
    std::size_t slotOf(std::uint64_t key) const
    {
        std::size_t slot = scrambled(key) >> (64 - bits_);
        while (slots_[slot] != kAbsent && keys_[slots_[slot]] != key)
            slot = (slot + 1) & (slots_.size() - 1);
        return slot;
    }

    void grow()
    {
        slots_.assign(2 * slots_.size(), kAbsent);
        ++bits_;
        for (std::size_t number = 0; number < keys_.size(); ++number)
            slots_[slotOf(keys_[number])] = static_cast<int>(number);
    }

    int bits_ = 4;
    std::vector<int> slots_ = std::vector<int>(std::size_t{1} << bits_, kAbsent);
    std::vector<std::uint64_t> keys_;
};

} // namespace VelmAlgorithm
