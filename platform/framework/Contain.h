#pragma once

#include <QtGlobal>

#include <exception>

namespace CommonLib {

/// Runs somebody else's code. What it throws is logged under the name `what` and goes no further.
template <class Work>
void contain(const char* what, Work&& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        qWarning("%s failed: %s", what, error.what());
    } catch (...) {
        qWarning("%s failed with an unknown exception", what);
    }
}

} // namespace CommonLib
