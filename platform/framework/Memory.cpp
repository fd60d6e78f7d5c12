/*
 * Reports total and available physical memory and samples it over time. A query first looks for
 * fixed figures set in place of the system's, and otherwise asks the Mach kernel on macOS, or
 * sysconf and /proc/meminfo elsewhere; on Linux the limits of the process's control groups then
 * narrow the result. An empty available figure means that it could not be read, and callers either
 * report failure or fall back to the total. The monitor runs a getter and a callback on its own
 * thread, and the watch builds on it to keep the first and the largest sample.
 */
#include "platform/framework/Memory.h"

#include <algorithm>
#include <chrono>

#ifdef __APPLE__
#include <mach/mach.h>
#include <sys/sysctl.h>
#else
#include <fstream>
#include <limits>
#include <locale>
#include <string>
#include <unistd.h>
#endif

namespace VelmAlgorithm {
namespace {

#ifdef __APPLE__

/// Every page that is neither active nor wired counts as available.
MemoryStatistics systemStatistics()
{
    MemoryStatistics statistics;
    int name[] = {CTL_HW, HW_MEMSIZE};
    std::size_t length = sizeof statistics.total;
    sysctl(name, 2, &statistics.total, &length, nullptr, 0);

    // Kept in a static because each call of mach_host_self adds a reference to the port.
    static const mach_port_t host = mach_host_self();
    vm_size_t pageSize = 0;
    vm_statistics64_data_t pages{};
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    // On failure only the total is filled in, and the empty available figure tells the callers so.
    if (host_page_size(host, &pageSize) != KERN_SUCCESS ||
        host_statistics64(host, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&pages), &count) != KERN_SUCCESS)
        return statistics;
    // Widened to 64 bits before the arithmetic: 1,500,000 pages of 16384 bytes are 24,576,000,000
    // bytes, more than 32 bits can hold.
    const std::uint64_t used = (std::uint64_t{pages.active_count} + pages.wire_count) * pageSize;
    statistics.pageSize = pageSize;
    // The cap keeps the unsigned subtraction from wrapping round should the used pages exceed the
    // total.
    statistics.available = statistics.total - std::min(used, statistics.total);
    return statistics;
}

#else

/// The kernel's own estimate of what can be had without swapping.
std::optional<std::uint64_t> availableBytes()
{
    std::ifstream file("/proc/meminfo");
    // Keeps the program's global locale from influencing how the numbers are read.
    file.imbue(std::locale::classic());
    std::string name;
    for (std::uint64_t kibibytes = 0; file >> name >> kibibytes;) {
        // The file counts in units of 1024 bytes, so 8,000,000 becomes 8,192,000,000.
        if (name == "MemAvailable:")
            return kibibytes << 10;
        // Skips the unit after the number. Otherwise "kB" would be taken for the next name, and
        // the loop would end at the name that follows it.
        file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

MemoryStatistics systemStatistics()
{
    // sysconf answers -1 on failure, which would turn into a huge unsigned value; 0 is used
    // instead.
    const auto pageSize = static_cast<std::uint64_t>(std::max(sysconf(_SC_PAGESIZE), 0L));
    const auto pages = static_cast<std::uint64_t>(std::max(sysconf(_SC_PHYS_PAGES), 0L));
    MemoryStatistics statistics{pages * pageSize, availableBytes(), pageSize};
#ifdef __linux__
    // Inside a container the group's limit is what the kernel enforces, by ending the process.
    if (const std::optional<GroupMemory> group = groupMemory()) {
        // With 64 GiB in the machine and 40 available, a group limit of 8 GiB with 3 left gives a
        // total of 8 and 3 available.
        statistics.total = std::min(statistics.total, group->limit);
        statistics.available = std::min(statistics.available.value_or(group->available), group->available);
    }
#endif
    return statistics;
}

#endif

#ifdef __linux__

/// cgroup v1 writes the largest page count in place of "max"; anything this large limits nothing.
constexpr std::uint64_t kUnlimited = std::uint64_t{1} << 62;

/// The first number in the file; empty when it cannot be read or says "max".
std::optional<std::uint64_t> numberIn(const std::string& path)
{
    std::ifstream file(path);
    file.imbue(std::locale::classic());
    std::uint64_t value = 0;
    if (file >> value)
        return value;
    return std::nullopt;
}

/// The value of `key` in a file of "key value" lines, 0 when it has none.
std::uint64_t statistic(const std::string& path, const std::string& key)
{
    std::ifstream file(path);
    file.imbue(std::locale::classic());
    std::string name;
    // Each line is just a key and a number, so nothing needs skipping between lines.
    for (std::uint64_t value = 0; file >> name >> value;) {
        if (name == key)
            return value;
    }
    return 0;
}

/// The group's path in the hierarchy of the v2 line ("0::/path"), or of the v1 line that names the memory controller.
std::optional<std::string> groupPath(const std::string& membership, bool unified)
{
    // In "4:cpu,memory:/a/b" the controllers are "cpu,memory" and the path is "/a/b". Only the
    // first two colons separate fields, so a path may contain more.
    std::ifstream file(membership);
    for (std::string line; std::getline(file, line);) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // The added commas make the search match whole names only, at either end of the list as
        // well as in the middle.
        const bool matches = unified ? line.compare(0, first, "0") == 0 && controllers.empty()
                                     : ("," + controllers + ",").find(",memory,") != std::string::npos;
        if (matches)
            return line.substr(second + 1);
    }
    return std::nullopt;
}

/// The file names of one cgroup version.
struct GroupFiles {
    const char* limit;
    const char* usage;
    const char* reclaimable; ///< the statistic in "memory.stat"
};

/// Walks from the group up to `top`, each level that has a limit narrowing the result.
std::optional<GroupMemory> limitsUpTo(const std::string& top, std::string group, const GroupFiles& files)
{
    std::optional<GroupMemory> tightest;
    for (;;) {
        const std::string folder = top + group;
        if (const std::optional<std::uint64_t> limit = numberIn(folder + '/' + files.limit);
            limit && *limit < kUnlimited) {
            const std::uint64_t usage = numberIn(folder + '/' + files.usage).value_or(0);
            const std::uint64_t reclaimable = statistic(folder + "/memory.stat", files.reclaimable);
            // Usage of 700 with 200 reclaimable counts as 500, which leaves room for 500 under a
            // limit of 1000. The files are read one after another and may disagree, so both
            // subtractions are capped at zero.
            const std::uint64_t used = usage - std::min(usage, reclaimable);
            const std::uint64_t room = *limit - std::min(*limit, used);
            if (!tightest)
                tightest = GroupMemory{*limit, room};
            // The two minimums are independent and may come from different levels. A limit of 4
            // GiB with 3 left inside one of 8 GiB with 1 left gives a limit of 4 and 1 available.
            tightest->limit = std::min(tightest->limit, *limit);
            tightest->available = std::min(tightest->available, room);
        }
        const auto slash = group.find_last_of('/');
        if (group.empty() || slash == std::string::npos)
            return tightest;
        group.erase(slash);
    }
}

#endif

// Guards `replacement`, which one thread may set while another reads it.
std::mutex replacementMutex;
std::optional<MemoryStatistics> replacement;

MemoryStatistics currentStatistics()
{
    const std::lock_guard lock(replacementMutex);
    return replacement ? *replacement : systemStatistics();
}

} // namespace

#ifdef __linux__
std::optional<GroupMemory> groupMemory(const std::string& root, const std::string& membership)
{
    // The v2 line can also appear where the memory controller still belongs to v1, so the
    // controllers file must exist under `root` too. Once this branch is taken, v1 is not tried,
    // even when no limit is found. The path "/" becomes empty so that the top level is read once.
    if (const std::optional<std::string> group = groupPath(membership, true);
        group && std::ifstream(root + "/cgroup.controllers"))
        return limitsUpTo(root, *group == "/" ? std::string() : *group,
                          {"memory.max", "memory.current", "inactive_file"});
    if (const std::optional<std::string> group = groupPath(membership, false))
        return limitsUpTo(root + "/memory", *group == "/" ? std::string() : *group,
                          {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"});
    return std::nullopt;
}
#endif

bool MemoryGetMacOS::getPhyMemInfo(unsigned long& total, unsigned long& available, unsigned long& totalPages,
                                   unsigned long& availablePages)
{
    const MemoryStatistics statistics = currentStatistics();
    total = statistics.total;
    if (!statistics.available)
        return false;
    // The page size may be 0 after a failed sysconf, and the divisions below must not divide by
    // it.
    const std::uint64_t pageSize = std::max<std::uint64_t>(statistics.pageSize, 1);
    available = *statistics.available;
    totalPages = total / pageSize;
    availablePages = available / pageSize;
    return true;
}

unsigned long long MemoryGetMacOS::current_mem()
{
    const MemoryStatistics statistics = currentStatistics();
    return statistics.available.value_or(statistics.total);
}

void MemoryGetMacOS::setStatistics(const std::optional<MemoryStatistics>& statistics)
{
    const std::lock_guard lock(replacementMutex);
    replacement = statistics;
}

MemoryMonitor::MemoryMonitor(std::function<unsigned long long()> getter,
                             std::function<void(unsigned long long)> callback, unsigned periodMs)
{
    // Runs on the constructing thread, and before the two functions are moved into the new one.
    callback(getter());
    thread_ = std::thread([this, getter = std::move(getter), callback = std::move(callback), periodMs] {
        std::unique_lock lock(mutex_);
        // Returns false when the period has passed and true once `stopped_` is set. The flag is
        // tested before sleeping, so a stop during a callback is noticed without a further wait.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return stopped_; })) {
            // Released during the callback so that stop can set the flag meanwhile.
            lock.unlock();
            callback(getter());
            lock.lock();
        }
    });
}

MemoryMonitor::~MemoryMonitor()
{
    stop();
}

// Joining waits for a callback in progress, so this must not be called from the callback itself. A
// second call finds the thread no longer joinable and returns.
void MemoryMonitor::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// The monitor calls back while it is being constructed, so it must stay the last member: the
// atomics then exist before the first sample and outlive the thread.
MemoryWatch::MemoryWatch()
    : monitor_(
          &MemoryGetMacOS::current_mem,
          [this](unsigned long long sample) {
              // 0 stands for no sample yet.
              if (first_ == 0)
                  first_ = sample;
              // Load and store are separate steps, which suffices because samples arrive one at a
              // time.
              largest_ = std::max(largest_.load(), sample);
          },
          10)
{
}

} // namespace VelmAlgorithm
