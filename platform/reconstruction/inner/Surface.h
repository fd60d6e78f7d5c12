#pragma once

#include "platform/data/BaseTriMesh.h"
#include "platform/data/PointIndex.h"
#include "platform/reconstruction/inner/Bores.h"
#include "platform/reconstruction/inner/DistanceField.h"
#include "platform/reconstruction/inner/Patches.h"
#include "platform/reconstruction/inner/SightLines.h"
#include "platform/reconstruction/inner/SurfelGrid.h"

namespace VelmAlgorithm {

/// The one surface reconstruction: surfels in, a manifold mesh out, with colours if they have them.
class Surface {
public:
    /// Asked about a mesh and the vertices around a hole in it.
    using RimTest = std::function<bool(const BaseTriMesh&, const std::vector<int>&)>;
    /// Gives the space that the scanners saw through, which only closing gaps needs.
    using Sight = std::function<SightLines()>;

    /// The voxel is `resolution` millimetres, but no less than half the distance between the surfels where they lie
    /// densest: finer ones would only show their noise. Like the three forms, it fails as empty data when the surfels
    /// make no surface, as when they lie so few that their spacing is a fifth of their extent.
    Surface(Surfels surfels, float resolution);

    float voxel() const { return field_.voxel(); }

    // Only one of the forms can be taken.

    /// Surface over data too thin to stand for it by itself, as where a scan grazes the surface or beyond its
    /// outermost points: left out, or kept within a spacing and a quarter of a point.
    enum class Faint { kUnmeasured, kNearPointsMeasured };

    /// The surface over the data, without the faces at its rims that fold back over their neighbours, and none beyond
    /// the reach of its points.
    BaseTriMesh open(Faint faint = Faint::kNearPointsMeasured) &&;

    /// The same with every gap closed, but never where the scanners that `sight` gives saw through. The surface is
    /// continued across small holes, and across those that markers left, which `isMarkerHole` tells; a small hole at
    /// the end of a part, whose rim is flat and whose sides meet it steeply, is spanned flat. Across the other gaps in
    /// a part with rims as short, the surface leaves each rim as the measured surface there leads.
    BaseTriMesh closed(const RimTest& isMarkerHole, const Sight& sight) &&;

    /// The closed surface as far as it lies near the reference (the surfels if there is none) or near `details`, and
    /// the measured surface near `unheld` as well, points of the scans that the reference lacks; both may be null. A
    /// closed gap stays or goes as a whole, and goes if `staysOpen` says so.
    BaseTriMesh trimmed(const std::optional<PointIndex>& reference, const PointIndex* details, const PointIndex* unheld,
                        const RimTest& isMarkerHole, const RimTest& staysOpen, const Sight& sight) &&;

private:
    /// Whether faces over data too thin to count by itself are kept, where they lie near points.

    /// Fills `spacings` with how far apart the surfels usually lie around each, and no further than its scan's do.
    static DistanceField fieldOf(const Surfels& surfels, const PointIndex& index, float resolution,
                                 std::vector<float>& spacings);

    BaseTriMesh measuredFaces(Faint faint = Faint::kUnmeasured) const;
    void removeBeyondReach(BaseTriMesh& mesh, Faint faint) const;
    /// The faces with a measured corner further from every point than the surface of an open mesh goes on.
    std::vector<std::uint8_t> measuredFacesBeyondReach(const BaseTriMesh& mesh) const;
    /// The loose parts smaller than a speck that stay: with kNearPointsMeasured the seen islands, else none.
    PartTest islandsOf(Faint faint) const;
    PartTest seenIslands() const;
    /// Where a scan grazes a surface that is not quite smooth, it sees only the places on it that face it, and the
    /// faint surface kept near those points falls apart into islands smaller than a speck: the surfels around such an
    /// island lie on it and face as it does. A speck that the field makes a voxel or two off the surface, as behind it
    /// where its splats end, has the surfels near it off its faces or facing elsewhere, and too few on it.
    bool isSeenIsland(const BaseTriMesh& mesh, const std::vector<int>& faces) const;
    /// Takes the faint vertices within kFaintReach of a point as measured.
    void measureFaintNearPoints(BaseTriMesh& mesh) const;
    /// Whether the place lies within `reach` usual spacings of some point, or `reach` voxels.
    bool isWithinReach(const Eigen::Vector3f& place, float reach) const;
    /// Closes the gaps of the measured faces, which with kNearPointsMeasured take in the faint surface near points, and
    /// then keep their places.
    BaseTriMesh withGapsClosed(const Sight& sight, Faint faint = Faint::kUnmeasured);
    BaseTriMesh finished(BaseTriMesh mesh) const;
    void paint(BaseTriMesh& mesh) const;

    Surfels surfels_;
    PointIndex index_;
    std::vector<float> spacings_; ///< Millimetres, of each surfel; filled by fieldOf(), so declared before `field_`.
    DistanceField field_;
    float widestSpacing_;     ///< Millimetres, the usual spacing of the point whose points lie furthest apart.
    std::vector<Bore> bores_; ///< Those at the rims of the measured surface, whose walls closing continues.
};

} // namespace VelmAlgorithm
