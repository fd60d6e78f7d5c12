/*
 * Both scaling paths take their target size from scaledSize() and do nothing when it comes back
 * empty. One reads a borrowed block of column-stored pixels and returns a row-stored copy; the
 * other swaps the mesh's own texture for the resized one.
 */
#include "Exchange/TextureResolution.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Exchange/TexturePixels.h"

#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>

namespace VelmPostProcess {
namespace {

constexpr int kPixelBytes = TexturePixels::kPixelBytes;

} // namespace

TextureResolution::TextureResolution(PostProcessDat* dat) : mesh_(dat ? dat->getMesh(ScratchSlot) : nullptr)
{
    // Without a mesh the sides stay 0, so scaledSize() is empty and every scale() ends early.
    if (!mesh_)
        return;
    ratio = dat->getDoubleValue(PropertyName::resolutionRatio);
    width_ = mesh_->textureImage.width();
    height_ = mesh_->textureImage.height();
}

cv::Mat TextureResolution::scale(const unsigned char* data, long long length) const
{
    const QSize size = scaledSize();
    if (!data || size.isEmpty() || length != 1LL * width_ * height_ * kPixelBytes)
        return {};

    // A picture stored by column is, byte for byte, a row-stored matrix of width_ rows and height_
    // columns, so a transpose sets it upright. The cast only satisfies the constructor: the bytes
    // are read, not written.
    const cv::Mat columns(width_, height_, CV_8UC3, const_cast<unsigned char*>(data));
    cv::Mat rows;
    cv::transpose(columns, rows);
    cv::Mat scaled;
    cv::resize(rows, scaled, {size.width(), size.height()}, 0, 0, cv::INTER_LINEAR);
    return scaled;
}

cv::Mat TextureResolution::scale(const VelmAlgorithm::ColorImage& image) const
{
    return scale(image.data(), static_cast<long long>(image.byte_count()));
}

void TextureResolution::scale()
{
    const QSize size = scaledSize();
    if (!mesh_ || size.isEmpty())
        return;

    VELM_LOG(0)
        << QString("org_w: %1, org_h: %2, w: %3, h: %4").arg(width_).arg(height_).arg(size.width()).arg(size.height());
    VelmAlgorithm::ColorImage scaled(size.height(), size.width());
    if (VelmAlgorithm::resize(scaled, mesh_->textureImage) == 0)
        mesh_->textureImage = std::move(scaled);
}

QSize TextureResolution::scaledSize() const
{
    // The limits are tested in double, before the casts to int could overflow. A ratio of 0.5
    // turns 1001 x 600 into 500 x 300; a result of 30000 x 30000 needs 2.7 billion bytes and is
    // refused.
    const double width = std::trunc(width_ * ratio);
    const double height = std::trunc(height_ * ratio);
    const bool usable = ratio > 0 && width >= 1 && height >= 1 && width * height * kPixelBytes <= INT_MAX;
    return usable ? QSize(int(width), int(height)) : QSize();
}

} // namespace VelmPostProcess
