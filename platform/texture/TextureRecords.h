#pragma once

// What a texture fusion is given. The records are plain values: lists and functions are copied, the objects behind the
// shared pointers are shared. One record is used by one thread at a time.

#include "platform/data/Image.h"
#include "platform/data/RigidMatrix.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace VelmAlgorithm {

class CompressedImage;
class RangeImage;
struct CompressCloudForTextureFusion;

/// Where the depth images that go with the photographs come from. Carried: visibility is taken from the mesh.
struct TextureFusionDepthImageEngine {
    std::function<const RangeImage*(int)> rangeImage;
    std::function<const CompressCloudForTextureFusion*(int)> cloud;
    std::function<RigidMatrix(int)> pose;
    int count = 0;
    int kind = 0;
    std::shared_ptr<void> state;

    // No move operations, so that an option record keeps its engine when it is moved from.
    TextureFusionDepthImageEngine() = default;
    TextureFusionDepthImageEngine(const TextureFusionDepthImageEngine&) = default;
    TextureFusionDepthImageEngine& operator=(const TextureFusionDepthImageEngine&) = default;
    ~TextureFusionDepthImageEngine() = default;
};

/// Hands out photographs by index, so that only those in use need be in memory. Either `image` or `compressedImage` is
/// set; null means that the photograph cannot be had. Each fetch is followed by the matching release, if there is one.
/// The functions are called from several threads at once, but never for the same index.
struct TextureFusionImageDataAcquire {
    std::function<const Image<3, unsigned char>*(int)> image;
    std::function<void(int)> releaseImage;
    std::function<const CompressedImage*(int)> compressedImage;
    std::function<void(int)> releaseCompressedImage;
    std::function<int(int)> width;  ///< Columns, known without decoding; 0 for a missing photograph.
    std::function<int(int)> height; ///< Rows, likewise.
    int count = 0;
    int decodedAtOnce = 4;       ///< The most photographs that are fetched and not yet released.
    std::shared_ptr<void> state; ///< Keeps alive whatever the functions refer to.

    TextureFusionImageDataAcquire() = default;

    /// The images stay the caller's and must outlive the record and its copies. Entries may be null or empty.
    explicit TextureFusionImageDataAcquire(const std::vector<const Image<3, unsigned char>*>& images);
    explicit TextureFusionImageDataAcquire(const std::vector<CompressedImage*>& images);
};

/// Rows by columns, like the photograph it belongs to. 1 forbids a cell, any other value allows it.
using TextureMask = Eigen::Matrix<unsigned char, Eigen::Dynamic, Eigen::Dynamic>;

/// One mask a photograph, stored as runs. A mask of another size than its photograph is stretched over it, and an empty
/// one forbids nothing.
class TextureFusionCompressMask {
public:
    TextureFusionCompressMask() = default;
    explicit TextureFusionCompressMask(const std::vector<TextureMask>& masks);

    void append(const TextureMask& mask);
    int size() const { return static_cast<int>(masks_.size()); }

    /// `across` and `down` run from 0 at the left and top edge to 1 at the right and bottom edge.
    bool forbids(int index, float across, float down) const;

private:
    struct Runs {
        std::int64_t rows = 0;
        std::int64_t columns = 0;
        std::vector<std::int64_t> changes; ///< The cells, counted by column, where forbidding starts or stops.
    };
    std::vector<Runs> masks_;
};

struct TextureFusionOption {
    double maxViewAngle = 80.0; ///< Degrees between a face's normal and the line of sight beyond which it is not seen.
    int maxAtlasSide = 8192;    ///< Pixels, 64 to 8192. The texture is scaled down when it would not fit.
    bool levelExposure = true;  ///< Scale each photograph's channels so that they agree where they overlap.
    bool levelSeams = true;     ///< Spread what difference remains at a seam smoothly over the charts beside it.

    // Carried: nothing below has an effect.
    std::array<float, 3> unseenColour{};
    bool paintUnseen = false;
    double maxDepth = 500.0;
    std::vector<std::vector<Eigen::Vector2f>> outlines;
    TextureFusionDepthImageEngine depthImageEngine;
    bool useDepthImages = true;
    bool useGpu = true;
    std::shared_ptr<void> colourCorrection;
    std::function<int(char*, int, int, bool)> imageFilter;
    std::shared_ptr<void> cache;

    static TextureFusionOption forRangeScans();
    static TextureFusionOption forLaserScans();
};

} // namespace VelmAlgorithm
