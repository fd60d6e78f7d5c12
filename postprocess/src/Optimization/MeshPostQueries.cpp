/*
 * Tells the host where the current model lies in memory, and takes rigid motions of the model from
 * it. getMeshData() replies with addresses instead of copies, so they are of use only inside this
 * process and while the objects live. Which lists come with the address depends on the model type.
 * updateModelRt() goes the other way: it checks that the host speaks of the same type and
 * multiplies the new motion onto the stored one.
 */
#include "Optimization/MeshPostController.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Optimization/MatrixLayout.h"
#include "platform/data/Markers.h"

using VelmAlgorithm::RigidMatrix;

namespace VelmPostProcess {
namespace {

constexpr int matrixEntries = 16;

qlonglong addressOf(const void* object)
{
    return reinterpret_cast<qintptr>(object);
}

template <class T>
QVariantList addressesOf(const std::vector<T*>& objects)
{
    QVariantList addresses;
    for (const T* object : objects)
        addresses << addressOf(object);
    return addresses;
}

// -1 stands for an empty list, which keeps it apart from the 0 of a null pointer.
template <class T>
qlonglong addressOfFirst(const std::vector<T*>& objects)
{
    return objects.empty() ? -1 : addressOf(objects.front());
}

void describeProjects(PostProcessDat& dat, QVariantMap& reply)
{
    QVariantList markerSets;
    // The reference matters: the address of a copy would be dead after each turn of the loop.
    for (const auto& markers : dat.getAllMarkers())
        markerSets << addressOf(&markers);

    QVariantList placements;
    for (const RigidMatrix& placement : dat.getAllMatrixs()) {
        const std::array<double, 12> numbers = columnByColumn(placement);
        // Wrapped so that each placement stays one entry of 12 numbers and is not spliced into the
        // list.
        placements.append(QVariant(QVariantList(numbers.begin(), numbers.end())));
    }
    reply.insert({{"prjList", dat.getAllUUIDs()},
                  {"dataList", addressesOf(dat.getAllTriMeshs())},
                  {"markerList", markerSets},
                  {"rtsList", placements}});
}

/// Adds the lists that the model type has to `reply`, and returns the address of the model.
qlonglong describeModel(PostProcessDat& dat, QVariantMap& reply)
{
    switch (dat.getModelType()) {
    case PointCloudModel:
        return addressOf(dat.getAscPointCloud());
    case FrameMarkerModel:
        return addressOf(dat.getFrameMarker());
    case RangeDataModel:
        // Without range data both keys are missing from the reply, and the address is -1.
        if (!dat.getAllTempRangeData().empty())
            reply.insert(
                {{"dataList", addressesOf(dat.getAllTempRangeData())}, {"prjList", dat.getAllRangeDataUUIDs()}});
        return addressOfFirst(dat.getAllTempRangeData());
    case ProjectMeshesModel:
        describeProjects(dat, reply);
        return addressOfFirst(dat.getAllTriMeshs());
    default:
        return addressOf(dat.getMesh(CommittedSlot));
    }
}

} // namespace

RigidMatrix rigidMatrixFromVariants(const QVariantList& list)
{
    Eigen::Matrix4d matrix;
    // Entry 13, for example, goes to row 13 % 4 = 1 and column 13 / 4 = 3, which is the y of the
    // translation.
    for (int i = 0; i < matrixEntries; ++i)
        matrix(i % 4, i / 4) = list.value(i).toDouble();
    return {matrix.topLeftCorner<3, 3>(), matrix.topRightCorner<3, 1>()};
}

int MeshPostController::getMeshData(QVariantMap&)
{
    PostProcessDat* dat = getProjectDat();
    if (!dat)
        return RequestFailed;
    const MeshSlotLock lock;

    QVariantMap reply{{"method", "getMeshData"}, {"dataType", dat->getModelType()}};
    const qlonglong address = describeModel(*dat, reply);
    // Hosts ask for a `long`, wherever one can hold an address.
    using Address = std::conditional_t<sizeof(long) >= sizeof(void*), long, qlonglong>;
    // Where `long` has 4 bytes and pointers have 8, as on 64-bit Windows, the wider type keeps the
    // address from being cut off.
    reply["data"] = QVariant::fromValue(static_cast<Address>(address));
    publishSync(reply);
    return RequestDone;
}

// A type that differs from the current model's is refused, since the motion was meant for another
// model. Frame markers and range data are accepted without any change.
int MeshPostController::updateModelRt(QVariantMap& request)
{
    PostProcessDat* dat = getDat();
    if (!dat)
        return RequestFailed;
    const MeshSlotLock lock;

    const int type = request.value("dataType").toInt();
    if (type != dat->getModelType()) {
        VELM_LOG(0) << "dataTypeOrg: " << dat->getModelType() << ", dataTypeUpdate: " << type;
        return RequestFailed;
    }
    if (type == PointCloudModel || type == ProjectMeshesModel)
        return updatePointCloudRt(*dat, request);
    if (type != FrameMarkerModel && type != RangeDataModel)
        VELM_LOG(0) << "Unknown dataType";
    return RequestDone;
}

int MeshPostController::updatePointCloudRt(PostProcessDat& dat, const QVariantMap& request)
{
    const QVariantList numbers = request.value("matrixRT").toList();
    // All 16 numbers are required here, although the conversion would fill gaps with 0; a matrix
    // with gaps would distort the model.
    if (numbers.size() < matrixEntries)
        return RequestFailed;
    // The new motion stands on the left and so acts after the stored one. With a stored shift of 5
    // along x, a quarter turn about z takes the origin to (5, 0, 0) and then to (0, 5, 0). Sending
    // the same matrix twice moves the model twice.
    dat.getModelRigidMatrix() = rigidMatrixFromVariants(numbers) * dat.getModelRigidMatrix();
    return RequestDone;
}

} // namespace VelmPostProcess
