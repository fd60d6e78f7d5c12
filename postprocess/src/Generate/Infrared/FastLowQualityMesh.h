#pragma once

#include <memory>

class VelmProjectsManager;

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

class PostCloud;
class PostProcessDat;

/// A shortcut for open meshes: the host's service "GenerateDataProcess" makes one coarse mesh of all projects, and no
/// frames go to the engine.
class FastLowQualityMesh {
public:
    /// Reads the switch "mesh/enablefastlowquality" of "./fastlowquality.ini"; it is off when either is missing.
    FastLowQualityMesh();
    virtual ~FastLowQualityMesh() = default;

    virtual bool enabled() const { return enabled_; }

    /// Has the service fill `mesh`, on this thread, and publishes its progress through the worker between the
    /// percentages `begin` and `end`. Returns a JobResult: a service that is missing or fails is a failure.
    virtual int unwatertightAsync(VelmProjectsManager* projects, std::shared_ptr<VelmAlgorithm::BaseTriMesh>& mesh,
                                  PostProcessDat* dat, const PostCloud* worker, float begin, float end);

private:
    bool enabled_;
};

} // namespace VelmPostProcess
