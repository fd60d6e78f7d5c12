#pragma once

#include <functional>

namespace VelmPostProcess {

/// The result of `work`, or 1 when it throws. The exception is logged under the name `what` and goes no further.
int resultOrFailure(const char* what, const std::function<int()>& work) noexcept;

} // namespace VelmPostProcess
