/*
 * Turns an exception from a piece of work into a logged failure result.
 */
#include "Core/Guard.h"

#include "Core/Log.h"

#include <exception>

namespace VelmPostProcess {

int resultOrFailure(const char* what, const std::function<int()>& work) noexcept
{
    try {
        return work();
    } catch (const std::exception& error) {
        VELM_LOG(0) << what << " failed: " << error.what();
    } catch (...) {
        // Without this, an exception not derived from std::exception would end the process at the
        // noexcept boundary.
        VELM_LOG(0) << what << " failed with an unknown exception";
    }
    return 1;
}

} // namespace VelmPostProcess
