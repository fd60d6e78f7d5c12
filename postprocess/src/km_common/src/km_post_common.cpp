/*
 * Carries the markers of laser projects from the host's form to the engine's.
 * convertMarkerPtCloudVec() builds the project's markers, getMarkerData() gathers those that are
 * not excluded into parallel lists, and cvtToRefPtsDataVec() makes a reference point of each
 * entry.
 */
#include "km_common/src/km_post_common.h"

#include "Core/Log.h"

namespace VelmPostProcess {

using namespace VelmAlgorithm;

std::vector<RefPtsData> MarkerData::cvtToRefPtsDataVec() const
{
    std::vector<RefPtsData> points;
    // The id is the position in the lists, so excluded markers leave no gap: of A, B and C with B
    // excluded, C gets id 1.
    for (std::size_t k = 0; k < markerCoord.size(); ++k)
        points.push_back({markerCoord[k].cast<double>(), markerNormal[k].cast<double>(), static_cast<int>(k),
                          static_cast<float>(weight), markerRadius[k]});
    return points;
}

void MarkerData::print(const std::string& tag) const
{
    const Eigen::IOFormat inOneLine(Eigen::StreamPrecision, Eigen::DontAlignCols, " ", " ");
    // Eigen prints row by row, so the transposed rotation is logged column by column.
    VELM_LOG(0) << tag << " rot " << rt.rotation.transpose().format(inOneLine) << " trans "
                << rt.translation.format(inOneLine) << " markerCoord size" << markerCoord.size() << " weight" << weight;
}

float LaserPrjDataToMesh::pointDistance(MeshKind kind) const
{
    const auto found = meshPointDis.find(kind);
    return found == meshPointDis.end() ? 0.0F : found->second;
}

std::shared_ptr<MarkerData> LaserPrjDataToMesh::getMarkerData() const
{
    auto set = std::make_shared<MarkerData>();
    set->rt = rt;
    for (const PrjMarkerData& marker : markers) {
        if (marker.isExcluded)
            continue;
        set->markerCoord.push_back(marker.pos);
        set->markerNormal.push_back(marker.normal);
        set->markerRadius.push_back(static_cast<float>(marker.diameter));
    }
    return set;
}

std::vector<LaserPrjDataToMesh::PrjMarkerData>
LaserPrjDataToMesh::convertMarkerPtCloudVec(const std::vector<MarkerPtCloud>& markers, const std::vector<int>& editIds)
{
    std::vector<PrjMarkerData> converted;
    // converted.size() is read before the entry is added, so it is the index of the current
    // marker. If the lengths differ, the ids cannot be matched and each marker gets -1.
    for (const MarkerPtCloud& marker : markers)
        converted.push_back({marker.position.cast<float>(), marker.normal.cast<float>(), marker.radius,
                             marker.is_excluded(), editIds.size() == markers.size() ? editIds[converted.size()] : -1});
    return converted;
}

} // namespace VelmPostProcess
