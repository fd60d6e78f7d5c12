/*
 * Finds the points of a cloud that lie near holes, with a grid of cubes in place of a comparison
 * with each rim point. The rims are entered into the cubes around them; a cloud point then needs a
 * single lookup of its own cube, and the indices found are later used to copy points and normals
 * out. Rims and grid must share one coordinate frame. init() has to run after a change of
 * cubeWidth and before the holes are entered, because it recounts the cubes and empties them.
 */
#include "LaserScan/src/inner/holeMeasOptAssist.h"

#include "LaserScan/src/inner/LaserSupport.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/CubesAround.h"
#include "platform/mesh/Repair.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>

namespace VelmPostProcess::BoundingBoxDevideNs {

using namespace VelmAlgorithm;
using Eigen::Vector3f;
using Eigen::Vector3i;

namespace {

/// Cubes along an axis; with three such counts an id still fits 64 bits.
constexpr float kMaxCubes = 2'000'000;

float paddingRadius()
{
    return laserSetting("vq_hole_meas_paddingRadius", 4.0F);
}

BoundingBox padded(BoundingBox box, float padding)
{
    box.min.array() -= padding;
    box.max.array() += padding;
    // A box that holds nothing, be it for lack of points or through a negative padding, comes back
    // default-constructed.
    return box.empty() ? BoundingBox() : box;
}

} // namespace

const RigidMatrix BoundingBoxDevide::IdentityRt;

BoundingBoxDevide::BoundingBoxDevide(const Vector3f& min, const Vector3f& max)
    : cubeWidth(laserSetting("vq_hole_meas_cube_width", kDefaultCubeWidth)), min_(min), max_(max)
{
    init();
}

void BoundingBoxDevide::init()
{
    // Written as a negation so that a width that is not a number is replaced too.
    if (!(cubeWidth > 0))
        cubeWidth = kDefaultCubeWidth;
    holesOfCube_.clear();
    // The cube that holds the maximum is counted as well: an extent of 25 at a width of 10 reaches
    // cube 2 and gives 3 cubes. An axis has at least one, even if the maximum lies below the
    // minimum.
    counts_ = getCubeLoc(max_).cwiseMax(0).array() + 1;
}

std::int64_t BoundingBoxDevide::getCubeCount() const
{
    // Widened before multiplying, as the product of three counts can exceed 32 bits.
    return counts_.cast<std::int64_t>().prod();
}

Vector3i BoundingBoxDevide::getCubeLoc(const Vector3f& point) const
{
    // fmax() also takes what is not a number out of the grid.
    const auto truncated = [](float cubes) {
        // The limits keep the number within the range of int, outside which the conversion would
        // be undefined. Truncation goes towards zero, so a point half a cube below the minimum
        // also lands in cube 0.
        return static_cast<int>(std::fmin(std::fmax(cubes, -kMaxCubes), kMaxCubes));
    };
    return ((point - min_) / cubeWidth).unaryExpr(truncated);
}

std::int64_t BoundingBoxDevide::getCubeID(const Vector3i& cube) const
{
    // With 10 x 5 x 4 cubes, cube (3, 2, 1) has the id 3 + 10 * (2 + 5 * 1) = 73. Ids are unique
    // only within the grid: (10, 2, 1) gives 80, and so does (0, 3, 1).
    return cube.x() + counts_.x() * (cube.y() + std::int64_t{counts_.y()} * cube.z());
}

void BoundingBoxDevide::calcuHoleIDsInCubes(const PointLists& holes)
{
    // Holes add to what the cubes hold already; only init() empties them.
    for (std::size_t hole = 0; hole < holes.size(); ++hole) {
        for (const Vector3f& point : holes[hole]) {
            const Vector3i cube = getCubeLoc(point);
            for (int k = 0; k < kAround; ++k)
                holesOfCube_[getCubeID(Vector3i(cube + around_offset(k)))].insert(hole);
        }
    }
}

void BoundingBoxDevide::getCloudIndex(Cloud* cloud, IndexLists& indices, int holeCount, bool inGridFrame,
                                      const RigidMatrix& rt) const
{
    const bool zeroOthers = laserSetting("test_is_set_holeless_zero", true);
    // The count must cover each hole entered into the grid, or at() below throws.
    indices.resize(holeCount);
    BoundingBox interior;
    // Leaves out the border, where cube 0 also collects points from outside. Of 10 cubes along an
    // axis, 2 to 8 pass. Points beyond these limits are skipped and keep their coordinates.
    interior.extend(Vector3f::Constant(1.5F));
    interior.extend(counts_.cast<float>().array() - 1.5F);

    for (std::size_t i = 0; i < cloud->vCoords.size(); ++i) {
        Vector3f& point = cloud->vCoords[i];
        const Vector3i cube = getCubeLoc(inGridFrame ? point : rt.apply(point));
        const Eigen::Array3f place = cube.cast<float>();
        if ((place < interior.min.array() || place > interior.max.array()).any())
            continue;
        if (const auto found = holesOfCube_.find(getCubeID(cube)); found != holesOfCube_.end()) {
            // A point near several holes is listed for each of them.
            for (const std::size_t hole : found->second)
                indices.at(hole).push_back(i);
        } else if (zeroOthers) {
            // Changes the caller's cloud, but the point keeps its place, so indices found earlier
            // remain right.
            point.setZero();
        }
    }
}

void BoundingBoxDevide::appendCloudByIndex(const IndexLists& indices, const Cloud& cloud, const RigidMatrix& rt,
                                           PointLists& points, PointLists& normals, std::vector<std::uint64_t>& counts)
{
    const Eigen::Matrix3f rotation = rt.rotation.cast<float>();
    const Vector3f translation = rt.translation.cast<float>();
    for (std::size_t hole = 0; hole < indices.size(); ++hole) {
        for (const std::uint64_t k : indices[hole]) {
            // Skips zeroed points, which are recognised by their coordinates alone.
            if (cloud.vCoords[k].cwiseAbs().maxCoeff() < 1e-5F)
                continue;
            // The caller must have sized both lists for all indices, as nothing grows here. The
            // count is the next free place and goes on from earlier calls.
            points[hole][counts[hole]] = rotation * cloud.vCoords[k] + translation;
            normals[hole][counts[hole]] =
                k < cloud.vNrvs.size() ? Vector3f(rotation * cloud.vNrvs[k]) : Vector3f::Zero();
            ++counts[hole];
        }
    }
}

void BoundingBoxDevide::getHoleBoundingBoxVec(const PointLists& holes, std::vector<BoundingBox>& boxes)
{
    const float padding = paddingRadius();
    for (const auto& hole : holes) {
        BoundingBox box;
        for (const Vector3f& point : hole)
            box.extend(point);
        // A hole without points gets a box too, so boxes are added in the order of the holes.
        boxes.push_back(padded(box, padding));
    }
}

// Moves the holes in place: `rt` leads from the wanted frame to that of the holes, so its inverse
// is applied.
void BoundingBoxDevide::getHolesBoundingBox(PointLists& holes, Vector3f& min, Vector3f& max, const RigidMatrix& rt)
{
    const Eigen::Matrix3f inverse = rt.rotation.cast<float>().inverse();
    BoundingBox box;
    for (auto& hole : holes) {
        for (Vector3f& point : hole) {
            point = inverse * (point - rt.translation.cast<float>());
            box.extend(point);
        }
    }
    // The margin is the radius times the number, by default 4 * 4 = 16 on each side.
    box = padded(box, paddingRadius() * static_cast<float>(laserSetting("vq_hole_meas_paddingNum", 4)));
    min = box.min;
    max = box.max;
}

void find_hole_to_opt(const BaseTriMesh* /*mesh*/, HalfedgeLists& /*holes*/, PointLists& /*holePoints*/,
                      double /*minPerimeter*/, double /*maxPerimeter*/)
{
}

void find_hole_to_opt_test(BaseTriMesh* mesh, HalfedgeLists& holes, PointLists& holePoints)
{
    PointLists rims;
    getAlgorithmProxy()->getHoles(mesh, holes, rims, 1200, 3500.0);
    // Orders by number of points, largest first; rims of equal size keep their order. `holes` is
    // not reordered along with them.
    std::stable_sort(rims.begin(), rims.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // Stops at the end of the list. The sixth to tenth largest rims are taken: 7 rims give two,
    // and 5 or fewer give none.
    const auto at = [&](std::size_t position) { return rims.begin() + std::min(position, rims.size()); };
    holePoints.assign(at(5), at(10));

    // The rims are already copied as coordinates, so the repair does not alter them. A failure is
    // only logged.
    if (const int result = remove_non_manifold_verts(*mesh); result != 0)
        VELM_LOG(2) << "remove non manifold failure, ret:" << result;
}

} // namespace VelmPostProcess::BoundingBoxDevideNs
