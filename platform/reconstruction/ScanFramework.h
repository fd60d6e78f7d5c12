#pragma once

// Modules that fuse frames into a mesh or texture one, their options, and the driver that runs them.

#include "platform/data/Camera.h"
#include "platform/reconstruction/MultiFusionParam.h"
#include "platform/reconstruction/ScanRecords.h"
#include "platform/texture/TextureRecords.h"

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace VxScanFramework {

class PostModOptBase : public Family<IData, 801> {
public:
    std::function<int(int)> progress; ///< Of a fusion: is told 0 to 100 on the calling thread. May be empty.
    bool saveDebugData = false;       ///< Carried.
    std::string debugPath = "./";     ///< Carried.
};

class FusionModOptBase : public Family<PostModOptBase, 804> {
public:
    std::array<int, 2> device{}; ///< Carried.
};

/// The first two settings act; the others are carried.
class KRSpeckleFusionModOpt : public Record<KRSpeckleFusionModOpt, FusionModOptBase, 807> {
public:
    float resolution = 0.0F; ///< Millimetres between the vertices of the fused mesh; 0 estimates it from the frames.
    int frameCount = 0;      ///< The fusion fails when fewer frames arrive.

    bool watertight = true;
    bool withTexture = false;
    int batchSize = 100;
    float weightThreshold = 15.0F;
    float levelWeight = 4.0F;
    float minCurvature = 0.0F;
    float curvatureScale = 1.0F;
    float curvatureRange = 6.0F;
    int expectedFrames = 0;
    float scanPointDistance = 0.5F;
    float spikeSensitivity = 0.5F;
    float minPartArea = 25.0F;
    int boundaryRings = 0;
    bool fillMarkerHoles = true;
    VelmAlgorithm::MultiFusionParam multiFusion;
    std::vector<Eigen::Vector3f> markerCentres;
    bool streamFrames = false;
    bool coarse = false;

    // Values that no caller changes.
    std::array<float, 21> reservedNumbers{
        2.0F,       0.01F, 5.0F, 2.0F,   90.0F, 100000.0F, 1.0F, 1.0F,  std::numeric_limits<float>::epsilon(),
        0.7853982F, 1.5F,  1.0F, 0.001F, 1.1F,  1.0F,      4.0F, -1.0F, 50.0F,
        1.0F,       7.0F,  1.5F};
    std::array<int, 8> reservedCounts{3, 1, 10000, 50, 8, 500, 1, 500};
    std::array<bool, 17> reservedSwitches{false, false, false, false, false, false, true, false, false,
                                          false, false, false, false, false, false, true, false};

    /// For a caller that swaps frames out or steers the run. None is ever called.
    struct Hooks {
        using Weighted = VelmAlgorithm::CloudWithWeight;
        using Poses = std::vector<VelmAlgorithm::RigidMatrix>;

        std::function<int(int, int, int)> blockDone;
        std::function<void(int, int, Weighted&, VelmAlgorithm::RigidMatrix&, int&)> loadFrame;
        std::function<void(int, unsigned long, unsigned long, const std::vector<Weighted>&, const Poses&)> storeBlock;
        std::function<void(int, unsigned long, unsigned long, std::vector<Weighted>&, Poses&)> loadBlock;
        std::function<void(unsigned long, const std::vector<char>&)> storeBytes;
        std::function<void(unsigned long, std::vector<char>&)> loadBytes;
        std::function<int(int, std::vector<Weighted>&, Poses&)> loadWeightedFrames;
        std::function<unsigned int()> cancelled;
        std::function<int(unsigned int, unsigned int, unsigned long, float)> memoryUsed;
        std::function<int(float)> resolutionChosen;
        std::function<int(int)> stageDone;
        std::function<unsigned int()> paused;
        std::function<int(int, std::vector<VelmAlgorithm::Cloud>&, Poses&)> loadFrames;
    } hooks;
};

class ExpandModOptBase : public Family<PostModOptBase, 810> {};

/// The arguments of VelmAlgorithm::texture_fusion().
class TextureFusionModOpt : public Record<TextureFusionModOpt, ExpandModOptBase, 808> {
public:
    VelmAlgorithm::TextureFusionImageDataAcquire images;
    std::vector<VelmAlgorithm::RigidMatrix> viewMatrices;
    std::vector<VelmAlgorithm::CameraInParam> cameras;
    VelmAlgorithm::TextureFusionOption option;
    std::function<int(int)> fusionProgress;
};

/// Appends the next frames to a list, or deletes those in it.
using FrameCallback = std::function<void(std::vector<FrameData*>&)>;

class IModuler {
public:
    virtual ~IModuler() = default;
};

class FusionModBase : public IModuler {
public:
    virtual int fuse(MeshBaseFusionRes& result, const FrameCallback& get, const FrameCallback& release) = 0;
};

class ExpandModBase : public IModuler {
public:
    virtual int expand(MeshBaseFusionRes& result) = 0;
};

// Stages that the driver has places for, and no modules.
class GlobalRegModBase;
class CloudPostModBase;
class FilterFramesModBase;

/// The options must outlive the module. Null for options of an unknown class.
FusionModBase* createFusionMod(const FusionModOptBase& options);
ExpandModBase* createExpandMod(const ExpandModOptBase& options);
void destroyModuler(IModuler* module);

struct AlgoAppPlatHelper {
    /// Takes the module over, also when this throws.
    template <class Module, bool Owned = true>
    static std::shared_ptr<Module> make_shared(Module* module)
    {
        static_assert(Owned, "a module is always destroyed by its last holder");
        return std::shared_ptr<Module>(module, destroyModuler);
    }
};

/// What modules would share between runs. Carried.
using Resource = std::shared_ptr<void>;
class ResourceManager : public std::map<std::string, Resource> {};

/// Runs modules, which it borrows, over a MeshBaseFusionRes. Both runs return 2 when their module is missing or the
/// record is of another class, and leave the record alone after any failure.
class GenCloudMod {
public:
    static std::shared_ptr<GenCloudMod> create(GlobalRegModBase* registration, FusionModBase* fusion,
                                               CloudPostModBase* cloudPost, FilterFramesModBase* filter,
                                               ExpandModBase* expand, ResourceManager* resources);

    /// Makes the record's mesh the open surface of all frames, whose poses take them to the common frame. Batches are
    /// fetched with `get` until one is empty, and each goes to `release` before the next, whatever happens; both are
    /// called on the calling thread. Frames without points or a pose count, and add nothing.
    ///
    /// Returns 0; 13 without any points; 3 when fewer frames came than were announced; or a code of OrvenixPost.h.
    int runFusion(FusionRes* result, const FrameCallback& get, const FrameCallback& release);

    /// Textures the record's mesh; the codes are those of texture_fusion().
    int runExpand(FusionRes* result);

private:
    FusionModBase* fusion_ = nullptr;
    ExpandModBase* expand_ = nullptr;
};

} // namespace VxScanFramework
