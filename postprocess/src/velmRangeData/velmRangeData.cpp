/*
 * Builds a range scan from a depth grid, reads and writes it through CRangeDataIO, and moves its
 * reference points by the scan's transformation. setData() walks the grid row by row and makes a
 * vertex of each cell that names a point; the overload with colours walks it again in the same
 * order. loadData() completes what was read, turns the normals towards the scanner and judges
 * whether the stored points are code points. That judgement stays in holdsCodePts_ and makes later
 * loads and saves drop the points.
 */
#include "velmRangeData/velmRangeData.h"

#include "platform/data/Result.h"
#include "platform/formats/Asc.h"
#include "platform/formats/RangeFile.h"

#include <Eigen/LU>
#include <QString>
#include <glog/logging.h>

#include <algorithm>

namespace velmScan {
namespace {

using VelmAlgorithm::CRangeDataIO;
using VelmAlgorithm::kSuccess;
using RotationByRow = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

constexpr int kEmptyInput = -1;
constexpr int kAscDecimals = 6;

/// Reference points have the ids below this one and code points those above.
constexpr int kIdBoundary = 100000;

// The absolute entries of a rotation add up to at least 3, so a sum near zero can only mean a
// matrix that was left at zero.
bool isAbsent(const VelmAlgorithm::RigidMatrix& camera)
{
    return camera.rotation.cwiseAbs().sum() < 1e-6;
}

// Only reports: a point with another radius stays in use.
void checkRadius(const VelmAlgorithm::RefPtsData& point, const char* operation)
{
    if (point.radius != 2 && point.radius != 4 && point.radius != 5)
        LOG(INFO) << "<::" << operation << "> [Failed] radius illegal!!! radius:  " << point.radius;
}

void logGrid(int width, int height)
{
    LOG(INFO) << "<::setData>   width: " << width << " height: " << height;
}

// Holds references to the lists, so it must not outlive them.
struct DepthGrid {
    int width;
    int height;
    const std::vector<int>& idList;
    const std::vector<float>& x;
    const std::vector<float>& y;
    const std::vector<float>& z;
};

/// Calls `visit`(cell, id) row by row for the cells whose id names a point, and logs the faulty ones.
template <typename Visit>
void forEachPoint(const DepthGrid& grid, Visit visit)
{
    // A point needs all three coordinates, so the shortest list sets the limit for ids.
    const std::size_t points = std::min({grid.x.size(), grid.y.size(), grid.z.size()});
    std::size_t index = 0;
    for (int u = 0; u < grid.height; ++u) {
        for (int v = 0; v < grid.width; ++v, ++index) {
            // The walk goes on past the end of the list, so each cell without an id is logged: a 4
            // by 3 grid with 10 ids logs the indexes 10 and 11.
            if (index >= grid.idList.size()) {
                LOG(INFO) << "<::setData>[Failed]  (u*width + v) >= idList.size() " << index << " "
                          << grid.idList.size();
                continue;
            }
            const int id = grid.idList[index];
            // A negative id marks a cell without a point and is passed over silently; only ids
            // that are too large are logged.
            if (id >= 0 && static_cast<std::size_t>(id) < points)
                visit(velmRangeData::UVCoord{u, v}, static_cast<std::size_t>(id));
            else if (id >= 0)
                LOG(INFO) << "<::setData> index:  " << id << "x.size(): " << grid.x.size()
                          << "y.size(): " << grid.y.size() << "z.size(): " << grid.z.size();
        }
    }
}

} // namespace

// The result is UTF-8, so characters outside ASCII survive, and AsciiToText() reads the same
// encoding. Null gives an empty string.
std::string TextToAscii(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text).toStdString() : std::string();
}

std::wstring AsciiToText(const char* text)
{
    return QString::fromUtf8(text).toStdWString();
}

