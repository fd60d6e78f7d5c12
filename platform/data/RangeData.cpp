/*
 * Keeps a scan's own lists (cells, validity, directions, weights) at one entry a point while the
 * base class holds the points, and derives the rest of the scan from its sensor grid. Calls that
 * change the number of points change both sides, so an index means the same point in every list in
 * use. Loading a scan runs in a fixed order: points, list lengths, weights, grid size, then a map
 * from cell to point, from which the validity flags and any missing normals are computed. Removed
 * points keep their entries but are left out of the map, the count and the bounds.
 */
#include "platform/data/RangeData.h"

#include "platform/data/OptionalList.h"
#include "platform/data/ScanNormals.h"

#include <algorithm>
#include <utility>

namespace VelmAlgorithm {

/// Calls `visit`(list, entry of a new point) for each list in use that a Cloud does not have.
template <typename Visit>
void RangeData::forOwnLists(Visit visit)
{
    visit(vValid, std::uint8_t{0});
    visit(vUVs, UVCoord{});
    if (vDirEnabled)
        visit(vDirs, Eigen::Vector3f(0, 0, -1));
    // An empty list means that the scan has no weights, so adding points must not start one.
    if (!vWeights.empty())
        visit(vWeights, 1.0f);
}

// Assigning a fresh object resets the members of the base classes too, so a new member needs no
// line here.
void RangeData::clear()
{
    *this = RangeData();
}

bool RangeData::is_legal() const
{
    const std::size_t count = vCoords.size();
    return Cloud::is_legal() && vValid.size() == count && vUVs.size() == count &&
           (!vDirEnabled || vDirs.size() == count) && (vWeights.empty() || vWeights.size() == count) && cellsFitGrid();
}

void RangeData::repair_illegal()
{
    const std::size_t count = vCoords.size();
    // The grid must be judged before the cells are resized: the padding is cell (0, 0), which
    // would pass as a real one.
    if (vUVs.size() != count || !cellsFitGrid())
        height = width = 0;
    if (vDirs.size() != count)
        disable_list(vDirEnabled, vDirs);
    if (vWeights.size() != count)
        vWeights.clear();
    vValid.resize(count);
    vUVs.resize(count);
    // The base comes last because it deletes points, and by now each own list in use has an entry
    // for every one of them.
    Cloud::repair_illegal();
}

void RangeData::reserve_vn(std::size_t count)
{
    forOwnLists([count](auto& list, const auto&) { list.reserve(count); });
    Cloud::reserve_vn(count);
}

void RangeData::resize_vn(std::size_t count)
{
    forOwnLists([count](auto& list, const auto& entry) { list.resize(count, entry); });
    Cloud::resize_vn(count);
}

void RangeData::shrink_to_fit_vn()
{
    forOwnLists([](auto& list, const auto&) { list.shrink_to_fit(); });
    Cloud::shrink_to_fit_vn();
}

void RangeData::set_vCoords(const std::vector<Eigen::Vector3f>& coords)
{
    Cloud::set_vCoords(coords);
    fitToNewPoints();
}

void RangeData::set_vCoords(std::vector<Eigen::Vector3f>&& coords)
{
    Cloud::set_vCoords(std::move(coords));
    fitToNewPoints();
}

void RangeData::set_vCoords_and_vUVs(const std::vector<Eigen::Vector3f>& coords, const std::vector<UVCoord>& uvs)
{
    // The cells go in first because fitToNewPoints() then cuts or pads them to the number of
    // points: two cells for three points leave the third at (0, 0).
    vUVs = uvs;
    RangeData::set_vCoords(coords);
}

int RangeData::add_vCoord(const Eigen::Vector3f& point)
{
    const int index = Cloud::add_vCoord(point);
    // The new point counts as not valid until build_cellFlag() runs again.
    forOwnLists([](auto& list, const auto& entry) { list.push_back(entry); });
    return index;
}

void RangeData::rigid_transformation(const RigidMatrix& transform)
{
    Cloud::rigid_transformation(transform);
    // Directions and normals are only turned, since a shift does not change where they point;
    // marker positions get the whole motion.
    for (Eigen::Vector3f& direction : vDirs)
        direction = transform.rotate(direction);
    for (RefPtsData& marker : refPts) {
        marker.position = transform.apply(marker.position);
        marker.normal = transform.rotate(marker.normal);
    }
}

void RangeData::set_scan(Cloud points, std::vector<float> weights, std::vector<UVCoord> cells)
{
    // Only the base part is replaced, which is why the transforms and reference points survive.
    Cloud::operator=(std::move(points));
    fitToNewPoints();
    const std::size_t count = vCoords.size();
    if (weights.size() == count)
        vWeights = std::move(weights);

    const auto isUsable = [](UVCoord cell) {
        // The upper bound also keeps the `+ 1` below from overflowing an int.
        return std::min(cell.u, cell.v) >= 0 && std::max(cell.u, cell.v) < kMaxCells;
    };
    // One unusable cell discards them all, and the loop below then leaves a 0 x 0 grid.
    if (cells.size() != count || !std::all_of(cells.begin(), cells.end(), isUsable))
        cells.clear();
    // Indices start at 0, so the size is the largest index plus one: cells (0, 4) and (2, 1) give
    // height 3 and width 5.
    height = width = 0;
    for (const UVCoord cell : cells) {
        height = std::max(height, cell.u + 1);
        width = std::max(width, cell.v + 1);
    }
    vUVs = std::move(cells);
    vUVs.resize(count);

    Eigen::MatrixXi map;
    create_vertices_index_map(map);
    build_cellFlag(map);
    // Normals that came with the points are kept. Without a grid the map is empty and the normals
    // are fitted from the nearest points instead.
    if (!has_normals())
        update_VNrv(map);
}

std::size_t RangeData::kept_count() const
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < vCoords.size(); ++i)
        kept += !is_removed(i);
    return kept;
}

