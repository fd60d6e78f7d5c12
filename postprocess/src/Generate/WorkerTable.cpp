/*
 * Finds the worker for a mesh data type by searching a constant table and calling the matching
 * row's factory, which makes a new worker per call.
 */
#include "Generate/Infrared/KMPostIrCloud.h"
#include "Generate/Infrared/PostIrCloud.h"
#include "Generate/JBPostCloud.h"
#include "Generate/MeshPost.h"
#include "Generate/PostCloud.h"
#include "Generate/PostRangeData.h"
#include "Generate/PostTextureRangeData.h"
#include "LaserScan/include/LaserMeshAlgoObject.h"

namespace VelmPostProcess {
namespace {

// Gives the factories one common signature, whatever the worker class, so that the table can hold
// them as plain function pointers.
template <class Worker>
QSharedPointer<MeshPost> make()
{
    return QSharedPointer<Worker>::create();
}

struct WorkerRow {
    MeshDataType dataType;
    QSharedPointer<MeshPost> (*make)();
};

constexpr WorkerRow kWorkers[] = {
    {kRangeData, make<PostRangeData>},   {kTexturedRangeData, make<PostTextureRangeData>},
    {kInfraredCloud, make<PostIrCloud>}, {kKMInfraredCloud, make<KMPostIrCloud>},
    {kPointCloud, make<PostCloud>},      {kLaserMeshes, make<LaserMeshAlgoObject>},
    {kJBPointCloud, make<JBPostCloud>},
};

} // namespace

QSharedPointer<MeshPost> createWatertightWrapObject(int dataType)
{
    for (const WorkerRow& row : kWorkers) {
        if (row.dataType == dataType)
            return row.make();
    }
    // A type without a row yields a null pointer, which the caller has to check.
    return {};
}

} // namespace VelmPostProcess
