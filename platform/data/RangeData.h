#pragma once

#include "platform/data/Cloud.h"
#include "platform/data/Markers.h"
#include "platform/data/RigidMatrix.h"

#include <cstdint>
#include <vector>

namespace VelmAlgorithm {

/// One scan: points in the coordinates of the scanner, which sits at their origin, and the sensor cell of each.
///
/// A scan that came as bare points has no grid (`height` and `width` are 0) and is otherwise the same. `vUVs` and
/// `vValid` always have one entry a point; `vDirs` has while it is enabled, and `vWeights` unless it is empty.
class RangeData : public CloudWithWeight {
public:
    /// A sensor cell.
    struct UVCoord {
        int u = 0; ///< Row.
        int v = 0; ///< Column.
    };

    static constexpr int kType = 3;

    /// No sensor has more cells; a larger grid counts as none.
    static constexpr std::int64_t kMaxCells = std::int64_t{1} << 26;

    int height = 0; ///< Rows of the grid.
    int width = 0;  ///< Columns of the grid.
    std::vector<UVCoord> vUVs;
    std::vector<unsigned char> vValid; ///< 1 where build_cellFlag() found a triangle. Not the same as is_removed().
    RigidMatrix RT;                    ///< Scanner to common frame.
    std::vector<RefPtsData> refPts;    ///< The markers seen in this scan, in scanner coordinates.
    RigidMatrix cameraRT;              ///< The first camera to the scanner.
    RigidMatrix cameraRT2;             ///< The second camera to the scanner.
    bool vDirEnabled = false;
    std::vector<Eigen::Vector3f> vDirs; ///< From each point towards the scanner.
    /// Whether update_VNrv() fitted the normals to the points, as for a scan that brought none: such a normal blends
    /// the sides of a crease, where a measured one is of the side that its point lies on.
    bool vNrvFitted = false;

    RangeData() { type = kType; }

    int get_type() const override { return kType; }

    /// Back to the state after construction.
    void clear() override;

    /// True when every list has its length, every point is finite and every cell lies in the grid, if there is one.
    bool is_legal() const override;

    /// Deletes the points that are not finite and drops the lists, or the grid, that do not fit the points.
    void repair_illegal() override;

    void reserve_vn(std::size_t count) override;
    void resize_vn(std::size_t count) override;
    void shrink_to_fit_vn() override;

    /// New points: normals, colours, flags, directions and weights are dropped.
    void set_vCoords(const std::vector<Eigen::Vector3f>& coords) override;
    void set_vCoords(std::vector<Eigen::Vector3f>&& coords) override;
    void set_vCoords_and_vUVs(const std::vector<Eigen::Vector3f>& coords, const std::vector<UVCoord>& uvs);

    int add_vCoord(const Eigen::Vector3f& point) override;

    /// Moves the points, normals, directions and reference points; `RT` stays.
    void rigid_transformation(const RigidMatrix& transform) override;

    /// Replaces the points by those of a point file, with whatever normals and colours they have. `weights` and `cells`
    /// have one entry a point or are ignored. The grid is the smallest that holds the cells; there is none if one of
    /// them is negative. Missing normals are computed. Transforms and reference points stay.
    void set_scan(Cloud points, std::vector<float> weights = {}, std::vector<UVCoord> cells = {});

    bool has_grid() const { return height > 0 && width > 0 && std::int64_t{height} * width <= kMaxCells; }

    bool is_removed(std::size_t point) const
    {
        return vFlagEnabled && point < vFlags.size() && (vFlags[point] & kDeletedFlag) != 0;
    }

    /// The number of points that are not removed.
    std::size_t kept_count() const;

    std::vector<RefPtsData>& get_refPts() { return refPts; }
    const std::vector<RefPtsData>& get_refPts() const { return refPts; }

    /// The bounds in the common frame of the points that are not removed; zeros when there are none.
    void get_global_boundBox(Eigen::Vector3f& min, Eigen::Vector3f& max) const;

    /// Makes `map`(row, column) the point in that cell, or -1. It is empty for a scan without a grid.
    void create_vertices_index_map(Eigen::MatrixXi& map) const;

    /// Sets `vValid` for the points that are a corner of a 2 x 2 block of cells with at least three points.
    void build_cellFlag(const Eigen::MatrixXi& map);

    /// Gives every point a unit normal that faces the scanner; see scan_normals().
    void update_VNrv(const Eigen::MatrixXi& map);

protected:
    void keep_vertices(const std::vector<bool>& keep) override;

private:
    template <typename Visit>
    void forOwnLists(Visit visit);
    void fitToNewPoints();
    bool isCell(UVCoord cell) const { return cell.u >= 0 && cell.u < height && cell.v >= 0 && cell.v < width; }
    bool cellsFitGrid() const;
};

} // namespace VelmAlgorithm
