#pragma once

#include "platform/reconstruction/inner/Sources.h"

#include <memory>

namespace VelmAlgorithm {

/// The space that scanners saw through. A frame's points were seen from the origin of their coordinates, so the ray
/// to each of them crossed empty space up to it. Each frame keeps the ranges of its points over a grid of directions.
class SightLines {
public:
    SightLines() = default;

    /// Only frames seen from their origin count: a mesh does not say where it was seen from. Frames whose points do not
    /// all lie in front of their scanner, along its z axis, are left out. Borrows nothing, and copies share what they
    /// have.
    explicit SightLines(const Sources& sources) { add(sources); }

    void add(const Sources& sources);
    void add(const SightLines& other);

    /// Whether the rays of some frame around the place, in millimetres in the common frame, all went on beyond it by
    /// more than `margin` millimetres, and by more than a little of the frame's point distance there. Any number of
    /// threads may ask.
    bool seeThrough(const Eigen::Vector3f& place, float margin) const;

    /// Whether some frame's rays pass the place, in millimetres in the common frame, whether or not they ended short of
    /// it: it lay in that frame's view. Any number of threads may ask.
    bool passes(const Eigen::Vector3f& place) const;

private:
    /// A grid of slopes (x / z, y / z) in the scanner's coordinates, about as fine as the points; each cell holds the
    /// least range of its points, in millimetres, or 0 when it has none.
    struct View {
        Eigen::Matrix3f toScanner;
        Eigen::Vector3f origin;
        Eigen::Vector2f corner;
        float cell = 0;
        int columns = 0;
        int rows = 0;
        std::vector<float> ranges;

        /// Sorts the points into cells of `size`, over slopes of `extent` from the corner.
        void fill(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector2f& extent, float size);
    };

    static std::optional<View> viewOf(const Source& frame);

    /// Whether `test` holds, given how far beyond the place the ray ended and the doubt of its range there, both in
    /// millimetres, for the ray of some frame around it.
    template <typename Test>
    bool anyRayAround(const Eigen::Vector3f& place, const Test& test) const;

    std::vector<std::shared_ptr<const View>> views_;
};

} // namespace VelmAlgorithm
