#pragma once

// Normals that frames bring for points that a mesh of the job holds as well.

#include "platform/data/PointIndex.h"
#include "platform/reconstruction/inner/Sources.h"

#include <functional>
#include <memory>
#include <optional>

namespace VelmAlgorithm {

/// The normals that frames measured for their points, in the common frame. A mesh made of those points takes its
/// vertices' normals from the faces around them, and where the faces straddle a crease such a normal belongs to
/// neither side; the scanner's own normal of the point belongs to the side it lies on. Copies share what they hold.
class GivenNormals {
public:
    /// Keeps the normals of the usable points of those frames that have them: those oriented, where they are.
    void add(const Sources& frames);

    bool empty() const { return points_.empty(); }

    /// A unit normal that a frame gave, and whether it was fitted to the frame's points rather than measured.
    struct Given {
        Eigen::Vector3f normal;
        bool isFitted;
    };

    /// The given normals at places that `isWanted` (called from several threads at once), for lookups.
    class Near {
    public:
        /// The normal given for a point at the place, or none. Any number of threads may ask.
        std::optional<Given> at(const Eigen::Vector3f& place) const;

    private:
        friend class GivenNormals;
        Near(std::vector<Eigen::Vector3f> places, std::vector<Given> normals);

        PointIndex index_;
        std::vector<Given> normals_;
    };

    Near near(const std::function<bool(const Eigen::Vector3f&)>& isWanted) const;

    /// Of each frame most of whose points `held` holds too, the others, as surfels of one point each, each turned to
    /// the side of the nearest point of its frame that `held` holds, which `heldNormals` gives for each point of
    /// `held`.
    Surfels apartFrom(const PointIndex& held, const std::vector<Eigen::Vector3f>& heldNormals) const;

private:
    struct Point {
        Eigen::Vector3f place;
        Eigen::Vector3f normal;
    };

    std::vector<std::shared_ptr<const std::vector<Point>>> points_;
    std::vector<std::uint8_t> areFitted_; ///< Of each frame in `points_`, whether its normals were fitted.
};

} // namespace VelmAlgorithm
