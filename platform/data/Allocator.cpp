/*
 * Forwards both calls to the global operators new and delete; freeing null does nothing.
 */
#include "platform/data/Allocator.h"

#include <new>

namespace VelmAlgorithm {

void* vx_malloc(std::size_t size)
{
    return ::operator new(size);
}

void vx_free(void* memory) noexcept
{
    ::operator delete(memory);
}

} // namespace VelmAlgorithm
