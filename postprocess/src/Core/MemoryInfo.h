#pragma once

#include "platform/framework/Memory.h"

#include <QtGlobal>

namespace VelmPostProcess {

/// Physical memory in bytes and in pages. False, with all but `total` zero, when the page statistics cannot be read.
bool getPhyMemInfo(unsigned long& total, unsigned long& available, unsigned long& totalPages,
                   unsigned long& availablePages);

/// In bytes; known even when the page statistics are not.
unsigned long getTotalPhyMem();

/// The figures that only Windows has. Elsewhere all four become 0, and the result, 0, says that there are none.
int getWindowsMemInfo(unsigned long long&, unsigned long long&, unsigned long long&, unsigned long long&);

/// Logs the memory figure when it is made, and the largest since then on `print`.
class Q_DECL_EXPORT MemoryMonitorPrinter {
public:
    /// The name is borrowed, and may be null.
    explicit MemoryMonitorPrinter(const char* name);

    /// Ends the sampling.
    void print();

private:
    const char* name_;
    VelmAlgorithm::MemoryWatch watch_;
};

} // namespace VelmPostProcess
