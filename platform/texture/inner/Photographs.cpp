/*
 * Hands photographs to a callback while holding only a few in memory. Each lane claims the next
 * wanted entry from a shared counter, borrows that photograph, uses it and gives it back before
 * claiming another, so no more are on loan at once than there are lanes. The callback runs on
 * several lanes at the same time and must allow for that.
 */
#include "platform/texture/inner/Photographs.h"

#include "platform/data/Parallel.h"
#include "platform/data/Result.h"
#include "platform/formats/CompressedImage.h"

#include <atomic>

namespace VelmAlgorithm::Texturing {
namespace {

/// One photograph for as long as it is needed.
class Loan {
public:
    Loan(const TextureFusionImageDataAcquire& source, int index)
        : source_(source), release_(source.image ? source.releaseImage : source.releaseCompressedImage), index_(index)
    {
    }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    ~Loan()
    {
        if (release_)
            release_(index_);
    }

    const ColorImage* fetch()
    {
        if (source_.image)
            return source_.image(index_);
        const CompressedImage* compressed = source_.compressedImage(index_);
        const int result = compressed ? compressed->uncompress(decoded_) : kEmptyData;
        // Running out of memory says nothing about the photograph, so it is thrown instead of
        // being counted as a failed photograph.
        if (result == kNotEnoughMemory)
            throw std::bad_alloc();
        // The decoded image belongs to the loan and ends with it.
        return result == kSuccess ? &decoded_ : nullptr;
    }

private:
    const TextureFusionImageDataAcquire& source_;
    const std::function<void(int)>& release_;
    int index_;
    ColorImage decoded_;
};

} // namespace

std::vector<int> with_photographs(const TextureFusionImageDataAcquire& source, const std::vector<View>& views,
                                  const std::vector<int>& wanted,
                                  const std::function<void(int, const ColorImage&)>& use)
{
    // Bytes rather than vector<bool>, whose packed bits several threads could not write side by
    // side.
    std::vector<char> used(wanted.size(), 0);
    std::atomic<size_t> next{0};
    for_each_task(std::max(source.decodedAtOnce, 1), [&](int /*lane*/) {
        for (size_t i = next++; i < wanted.size(); i = next++) {
            const View& view = views[wanted[i]];
            Loan loan(source, view.index);
            const ColorImage* photograph = loan.fetch();
            if (photograph && photograph->cols() == view.width && photograph->rows() == view.height) {
                use(wanted[i], *photograph);
                used[i] = 1;
            }
        }
    });

    std::vector<int> failed;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!used[i])
            failed.push_back(wanted[i]);
    return failed;
}

} // namespace VelmAlgorithm::Texturing
