#pragma once

// Frames thinned to one oriented point for about every `ptDis` of surface. Both helpers stand on the meshing engine's
// fusion of points; what tunes a partition into blocks and levels is carried.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Camera.h"

#include <array>
#include <functional>
#include <vector>

namespace VelmAlgorithm {

/// Only `ptDis` acts.
struct MultiResolutionParam {
    float ptDis = 0.5F; ///< Millimetres between the points.
    float flatness = 0.025F;
    int mode = 0;
    float minWeight = 0.0F;

    // Values that no caller changes.
    std::array<bool, 3> reservedSwitches{true, true, false};
    std::array<float, 3> reservedNumbers{0.5F, 1.5F, 4.0F};
    std::array<int, 2> reservedCounts{3, 1};
};

enum class CudaSensorOption { Laser = 0x2089 };
enum class MultiFusionOption { Speckle = 2 };

/// The laser scanner's working range and filters. Carried.
struct FusionInfo {
    std::array<float, 10> numbers{330.0F, 450.0F, 0.8F, 0.8F, 0.5F, 0.1F, 2.0F, 250.0F, 200.0F, 0.5F};
    std::array<int, 14> counts{1, 1, 1, 0, 0x2009, 3, 200, 20, 50, 0, 10, 10, 0, 320};
    std::array<bool, 3> switches{};
};

/// What the two helpers share. Inputs are borrowed until the partition has run, and are not changed.
class PartitionHelper {
public:
    explicit PartitionHelper(BaseTriMesh& out) : out_(out) {}

    /// Frames as OrvenixPost::set_input_cloud() takes them.
    void set_input_cloud(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses);
    void set_param(const MultiResolutionParam& param) { param_ = param; }
    void set_max_block_rank(int /*rank*/, float /*overlap*/ = 0.0F) {}

protected:
    /// Makes the output the frames' points with normals and without faces. A guide with points stands in for missing
    /// frames, and otherwise keeps those points that are near it. Returns 0, 2, 7 or 13 and then leaves the output
    /// alone; `progress` may be empty.
    int partition(const Cloud* guide, const std::function<int(int)>& progress);

private:
    BaseTriMesh& out_;
    std::vector<const Cloud*> frames_;
    std::vector<RigidMatrix> poses_;
    MultiResolutionParam param_;
};

/// Guided by a reference cloud.
class MultiResMultiFusionPartitionHelper : public PartitionHelper {
public:
    using PartitionHelper::PartitionHelper;

    void set_input_ref_cloud(const Cloud* reference, float /*pointDistance*/) { reference_ = reference; }
    void set_option(MultiFusionOption /*option*/) {}
    void set_weight_threshold(float /*threshold*/) {}

    int multi_resolution_multi_fusion_partition(bool /*useGpu*/, const std::function<int(int)>& progress)
    {
        return partition(reference_, progress);
    }

private:
    const Cloud* reference_ = nullptr;
};

/// Guided by the project's mesh, so that what the user deleted from it stays away.
class MultiResLaserPartitionByMeshHelper : public PartitionHelper {
public:
    using PartitionHelper::PartitionHelper;

    void set_input_mesh(const BaseTriMesh* mesh) { mesh_ = mesh; }
    void set_option(CudaSensorOption /*sensor*/, bool /*fuse*/, const FusionInfo& /*info*/) {}

    int multi_resolution_laser_partition_by_mesh(bool /*useGpu*/, const std::function<int(int)>& progress)
    {
        return partition(mesh_, progress);
    }

private:
    const BaseTriMesh* mesh_ = nullptr;
};

// The context of a running scan. Post-processing feeds it no frames, so its reference cloud is empty.

struct CommonParameter {
    CameraInParam camera;
};
struct TrackParmeter {};
struct FusionParameter {
    int threads = 1;
};
struct refCldInfo {
    std::size_t points = 0;
};

struct FusionContext {
    CommonParameter common;
    TrackParmeter track;
    FusionParameter fusion;
    Cloud reference;
};

FusionContext fusion_and_track_ini(const CommonParameter& common, const TrackParmeter& track,
                                   const FusionParameter& fusion);
void get_ref_cloud(const FusionContext& context, Cloud& cloud, refCldInfo& info);

} // namespace VelmAlgorithm
