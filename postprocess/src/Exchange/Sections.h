#pragma once

#include "Exchange/TexturePixels.h"

#include <cstdint>
#include <vector>

namespace VelmPostProcess {

class StreamWritable;

/// The progress of a section whose count has not been written yet.
inline constexpr std::int64_t kNotBegun = -1;

/// One part of a result: a count, then that many elements. It borrows the elements and the progress counter, which
/// lasts from chunk to chunk.
struct Section {
    /// A 32-bit count and the elements as they lie in memory; none of them unless `present`.
    template <typename Element>
    static Section of(const std::vector<Element>& elements, std::int64_t& progress, bool present = true)
    {
        return {&progress, present ? std::int64_t(elements.size()) : 0, reinterpret_cast<const char*>(elements.data()),
                int(sizeof(Element)), nullptr};
    }

    /// A 64-bit count of bytes, and the picture as TexturePixels::copyForDisplay() has it, in whole pixels.
    static Section of(const TexturePixels& picture, std::int64_t& progress)
    {
        return {&progress, picture.bytes(), nullptr, 1, &picture};
    }

    bool finished() const { return *progress >= count; }

    std::int64_t* progress;
    std::int64_t count;
    const char* elements;
    int elementBytes;
    const TexturePixels* picture;
};

/// Writes from the start of the stream as many whole counts and elements as fit, going on where the last chunk ended.
/// Returns the bytes written: 0 also when there is no memory to reorder a picture in.
int writeChunk(StreamWritable& stream, const std::vector<Section>& sections);

} // namespace VelmPostProcess
