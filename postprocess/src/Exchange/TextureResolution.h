#pragma once

#include "platform/data/BaseTriMesh.h"

#include <QSize>

namespace cv {
class Mat;
}

namespace VelmPostProcess {

class PostProcessDat;

/// Scales a texture by one ratio for both sides; the new sides are cut down to whole pixels. A ratio that is not
/// finite, leaves no pixel, or asks for an image of more than 2 GB scales nothing.
class TextureResolution {
public:
    TextureResolution() = default;
    TextureResolution(int width, int height) : TextureResolution(1.0, width, height) {}
    TextureResolution(double factor, int width, int height) : ratio(factor), width_(width), height_(height) {}
    /// For the texture of the data object's scratch mesh, with the property "resolutionRatio" (0 when it is absent).
    /// A null data object gives a scaler without a mesh.
    explicit TextureResolution(PostProcessDat* dat);

    /// A scaled copy, row by row, of width x height pixels of three bytes that are stored column by column.
    /// Empty when `length` is not their size in bytes, or the ratio scales nothing.
    cv::Mat scale(const unsigned char* data, long long length) const;
    cv::Mat scale(const VelmAlgorithm::ColorImage& image) const;
    /// Replaces the mesh's texture by a scaled one.
    void scale();

    double ratio = 1.0;

private:
    /// Empty when the ratio scales nothing.
    QSize scaledSize() const;

    int width_ = 0;
    int height_ = 0;
    VelmAlgorithm::BaseTriMesh* mesh_ = nullptr;
};

} // namespace VelmPostProcess
