/*
 * Translates rigid transforms and marker sets between the variant lists and maps of messages and
 * the types used for computing. Incoming matrices go through cvtRT, which fromVariantList calls
 * after narrowing its values, and toVariantList is the way back. Marker sets are moved in place,
 * or copied into records that go both to disk and into a message.
 */
#include "Core/Conversions.h"

#include "Core/FrameMarker.h"
#include "Files/Writer.h"
#include "platform/data/Markers.h"
#include "platform/framework/StateFolder.h"
#include "platform/projects/MessageTypes.h"

using VelmAlgorithm::MarkerPtCloud;
using VelmAlgorithm::RigidMatrix;

namespace VelmPostProcess {

RigidMatrix cvtRT(const QVariantList& rotation, const QVariantList& translation, bool rowOrder)
{
    RigidMatrix rt;
    if (rotation.size() != 9 || translation.size() != 3)
        return rt;
    for (int row = 0; row < 3; ++row) {
        // For row 1, column 2 the index is 5 in row order and 7 in column order.
        for (int column = 0; column < 3; ++column)
            rt.rotation(row, column) = rotation[rowOrder ? 3 * row + column : 3 * column + row].toDouble();
        rt.translation[row] = translation[row].toDouble();
    }
    return rt;
}

QVariantList toVariantList(const RigidMatrix& rt)
{
    // Rotation (r, c) lands at entry 3 + 3r + c, so (1, 2) is entry 8.
    QVariantList list{rt.translation.x(), rt.translation.y(), rt.translation.z()};
    for (const double value : rt.rotation.reshaped<Eigen::RowMajor>())
        list.append(value);
    return list;
}

RigidMatrix RigidMatrixUtils::fromVariantList(const QVariantList& rotation, const QVariantList& translation)
{
    const auto narrowed = [](QVariantList values) {
        // The lists are copies, so the caller's values keep their precision.
        for (QVariant& value : values)
            value = static_cast<float>(value.toDouble());
        return values;
    };
    return cvtRT(narrowed(rotation), narrowed(translation), true);
}

void RigidMatrixUtils::frameMarkerRigidRotationTransform(FrameMarker& marker, const RigidMatrix& rt)
{
    for (Eigen::Vector3f& point : marker.points)
        point = rt.apply(point);
    for (Eigen::Vector3f& normal : marker.normals)
        normal = rt.rotate(normal);
    // The new motion goes on the left because it acts last: moving by A and then B records B * A *
    // the earlier transform.
    marker.transform = rt * marker.transform;
}

void VariantsUtils::variantFromFrameMarkers(QVariantMap& map, const FrameMarker& marker)
{
    // Equal list lengths make the indexing by i below valid.
    if (!marker.isComplete())
        return;
    std::vector<MarkerPtCloud> records(marker.points.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].position = marker.points[i].cast<double>();
        records[i].normal = marker.normals[i].cast<double>();
        records[i].radius = marker.radii[i];
        records[i].id = marker.ids[i];
    }
    // The message carries the markers whether or not their copy on disk can be written.
    Writer::getInst()->writeP3(CommonLib::StateFolder::resolve("./post.p3"), records);
    map["data"] = QVariant::fromValue(records);
}

} // namespace VelmPostProcess
