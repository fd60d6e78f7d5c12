#pragma once

#include <fstream>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace VelmBench {

/// The most memory that the process has held since construction, above what it held then. Needs Linux; 0 elsewhere.
class PeakMemory {
public:
    PeakMemory()
    {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = status("VmRSS:");
    }

    double megabytes() const
    {
        return status("VmHWM:") - start_;
    }

private:
    static double status(const std::string& name)
    {
        std::ifstream file("/proc/self/status");
        for (std::string word; file >> word;) {
            if (double kilobytes = 0; word == name && file >> kilobytes)
                return kilobytes / 1024;
        }
        return 0;
    }

    double start_ = 0;
};

} // namespace VelmBench
