#pragma once

#include <functional>

namespace VelmAlgorithm {

/// Tells a percentage to a listener that may be empty.
inline void report(const std::function<int(int)>& progress, int percent)
{
    if (progress)
        progress(percent);
}

} // namespace VelmAlgorithm
