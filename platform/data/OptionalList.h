#pragma once

// A list and the flag that says whether it counts, as clouds and meshes have them.

#include <vector>

namespace VelmAlgorithm {

template <class T>
void enable_list(bool& enabled, std::vector<T>& list, std::size_t size, const typename std::vector<T>::value_type& zero)
{
    if (!enabled)
        list.resize(size, zero);
    enabled = true;
}

template <class T>
void disable_list(bool& enabled, std::vector<T>& list)
{
    enabled = false;
    std::vector<T>().swap(list);
}

} // namespace VelmAlgorithm
