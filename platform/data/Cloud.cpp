/*
 * Holds points together with optional normals, colours and flags, and applies each change of
 * length to all of them. Two templates name the lists in one place: for_optional_lists() visits
 * the three optional ones whether on or off, for_enabled_lists() the points and those switched on.
 * A new optional list therefore has to be added there to be checked, resized and thinned with the
 * rest. Removal goes through the virtual keep_vertices(), where derived classes treat their own
 * data.
 */
#include "platform/data/Cloud.h"

#include "platform/data/OptionalList.h"

#include <algorithm>
#include <utility>

namespace VelmAlgorithm {
namespace {

/// Calls `visit`(enabled, list, zero) for the normals, the colours and the flags.
template <class AnyCloud, class Visit>
void for_optional_lists(AnyCloud& cloud, Visit visit)
{
    // Zero() alone yields an Eigen expression; a real vector is what the generic visitors can hand
    // to resize().
    const Eigen::Vector3f zero = Eigen::Vector3f::Zero();
    visit(cloud.vNrvEnabled, cloud.vNrvs, zero);
    visit(cloud.vColorEnabled, cloud.vColors, zero);
    visit(cloud.vFlagEnabled, cloud.vFlags, std::uint8_t{0});
}

/// Calls `visit`(list, zero) for the points and every list that is switched on.
template <class Visit>
void for_enabled_lists(Cloud& cloud, Visit visit)
{
    visit(cloud.vCoords, Eigen::Vector3f(Eigen::Vector3f::Zero()));
    for_optional_lists(cloud, [&](bool enabled, auto& list, const auto& zero) {
        if (enabled)
            visit(list, zero);
    });
}

} // namespace

void Cloud::enable_vNrv()
{
    enable_list(vNrvEnabled, vNrvs, vCoords.size(), Eigen::Vector3f::Zero());
}

void Cloud::enable_vColor()
{
    enable_list(vColorEnabled, vColors, vCoords.size(), Eigen::Vector3f::Zero());
}

void Cloud::enable_vFlag()
{
    enable_list(vFlagEnabled, vFlags, vCoords.size(), 0);
}

void Cloud::disable_vNrv()
{
    disable_list(vNrvEnabled, vNrvs);
}

void Cloud::disable_vColor()
{
    disable_list(vColorEnabled, vColors);
}

void Cloud::disable_vFlag()
{
    disable_list(vFlagEnabled, vFlags);
}

// Resets only the Cloud part of an object, which is why derived classes with lists of their own
// override it.
void Cloud::clear()
{
    *this = Cloud();
}

void Cloud::squeeze(bool releaseMemory)
{
    // Flags that are off or of the wrong length remove nothing.
    if (has_flags()) {
        std::vector<bool> keep(vCoords.size());
        // Only the lowest bit counts: a vertex with flags 3 goes, one with flags 2 stays.
        std::transform(vFlags.begin(), vFlags.end(), keep.begin(), [](auto flag) { return !(flag & kDeletedFlag); });
        keep_vertices(keep);
    }
    if (releaseMemory)
        shrink_to_fit_vn();
}

BoundingBox Cloud::bounds() const
{
    BoundingBox box;
    for (const Eigen::Vector3f& point : vCoords)
        box.extend(point);
    return box;
}

void Cloud::get_boundBox(Eigen::Vector3f& min, Eigen::Vector3f& max) const
{
    const BoundingBox box = bounds();
    // The empty box has its minimum at the largest float and its maximum at the lowest, which
    // callers should not get as bounds.
    min = box.empty() ? Eigen::Vector3f::Zero() : box.min;
    max = box.empty() ? Eigen::Vector3f::Zero() : box.max;
}

bool Cloud::is_legal() const
{
    bool fits = true;
    for_optional_lists(*this, [&](bool enabled, const auto& list, const auto&) {
        fits = fits && (!enabled || list.size() == vCoords.size());
    });
    return fits && std::all_of(vCoords.begin(), vCoords.end(), [](const auto& point) { return point.allFinite(); });
}

void Cloud::repair_illegal()
{
    // Lists of the wrong length must go before points do. With 5 points, 4 normals and one bad
    // point, keep_entries() would leave the normals alone, and 4 would then seem to fit while
    // belonging to other points.
    for_optional_lists(*this, [&](bool& enabled, auto& list, const auto&) {
        if (enabled && list.size() != vCoords.size())
            disable_list(enabled, list);
    });
    std::vector<bool> keep(vCoords.size());
    std::transform(vCoords.begin(), vCoords.end(), keep.begin(), [](const auto& point) { return point.allFinite(); });
    // Called even when every point stays, since an override may have more to remove, as a mesh has
    // its faces with bad indices.
    keep_vertices(keep);
}

std::string Cloud::print_self(char end) const
{
    return std::to_string(vCoords.size()) + " points" + (has_normals() ? ", normals" : "") +
           (has_colors() ? ", colours" : "") + end;
}

void Cloud::reserve_vn(std::size_t count)
{
    for_enabled_lists(*this, [count](auto& list, const auto&) { list.reserve(count); });
}

void Cloud::resize_vn(std::size_t count)
{
    for_enabled_lists(*this, [count](auto& list, const auto& zero) { list.resize(count, zero); });
}

void Cloud::shrink_to_fit_vn()
{
    for_enabled_lists(*this, [](auto& list, const auto&) { list.shrink_to_fit(); });
}

void Cloud::set_vCoords(const std::vector<Eigen::Vector3f>& coords)
{
    vCoords = coords;
    drop_optional_lists();
}

void Cloud::set_vCoords(std::vector<Eigen::Vector3f>&& coords)
{
    // The exchange leaves the caller's vector empty, which a plain move assignment does not
    // promise.
    vCoords = std::exchange(coords, {});
    drop_optional_lists();
}

int Cloud::add_vCoord(const Eigen::Vector3f& point)
{
    vCoords.push_back(point);
    // The points already have this length, so only the enabled lists change. The qualified call
    // bypasses overrides of resize_vn().
    Cloud::resize_vn(vCoords.size());
    return static_cast<int>(vCoords.size()) - 1;
}

void Cloud::rigid_transformation(const RigidMatrix& transform)
{
    for (Eigen::Vector3f& point : vCoords)
        point = transform.apply(point);
    if (vNrvEnabled)
        for (Eigen::Vector3f& normal : vNrvs)
            normal = transform.rotate(normal);
}

void Cloud::keep_vertices(const std::vector<bool>& keep)
{
    // Lists that are switched off are not thinned, whatever they still hold.
    for_enabled_lists(*this, [&](auto& list, const auto&) { keep_entries(list, keep); });
}

void Cloud::drop_optional_lists()
{
    for_optional_lists(*this, [](bool& enabled, auto& list, const auto&) {
        if (enabled)
            disable_list(enabled, list);
    });
}

void CloudWithWeight::keep_vertices(const std::vector<bool>& keep)
{
    Cloud::keep_vertices(keep);
    // Empty weights normally differ in length from `keep` and so stay empty, which still means 1
    // for every point.
    keep_entries(vWeights, keep);
}

} // namespace VelmAlgorithm