int velmRangeData::setData(int gridWidth, int gridHeight, const std::vector<int>& idList, const std::vector<float>& x,
                           const std::vector<float>& y, const std::vector<float>& z)
{
    // Refused before anything is touched, so the scan keeps what it held.
    if (idList.empty() || x.empty() || y.empty() || z.empty())
        return kEmptyInput;
    LOG(INFO) << "<::setData> Begin.  ";
    try {
        resize_vn(idList.size());
    } catch (const std::bad_alloc& failure) {
        LOG(INFO) << "<::setData>[Failed] " << failure.what();
    } catch (...) {
        LOG(INFO) << "<::setData>[Failed]   range->reserve_vn!!! idList Size: " << idList.size();
    }
    height = gridHeight;
    width = gridWidth;
    LOG(INFO) << "<::setData>  idList: " << idList.size();
    logGrid(width, height);

    std::vector<Eigen::Vector3f> points;
    std::vector<UVCoord> cells;
    // Vertices are numbered in the order of the walk and not by id, and an id found in two cells
    // makes two vertices.
    forEachPoint({width, height, idList, x, y, z}, [&](UVCoord cell, std::size_t id) {
        points.emplace_back(x[id], y[id], z[id]);
        cells.push_back(cell);
    });
    set_vCoords_and_vUVs(points, cells);

    Eigen::MatrixXi map;
    create_vertices_index_map(map);
    build_cellFlag(map);
    update_VNrv(map);
    return 0;
}

int velmRangeData::setData(const RangeDataInfo& info)
{
    if (setData(info.width, info.height, info.idList, info.x, info.y, info.z) != 0)
        return kEmptyInput;
    // Missing colours are no failure: the scan stands without them.
    if (info.r.empty() || info.g.empty() || info.b.empty()) {
        LOG(INFO) << "<::setData>  scanRange.r.size() :" << info.r.size() << "scanRange.g.size() :" << info.g.size()
                  << "scanRange.b.size() :" << info.b.size();
        return 0;
    }
    enable_vColor();
    logGrid(width, height);
    // Colour k belongs to vertex k only because this walk passes the same cells in the same order
    // as the one that made the vertices. Both walks must keep to the same rule for skipping cells.
    auto color = vColors.begin();
    forEachPoint({width, height, info.idList, info.x, info.y, info.z}, [&](UVCoord, std::size_t id) {
        // Scales 0 to 255 down to 0 to 1, so 51 becomes 0.2. A channel too short for the id gives
        // 0.
        const auto share = [id](const auto& channel) { return id < channel.size() ? channel[id] / 255.0 : 0.0; };
        *color++ = Eigen::Vector3d(share(info.r), share(info.g), share(info.b)).cast<float>();
    });
    return 0;
}

int velmRangeData::getValidFN() const
{
    return static_cast<int>(std::count(vValid.begin(), vValid.end(), 1));
}

void velmRangeData::matrix2Double(const RigidMatrix& transform, double* R, double* T)
{
    if (!R || !T)
        return;
    // The nine doubles go row by row, whatever the matrix's own storage order; double2Matrix()
    // reads the same layout.
    RotationByRow::Map(R) = transform.rotation;
    Eigen::Vector3d::Map(T) = transform.translation;
}

void velmRangeData::double2Matrix(const double* R, const double* T, RigidMatrix& transform)
{
    if (R && T)
        transform = RigidMatrix(RotationByRow::Map(R), Eigen::Vector3d::Map(T));
}

void velmRangeData::setCameraTransformation(const RigidMatrix& first, const RigidMatrix& second)
{
    cameraRT = first;
    // Without a second camera the first stands in for it, a rule that loadData() also applies.
    cameraRT2 = isAbsent(second) ? first : second;
}

void velmRangeData::RefPt()
{
    moveRefPts(RT);
}

void velmRangeData::inverseRefPt()
{
    // Not RT.inverse(): callers may have set a matrix that is not quite a rotation.
    const Eigen::Matrix3d back = RT.rotation.inverse();
    // Solves q = R p + T for p, which gives R⁻¹ q - R⁻¹ T. Without rotation and with T = (0, 0,
    // 5), a point at z = 8 returns to 3. It undoes RefPt() only while RT is unchanged.
    moveRefPts(RigidMatrix(back, -back * RT.translation));
}

void velmRangeData::moveRefPts(const RigidMatrix& transform)
{
    for (RefPtsData& point : refPts) {
        point.position = transform.apply(point.position);
        point.normal = transform.rotate(point.normal);
        checkRadius(point, "inverseRefPt");
    }
}

