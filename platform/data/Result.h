#pragma once

#include <new>
#include <stdexcept>

namespace VelmAlgorithm {

/// What every algorithm, reader and writer returns. Hosts see these numbers inside error codes, so they are fixed.
enum Result : int {
    kSuccess = 0,
    kIllegalInput = 2,
    kRunningError = 3,
    kNotEnoughMemory = 7,
    kEmptyData = 13,
};

/// Runs `work`, which returns a result code, and turns whatever it throws into one. Every public entry point of the
/// platform that can throw goes through here.
template <class Work>
int guarded(Work&& work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return kNotEnoughMemory;
    } catch (const std::length_error&) {
        return kNotEnoughMemory;
    } catch (...) {
        return kRunningError;
    }
}

} // namespace VelmAlgorithm
