/*
 * Turns a project's scan frames into points by handing the frames' clouds and poses to a partition
 * helper that writes into the caller's mesh. One route works along an existing mesh, the other
 * fuses the frames against a reference cloud derived from a camera. The public methods first read
 * the frames into a Frames object, which outlives the helper that borrows from it and then frees
 * the records.
 */
#include "Generate/ScanProjectMesh.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "VelmPostProcessFactory.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/Partition.h"
#include "platform/reconstruction/ScanRecords.h"

#include <QThread>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr float kMinWeight = 15.0F;

/// Frame records as a reader hands them over.
struct Frames {
    std::vector<VxScanFramework::FrameData*> records;

    // The destructor deletes the records, so a copy would delete them twice; that is why copying
    // is ruled out.
    Frames() = default;
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
    ~Frames() { qDeleteAll(records); }

    // Passes addresses of clouds that the records still own, so this object must outlive the
    // helper. A record without points or pose is skipped in both lists, which keeps cloud i paired
    // with pose i.
    void lendTo(PartitionHelper& helper) const
    {
        std::vector<const Cloud*> clouds;
        std::vector<RigidMatrix> poses;
        for (const VxScanFramework::FrameData* record : records) {
            if (record && record->points() && record->pose) {
                clouds.push_back(record->points());
                poses.push_back(*record->pose);
            }
        }
        helper.set_input_cloud(clouds, poses);
    }
};

struct LaserLevel {
    float distanceFactor;
    float flatness;
    // From this many mesh normals on, partitionByMesh() allows block rank 2; the coarser the
    // spacing, the lower the limit.
    std::size_t normalsOfTwoBlocks;

    static LaserLevel of(ScanProjectMesh::IntelliMode mode)
    {
        if (mode == ScanProjectMesh::Coarse)
            return {2, 0.02F, 15'000'000};
        // Off lands in the last case, and so does any unknown number cast to the enum: factor 1,
        // the plain distance.
        return mode == ScanProjectMesh::Coarser ? LaserLevel{4, 0.01F, 10'000'000} : LaserLevel{1, 0.025F, 30'000'000};
    }
};

void partitionByMesh(const Frames& frames, const BaseTriMesh& mesh, float distance, ScanProjectMesh::IntelliMode mode,
                     BaseTriMesh& out)
{
    VELM_LOG(0) << "GeneratePointCloud MultiResLaserPartitionByMeshHelper called";
    MultiResLaserPartitionByMeshHelper helper(out);
    helper.set_input_mesh(&mesh);
    frames.lendTo(helper);

    const LaserLevel level = LaserLevel::of(mode);
    // With a distance of 0.5, Coarse gives 1.0 here and Coarser 2.0.
    const MultiResolutionParam param{level.distanceFactor * distance, level.flatness, mode, kMinWeight};
    VELM_LOG(0) << "GeneratePointCloud solutionPointDis = " << distance << ", inteliMRP.ptDis = " << param.ptDis;
    helper.set_param(param);
    helper.set_option(CudaSensorOption::Laser, true, {});
    VELM_LOG(0) << "GeneratePointCloud set_option(opt, 1)";
    helper.set_max_block_rank(mesh.vNrvs.size() >= level.normalsOfTwoBlocks ? 2 : 1);
    helper.multi_resolution_laser_partition_by_mesh(false, {});
}

void partitionByFusion(const Frames& frames, const CameraInParam& camera, float distance, BaseTriMesh& out)
{
    Cloud reference;
    refCldInfo info;
    // Two threads are left free, but at least one is used: 8 cores give 6, and 2 cores give 1
    // instead of 0.
    get_ref_cloud(fusion_and_track_ini({camera}, {}, {std::max(QThread::idealThreadCount() - 2, 1)}), reference, info);

    // Declared after the reference cloud, so it is destroyed before the cloud whose address it
    // takes.
    MultiResMultiFusionPartitionHelper helper(out);
    helper.set_input_ref_cloud(&reference, distance);
    frames.lendTo(helper);
    helper.set_param({distance});
    helper.set_option(MultiFusionOption::Speckle);
    helper.set_max_block_rank(0, 0.25F);
    helper.set_weight_threshold(kMinWeight);
    helper.multi_resolution_multi_fusion_partition(false, {});
}

} // namespace

bool ScanProjectMesh::GeneratePointCloud(PostProcessDat* dat, float solutionPointDis, IntelliMode mode,
                                         const Mesh& mesh, bool byMesh, const QString& project, Mesh* out)
{
    Frames frames;
    dat->readFrameData(frames.records, project);
    // This route needs no camera, so it returns before the cameras are asked for.
    if (byMesh) {
        partitionByMesh(frames, mesh, solutionPointDis, mode, *out);
        return true;
    }
    const std::vector<CameraInParam>& cameras = dat->getCameraInParams();
    if (cameras.empty())
        return false;
    // A reference cloud that no scan has fed is empty, so the frames are all there is to make points of.
    partitionByFusion(frames, cameras.front(), solutionPointDis, *out);
    return true;
}

bool ScanProjectMesh::GenerateSpecklePointCloud(PostProcessDat* dat, IntelliMode /*mode*/, Mesh& out,
                                                const QString& project)
{
    const auto fail = [](const char* reason) {
        VELM_LOG(0) << "GenerateSpecklePointCloud " << reason;
        return false;
    };
    const float distance = dat->getSolutionMeshPointDis();
    VelmProjectsManager* manager = getMultiPrjManager(dat);
    if (!manager)
        return fail("Error, VelmMultiProjexts is null");
    CameraInParam camera;
    if (!manager->readLeftCameraInParam(project, camera))
        return fail("readLeftCameraInParam error");
    Frames frames;
    // Records that were read before a failure are still freed, because `frames` owns them already.
    if (!manager->readAllSpeckleFrame(frames.records, project))
        return fail("readAllSpeckleFrame error");
    partitionByFusion(frames, camera, distance, out);
    return true;
}

bool ScanProjectMesh::GenerateSpecklePointCloud(PostProcessDat* dat, IntelliMode mode, const std::vector<Mesh*>& outs,
                                                const QStringList& projects)
{
    // The shorter list sets the end, null meshes are skipped, and a project that fails does not
    // stop the ones after it.
    for (int i = 0; i < std::min(static_cast<int>(outs.size()), projects.size()); ++i)
        if (outs[i])
            GenerateSpecklePointCloud(dat, mode, *outs[i], projects[i]);
    return true;
}

} // namespace VelmPostProcess