int velmRangeData::updateRT(const RigidMatrix& transform) const
{
    return CRangeDataIO::update_rge_transform(getFullPath(), transform);
}

int velmRangeData::updateRefPts() const
{
    const int result = CRangeDataIO::update_rge_refpoints(TextToAscii(getFullPath().c_str()), *this);
    if (result != kSuccess)
        LOG(INFO) << "<::updateRefPts> [Failed] VelmAlgorithm::CRangeDataIO::update_rge_refpoints  NULL != ret ret: "
                  << result;
    return result;
}

int velmRangeData::updateBySample() const
{
    const int result = updateRefPts();
    // The sampled update runs only once the reference points have been written.
    return result != kSuccess ? result
                              : CRangeDataIO::update_all_by_sample(TextToAscii(getFullPath().c_str()), *this, 1, 3);
}

int velmRangeData::loadData(bool quick)
{
    const int result = loadData(getFullPath().c_str(), quick);
    // An empty list says nothing about the kind of points, so holdsCodePts_ then keeps its value.
    // As the judgement follows the read, code points found for the first time stay in the list
    // until the next load or save.
    if (!refPts.empty())
        classifyRefPts();
    return result;
}

int velmRangeData::loadData(const wchar_t* path, bool quick)
{
    const int result = CRangeDataIO::read_rge(TextToAscii(path), *this, quick ? 0 : 1);
    if (isAbsent(cameraRT2))
        cameraRT2 = cameraRT;
    if (result == kSuccess) {
        enable_vFlag();
        // A quick load does without the vertex map and keeps the normals as they were read.
        if (!quick) {
            Eigen::MatrixXi map;
            create_vertices_index_map(map);
            update_VNrv(map);
        }
        orientNormals();
    }
    if (holdsCodePts_)
        refPts.clear();
    for (const RefPtsData& point : refPts)
        checkRadius(point, "loadData");
    return result;
}

/// The scanner looks along +z, so most normals must point the other way.
void velmRangeData::orientNormals()
{
    const auto away = std::count_if(vNrvs.begin(), vNrvs.end(), [](const Eigen::Vector3f& n) { return n.z() > 0; });
    // All normals turn or none, so they stay consistent with each other. Half is enough, rounded
    // down: 50 normals with z above 0 turn a scan of 100 or 101 vertices.
    if (static_cast<std::size_t>(away) >= vCoords.size() / 2) {
        for (Eigen::Vector3f& normal : vNrvs)
            normal = -normal;
    }
}

void velmRangeData::classifyRefPts()
{
    std::size_t codePoints = 0;
    std::size_t referencePoints = 0;
    for (const RefPtsData& point : refPts) {
        // The boundary itself belongs to neither kind, so the id 100000 is logged as an error.
        if (point.corrId > kIdBoundary)
            ++codePoints;
        else if (point.corrId >= 0 && point.corrId < kIdBoundary)
            ++referencePoints;
        else
            LOG(INFO) << "<::reloadSrcData>[Failed] ite.corrId error. ite.corrId: " << point.corrId;
        if (!holdsCodePts_)
            checkRadius(point, "reloadSrcData");
    }
    // Only a unanimous list decides; a mixed one leaves holdsCodePts_ as it was. An empty list
    // would pass this test as code points, which is why loadData() asks only when there are
    // points.
    if (codePoints == refPts.size()) {
        holdsCodePts_ = true;
        LOG(INFO) << "<::loadData> codePtsNum:  " << codePoints;
    } else if (referencePoints == refPts.size()) {
        holdsCodePts_ = false;
        LOG(INFO) << "<::loadData> refPtsNum:  " << referencePoints;
    }
}

int velmRangeData::saveData(const wchar_t* path)
{
    // Code points are kept out of the written scan, and this empties the list in memory too.
    if (holdsCodePts_)
        refPts.clear();
    const int result = CRangeDataIO::write_rge(TextToAscii(path), *this);
    updateRT();
    return result;
}

int velmRangeData::saveAsc(const wchar_t* path) const
{
    return VelmAlgorithm::write_fixed_asc(TextToAscii(path), *this, has_normals(), kAscDecimals);
}

} // namespace velmScan
