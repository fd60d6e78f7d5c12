/*
 * Turns lists of images and masks into the records that a fusion reads, and builds the option
 * presets. Image lists become fetch functions over a shared copy of the pointers, while masks are
 * compressed into runs that are searched for each lookup.
 */
#include "platform/texture/TextureRecords.h"

#include "platform/formats/CompressedImage.h"

#include <algorithm>

namespace VelmAlgorithm {
namespace {

constexpr std::array<float, 3> kScannerBlue{0.04F, 0.59F, 0.85F};

/// Makes `source` serve a list of images that know their size, and returns the function that fetches one.
template <class Picture>
auto serve(TextureFusionImageDataAcquire& source, const std::vector<Picture*>& pictures)
{
    // The functions hold a bare pointer to this copy and `state` owns it, so a function taken out
    // of the record works only while the record or a copy of it lives.
    const auto owned = std::make_shared<std::vector<Picture*>>(pictures);
    const auto fetch = [list = owned.get()](int index) -> const Picture* { return list->at(index); };
    source.width = [fetch](int index) { return fetch(index) ? fetch(index)->width() : 0; };
    source.height = [fetch](int index) { return fetch(index) ? fetch(index)->height() : 0; };
    source.count = static_cast<int>(pictures.size());
    source.state = owned;
    return fetch;
}

} // namespace

TextureFusionImageDataAcquire::TextureFusionImageDataAcquire(const std::vector<const ColorImage*>& images)
{
    // serve() fills in sizes, count and state. The release functions stay empty, as the images
    // belong to the caller.
    image = serve(*this, images);
}

TextureFusionImageDataAcquire::TextureFusionImageDataAcquire(const std::vector<CompressedImage*>& images)
{
    compressedImage = serve(*this, images);
}

TextureFusionCompressMask::TextureFusionCompressMask(const std::vector<TextureMask>& masks)
{
    for (const TextureMask& mask : masks)
        append(mask);
}

void TextureFusionCompressMask::append(const TextureMask& mask)
{
    Runs runs{mask.rows(), mask.cols(), {}};
    // An odd number of changes means that the current run forbids. Cells 0 1 1 0 give the changes
    // 1 and 3; a run that reaches the last cell has no closing entry.
    for (Eigen::Index cell = 0; cell < mask.size(); ++cell)
        if ((mask(cell) == 1) != (runs.changes.size() % 2 == 1))
            runs.changes.push_back(cell);
    masks_.push_back(std::move(runs));
}

bool TextureFusionCompressMask::forbids(int index, float across, float down) const
{
    const Runs& runs = masks_[index];
    // Also catches a mask without cells, for which the clamp below would have no valid range.
    if (runs.changes.empty())
        return false;
    // A share of 1 would land one past the end and is pulled back to the last cell.
    const auto cellAt = [](float share, std::int64_t cells) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(share * static_cast<float>(cells)), 0, cells - 1);
    };
    const std::int64_t cell = cellAt(across, runs.columns) * runs.rows + cellAt(down, runs.rows);
    // With changes 1 and 3, cell 2 has one change at or before it and is forbidden; cell 3 has two
    // and is allowed.
    return (std::upper_bound(runs.changes.begin(), runs.changes.end(), cell) - runs.changes.begin()) % 2 == 1;
}

TextureFusionOption TextureFusionOption::forRangeScans()
{
    TextureFusionOption option;
    option.unseenColour = kScannerBlue;
    return option;
}

TextureFusionOption TextureFusionOption::forLaserScans()
{
    TextureFusionOption option = forRangeScans();
    option.paintUnseen = true;
    option.useDepthImages = false;
    option.useGpu = false;
    return option;
}

} // namespace VelmAlgorithm
