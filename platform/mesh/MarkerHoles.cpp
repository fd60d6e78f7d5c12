/*
 * Removes the surface under markers and, as a separate operation, fills the holes they left.
 * Removal turns the marker lists into discs sorted by x, so that testing a face or point looks
 * only at discs near it. Filling leaves repair and patching to fill_holes_if and supplies just the
 * choice of holes, noting the matching centres whenever it is asked about a loop.
 */
#include "platform/mesh/MarkerHoles.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Holes.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/inner/MeshLists.h"

#include <cmath>

namespace VelmAlgorithm {

namespace {

using Eigen::Vector3f;

/// The disc that a marker covers.
struct Spot {
    Vector3f centre;
    Vector3f normal; ///< Zero when it is not known.
    // Includes the margin; finite and above zero.
    float radius;
};

/// The spots of the usable markers, in the order of their x.
std::vector<Spot> spots_along_x(const std::vector<Vector3f>& centres, const std::vector<Vector3f>& normals,
                                const std::vector<float>& radii, double margin)
{
    std::vector<Spot> spots;
    for (size_t i = 0; i < centres.size(); ++i) {
        // A negative margin shrinks the disc: radius 3 with margin -4 gives -1, and the marker is
        // dropped.
        const auto radius = static_cast<float>(radii[i] + margin);
        const bool hasNormal = i < normals.size() && normals[i].allFinite();
        if (centres[i].allFinite() && std::isfinite(radius) && radius > 0)
            spots.push_back({centres[i], hasNormal ? normals[i].normalized() : Vector3f::Zero(), radius});
    }
    std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.centre.x() < b.centre.x(); });
    return spots;
}

} // namespace

int remove_marker_mesh(BaseTriMesh& mesh, const std::vector<Vector3f>& centres, const std::vector<Vector3f>& normals,
                       const std::vector<float>& radii, bool spareFarSide, double margin, float depthRatio)
{
    if ((!normals.empty() && normals.size() != centres.size()) || radii.size() != centres.size())
        return kIllegalInput;
    return if_usable(mesh, [&]() -> int {
        const std::vector<Spot> spots = spots_along_x(centres, normals, radii, margin);
        float largest = 0;
        for (const Spot& spot : spots)
            largest = std::max(largest, spot.radius);

        // No disc reaches further than `largest`: with 5 and a place at x = 20, only centres from
        // 15 to 25 are tried. The binary search relies on the order by x.
        const auto is_covered = [&](const Vector3f& place, const Vector3f& facing) {
            auto spot = std::partition_point(spots.begin(), spots.end(),
                                             [&](const Spot& each) { return each.centre.x() < place.x() - largest; });
            for (; spot != spots.end() && spot->centre.x() <= place.x() + largest; ++spot) {
                const Vector3f offset = place - spot->centre;
                // With radius 5 and ratio 0.5, a place 3 aside and 2 above is covered, as 3.6 <= 5
                // and 2 <= 2.5. A zero normal makes both dot products 0, so for ratios from 0 up
                // the disc acts as a ball and spares no side.
                if (offset.norm() <= spot->radius && std::abs(offset.dot(spot->normal)) <= depthRatio * spot->radius &&
                    !(spareFarSide && facing.dot(spot->normal) < 0))
                    return true;
            }
            return false;
        };

        if (mesh.faces.empty()) {
            std::vector<int> kept;
            for (const int i : all_indices(mesh.vCoords.size())) {
                if (!is_covered(mesh.vCoords[i], mesh.has_normals() ? mesh.vNrvs[i] : Vector3f::Zero()))
                    kept.push_back(i);
            }
            pick_vertices(mesh, kept);
            return kSuccess;
        }
        // Bytes, because the elements of a vector<bool> share memory and could not be written from
        // several threads.
        std::vector<uint8_t> doomed(mesh.faces.size(), 0);
        for_each_index(doomed.size(),
                       [&](int face) { doomed[face] = is_covered(centre_of(mesh, face), area_normal_of(mesh, face)); });
        return std::count(doomed.begin(), doomed.end(), 1) > 0 ? delete_faces(mesh, doomed) : kSuccess;
    });
}

bool is_marker_hole(const std::vector<Vector3f>& rim, const Vector3f& centre, float reach)
{
    // all_of would accept an empty rim, and the mean edge length below would divide by zero.
    if (rim.empty())
        return false;
    // The slack is twice the mean edge: 20 points with a perimeter of 40 have edges of 2, so a
    // reach of 10 allows 14.
    const double limit = reach + 2 * polygon_perimeter(rim) / static_cast<double>(rim.size());
    return std::all_of(rim.begin(), rim.end(), [&](const Vector3f& point) { return (point - centre).norm() <= limit; });
}

int auto_marker_post_process(BaseTriMesh& mesh, const std::vector<Vector3f>& centres,
                             const std::vector<Vector3f>& normals, const std::vector<float>& radii,
                             std::vector<Vector3f>& filledCentres, const MarkerPostParam& param,
                             const std::function<int(int)>& progress)
{
    filledCentres.clear();
    if (normals.size() != centres.size() || radii.size() != centres.size())
        return kIllegalInput;
    // Reads the mesh when called, after fill_holes_if has made it manifold, so the loop's indices
    // fit the coordinates.
    const auto has_marker = [&](const HoleLoop& loop) {
        const std::vector<Vector3f> rim = picked(mesh.vCoords, loop);
        const size_t before = filledCentres.size();
        // Does not stop at the first match, as several markers can share one hole and each is
        // noted.
        for (size_t i = 0; i < centres.size(); ++i) {
            if (is_marker_hole(rim, centres[i], param.reach * (radii[i] > 0 ? radii[i] : param.defaultRadius)))
                filledCentres.push_back(centres[i]);
        }
        return filledCentres.size() > before;
    };
    return guarded([&] {
        // Without markers the mesh is left alone, not even made manifold.
        const int result = centres.empty() ? kSuccess : fill_holes_if(mesh, has_marker);
        report(progress, 100);
        return result;
    });
}

} // namespace VelmAlgorithm
