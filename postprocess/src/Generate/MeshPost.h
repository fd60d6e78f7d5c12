#pragma once

#include "Core/Names.h"
#include "platform/data/MeshingParams.h"

#include <QSharedPointer>
#include <QVariantMap>

#include <optional>

namespace VelmPostProcess {

class PostProcessDat;

/// The kinds of scan data. The code travels in requests as "dataType" and selects the worker and the memory policy.
enum MeshDataType : int {
    kRangeData = 1,
    kTexturedRangeData = 2,
    kInfraredCloud = 3,
    kKMInfraredCloud = 4,
    kPointCloud = 5,
    kLaserMeshes = 7,
    kJBPointCloud = 8,
};

/// What a worker and its steps return. Hosts see it as "errorCode" and "code".
enum JobResult : int {
    kJobDone = 0,
    kJobFailed = 1,
    kRegistrationRejected = 3,
    kJobRefusedForMemory = 88,
};

/// A meshing worker: made for one request, run once on that request's thread, then dropped.
class MeshPost {
public:
    virtual ~MeshPost() = default;

    /// Leaves the mesh in the committed slot of `dat` and returns a JobResult.
    virtual int execute(PostProcessDat* dat, const QVariantMap& request) = 0;

    /// Statistics of the run for the host's usage report.
    virtual QVariantMap getCollectedInfo() const { return {}; }

    /// The mode of the request's "watertight", as execute() decoded it when the job started; none before, and for a
    /// value that names no mode.
    virtual std::optional<VelmAlgorithm::MeshingMode> meshingMode() const { return std::nullopt; }
};

/// A new worker for the data type; null when there is none.
QSharedPointer<MeshPost> createWatertightWrapObject(int dataType);

} // namespace VelmPostProcess