void RangeData::get_global_boundBox(Eigen::Vector3f& min, Eigen::Vector3f& max) const
{
    BoundingBox box;
    for (std::size_t i = 0; i < vCoords.size(); ++i) {
        // Each point is moved before it extends the box, as moving the corners of a box made in
        // scanner coordinates could give a looser one.
        if (!is_removed(i))
            box.extend(RT.apply(vCoords[i]));
    }
    min = box.empty() ? Eigen::Vector3f::Zero() : box.min;
    max = box.empty() ? Eigen::Vector3f::Zero() : box.max;
}

void RangeData::create_vertices_index_map(Eigen::MatrixXi& map) const
{
    // has_grid() also caps the number of cells, which bounds the memory that the map can take.
    if (!has_grid()) {
        map.resize(0, 0);
        return;
    }
    map.setConstant(height, width, -1);
    // The shorter list sets the limit because both are public and may differ in length. When two
    // points share a cell, the later one stays in the map.
    for (std::size_t i = 0; i < std::min(vCoords.size(), vUVs.size()); ++i) {
        if (isCell(vUVs[i]) && !is_removed(i))
            map(vUVs[i].u, vUVs[i].v) = static_cast<int>(i);
    }
}

void RangeData::build_cellFlag(const Eigen::MatrixXi& map)
{
    vValid.assign(vCoords.size(), 0);
    // The map is the caller's, so an index is checked against the current number of points as well
    // as for -1.
    const auto isPoint = [&](int index) { return index >= 0 && static_cast<std::size_t>(index) < vValid.size(); };
    // Blocks overlap, moving on by one cell at a time. A grid of a single row or column has no
    // block, and all its points stay 0.
    for (Eigen::Index col = 0; col + 1 < map.cols(); ++col) {
        for (Eigen::Index row = 0; row + 1 < map.rows(); ++row) {
            const int block[] = {map(row, col), map(row + 1, col), map(row, col + 1), map(row + 1, col + 1)};
            // Three corners make a triangle: a block of 4, 7, -1 and 9 marks points 4, 7 and 9,
            // while one with two points marks nothing.
            if (std::count_if(std::begin(block), std::end(block), isPoint) < 3)
                continue;
            for (const int index : block) {
                if (isPoint(index))
                    vValid[index] = 1;
            }
        }
    }
}

void RangeData::update_VNrv(const Eigen::MatrixXi& map)
{
    vNrvs = scan_normals(vCoords, map);
    vNrvEnabled = true;
    vNrvFitted = true;
}

void RangeData::keep_vertices(const std::vector<bool>& keep)
{
    forOwnLists([&](auto& list, const auto&) { keep_entries(list, keep); });
    Cloud::keep_vertices(keep); // NOLINT(bugprone-parent-virtual-call): the weights are among our own lists
}

// Call it after the base has taken the new points, since their number sets the lengths. Resizing
// keeps the leading entries, on which set_vCoords_and_vUVs() relies for its cells.
void RangeData::fitToNewPoints()
{
    vValid.resize(vCoords.size());
    vUVs.resize(vCoords.size());
    vWeights.clear();
    if (vDirEnabled)
        disable_list(vDirEnabled, vDirs);
}

bool RangeData::cellsFitGrid() const
{
    // Without a grid the cells have no meaning, so any values pass.
    return !has_grid() || std::all_of(vUVs.begin(), vUVs.end(), [this](UVCoord cell) { return isCell(cell); });
}

} // namespace VelmAlgorithm
