#pragma once

#include "Generate/PostCloud.h"
#include "platform/data/MeshingParams.h"

namespace VelmAlgorithm {
class RangeData;
}

namespace VelmPostProcess {

/// The worker for range scans: reads the range files that the data object names, and meshes or registers them.
class PostRangeData : public PostCloud {
public:
    int configMeshingParam() override;
    /// Fills `postParam` for a mesh of `mode`.
    int configPostParam(VelmAlgorithm::MeshingMode mode);

    /// Every mode runs meshScans(); none runs `async`.
    int runMeshing(VelmAlgorithm::MeshingMode mode, bool async) override;

    /// Reads the range scans and makes their mesh of `mode`, after registering them if the request asks for it.
    int meshScans(VelmAlgorithm::MeshingMode mode);

    int readAllFrames() override { return kJobDone; }

    /// Refines the transforms of all scans at once, after reading the files again if `reread`. A registration that
    /// fails or leaves a residual of 0.1 mm changes no transform and gives kRegistrationRejected.
    int globalRegistertion(bool reread) override;

    /// Overwrites the tuning values in the configuration, among them the settings of the registration.
    int configDefualtParams();

    /// The square of a tenth of the diagonal of all placed scans, in square millimetres.
    double specBoxArea();

    /// Replaces the data object's range data by the content of its range files. Entry i belongs to path i: an
    /// unreadable file leaves a null entry. The list is empty when a file is missing or none could be read.
    void readRangeData();

    /// Drops the null entries and the scans without a point left, each with its path.
    void checkRangeData();

    /// Meshes the range data into the committed slot.
    bool mesh();

    /// Applies `delta[i]` after the transform of scan i, or replaces that by `transforms[i]`. Both pass over the scans
    /// that are too small to be registered.
    static void updateRangeRt(const std::vector<VelmAlgorithm::RangeData*>& rangeData,
                              const std::vector<VelmAlgorithm::RigidMatrix>& delta);
    static void setRangeRt(const std::vector<VelmAlgorithm::RangeData*>& rangeData,
                           const std::vector<VelmAlgorithm::RigidMatrix>& transforms);

protected:
    VelmAlgorithm::MeshingParam meshingParam;
    VelmAlgorithm::OrvenixPostParam postParam;

private:
    float scanPointDistance() const;
    void configClosedResolution(int grade);
};

} // namespace VelmPostProcess
