#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace VelmAlgorithm {

/// What the operating system says about physical memory, in bytes.
struct MemoryStatistics {
    std::uint64_t total = 0;
    std::optional<std::uint64_t> available; ///< empty when the page statistics cannot be read
    std::uint64_t pageSize = 4096;
};

#ifdef __linux__
/// What the control groups of a process leave it, in bytes: the tightest limit and the least room under any limit.
struct GroupMemory {
    std::uint64_t limit = 0;
    std::uint64_t available = 0;
};

/// Reads the memory limits of the group named for this process in `membership` (a copy of /proc/self/cgroup) and of
/// each group above it, from the cgroup v2 files under `root`, or else the v1 files under `root`/memory. The page
/// cache that the kernel can drop ("inactive_file") counts as room. Empty when no group has a limit ("max").
std::optional<GroupMemory> groupMemory(const std::string& root = "/sys/fs/cgroup",
                                       const std::string& membership = "/proc/self/cgroup");
#endif

/// Physical memory figures, on macOS and on Linux, where a control group's limit counts where it is smaller. Safe
/// from any thread.
class MemoryGetMacOS {
public:
    /// Bytes and pages. False, with only `total` written, when the page statistics cannot be read.
    static bool getPhyMemInfo(unsigned long& total, unsigned long& available, unsigned long& totalPages,
                              unsigned long& availablePages);
    /// The available bytes, or the total when the page statistics cannot be read.
    static unsigned long long current_mem();

    /// Puts fixed figures in the place of the operating system's; `std::nullopt` goes back to those.
    static void setStatistics(const std::optional<MemoryStatistics>& statistics);
};

/// Hands the getter's value to the callback: once before the constructor returns, then every `periodMs` on a thread of
/// its own.
class MemoryMonitor {
public:
    MemoryMonitor(std::function<unsigned long long()> getter, std::function<void(unsigned long long)> callback,
                  unsigned periodMs);
    ~MemoryMonitor();

    /// No callback runs once this has returned. May be called again.
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

/// The first and the largest `current_mem()` over a stretch of work, sampled every 10 ms, for the log.
class MemoryWatch {
public:
    MemoryWatch();

    void stop() { monitor_.stop(); }
    unsigned long long firstMiB() const { return first_ >> 20; }
    unsigned long long largestMiB() const { return largest_ >> 20; }

private:
    std::atomic<unsigned long long> first_{0};
    std::atomic<unsigned long long> largest_{0};
    MemoryMonitor monitor_;
};

} // namespace VelmAlgorithm
