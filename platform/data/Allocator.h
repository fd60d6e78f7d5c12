#pragma once

#include <cstddef>

namespace VelmAlgorithm {

/// For memory that one library allocates and another releases. vx_malloc() throws std::bad_alloc.
void* vx_malloc(std::size_t size);
void vx_free(void* memory) noexcept;

} // namespace VelmAlgorithm
