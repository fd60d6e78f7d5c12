#include "platform/data/Image.h"

#include "platform/data/Result.h"

#include <opencv2/imgproc.hpp>

namespace VelmAlgorithm {
namespace {

/// The image's own memory as a matrix. Ours is stored by column, so OpenCV sees it transposed, which resizing ignores.
cv::Mat transposed_view(const ColorImage& image)
{
    return {image.cols(), image.rows(), CV_8UC3, const_cast<unsigned char*>(image.data())};
}

} // namespace

int resize(ColorImage& target, const ColorImage& source)
{
    if (target.empty() || source.empty())
        return kEmptyData;
    return guarded([&] {
        const bool shrinking = target.rows() <= source.rows() && target.cols() <= source.cols();
        cv::Mat view = transposed_view(target);
        cv::resize(transposed_view(source), view, view.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
