/*
 * Reports physical memory figures and logs the memory use of a named step.
 */
#include "Core/MemoryInfo.h"

#include "Core/Log.h"

namespace VelmPostProcess {

bool getPhyMemInfo(unsigned long& total, unsigned long& available, unsigned long& totalPages,
                   unsigned long& availablePages)
{
    total = available = totalPages = availablePages = 0;
    return VelmAlgorithm::MemoryGetMacOS::getPhyMemInfo(total, available, totalPages, availablePages);
}

unsigned long getTotalPhyMem()
{
    unsigned long total, available, totalPages, availablePages;
    // The result can be ignored: the call zeroes all four figures first, so none is read
    // uninitialized.
    getPhyMemInfo(total, available, totalPages, availablePages);
    return total;
}

int getWindowsMemInfo(unsigned long long& a, unsigned long long& b, unsigned long long& c, unsigned long long& d)
{
    a = b = c = d = 0;
    return 0;
}

// A null name becomes empty text, since streaming a null character pointer is undefined.
MemoryMonitorPrinter::MemoryMonitorPrinter(const char* name) : name_(name ? name : "")
{
    VELM_LOG(0) << name_ << " begin Memory = " << watch_.firstMiB();
}

void MemoryMonitorPrinter::print()
{
    // Sampling stops first, so the largest figure is final when read.
    watch_.stop();
    VELM_LOG(0) << name_ << "  Max Memory = " << watch_.largestMiB();
}

} // namespace VelmPostProcess
