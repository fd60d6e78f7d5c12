/*
 * Starts an image anew, with the old points gone and every pixel without one.
 */
#include "platform/data/ScanImages.h"

#include <algorithm>

namespace VelmAlgorithm {

void PointImage::ini(int columns, int rows)
{
    CloudWithWeight::clear();
    width = std::max(columns, 0);
    height = std::max(rows, 0);
    // The cast widens the product, which could overflow an int.
    pointOfPixel.assign(static_cast<std::size_t>(width) * height, -1);
}

} // namespace VelmAlgorithm
