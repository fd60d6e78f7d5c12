#pragma once

// Inside the engine a failure unwinds to the entry point, which turns it back into a result code.

#include "platform/data/Result.h"

namespace VelmAlgorithm {

struct Failure {
    int code;
};

inline void require(bool condition, int codeOtherwise)
{
    if (!condition)
        throw Failure{codeOtherwise};
}

/// Passes on the failure of a call that returns a result code.
inline void check(int result)
{
    require(result == kSuccess, result);
}

/// Runs `work`, and returns 0 or the code of what it threw.
template <typename Work>
int attempt(const Work& work) noexcept
{
    return guarded([&]() -> int {
        try {
            work();
            return kSuccess;
        } catch (const Failure& failure) {
            return failure.code;
        }
    });
}

} // namespace VelmAlgorithm
