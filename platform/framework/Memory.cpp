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

    static const mach_port_t host = mach_host_self();
    vm_size_t pageSize = 0;
    vm_statistics64_data_t pages{};
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    if (host_page_size(host, &pageSize) != KERN_SUCCESS ||
        host_statistics64(host, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&pages), &count) != KERN_SUCCESS)
        return statistics;
    const std::uint64_t used = (std::uint64_t{pages.active_count} + pages.wire_count) * pageSize;
    statistics.pageSize = pageSize;
    statistics.available = statistics.total - std::min(used, statistics.total);
    return statistics;
}

#else

/// The kernel's own estimate of what can be had without swapping.
std::optional<std::uint64_t> availableBytes()
{
    std::ifstream file("/proc/meminfo");
    file.imbue(std::locale::classic());
    std::string name;
    for (std::uint64_t kibibytes = 0; file >> name >> kibibytes;) {
        if (name == "MemAvailable:")
            return kibibytes << 10;
        file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

MemoryStatistics systemStatistics()
{
    const auto pageSize = static_cast<std::uint64_t>(std::max(sysconf(_SC_PAGESIZE), 0L));
    const auto pages = static_cast<std::uint64_t>(std::max(sysconf(_SC_PHYS_PAGES), 0L));
    return {pages * pageSize, availableBytes(), pageSize};
}

#endif

std::mutex replacementMutex;
std::optional<MemoryStatistics> replacement;

MemoryStatistics currentStatistics()
{
    const std::lock_guard lock(replacementMutex);
    return replacement ? *replacement : systemStatistics();
}

} // namespace

bool MemoryGetMacOS::getPhyMemInfo(unsigned long& total, unsigned long& available, unsigned long& totalPages,
                                   unsigned long& availablePages)
{
    const MemoryStatistics statistics = currentStatistics();
    total = statistics.total;
    if (!statistics.available)
        return false;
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
    callback(getter());
    thread_ = std::thread([this, getter = std::move(getter), callback = std::move(callback), periodMs] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return stopped_; })) {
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

MemoryWatch::MemoryWatch()
    : monitor_(
          &MemoryGetMacOS::current_mem,
          [this](unsigned long long sample) {
              if (first_ == 0)
                  first_ = sample;
              largest_ = std::max(largest_.load(), sample);
          },
          10)
{
}

} // namespace VelmAlgorithm
