#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace VelmAlgorithm::Texturing {

/// Calls `body(i)` for i from 0 to `count` - 1, in any order and on any thread.
template <class Count, class Body>
void in_parallel(Count count, const Body& body)
{
    tbb::parallel_for(tbb::blocked_range<int>(0, static_cast<int>(count)), [&](const tbb::blocked_range<int>& range) {
        for (int i = range.begin(); i != range.end(); ++i)
            body(i);
    });
}

} // namespace VelmAlgorithm::Texturing
