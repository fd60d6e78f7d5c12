/*
 * Runs the meshing pipeline on plain lists of scans, either to make the surface or only to
 * estimate its memory. Both entry points build a pipeline of their own for the call and fill it
 * through add_scans(), so an estimate counts the same frames and scan markers as a job would.
 */
#include "platform/reconstruction/FixModeMeshing.h"

#include "platform/data/RangeData.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/Pipeline.h"

namespace VelmAlgorithm {

namespace {

template <typename Scan>
void add_scans(Pipeline& pipeline, const std::vector<Scan*>& scans)
{
    std::vector<RigidMatrix> poses(scans.size());
    for (std::size_t i = 0; i < scans.size(); ++i) {
        // The cast yields null for a null entry and for a cloud that is not a RangeData; both keep
        // the default pose, so poses stays parallel to scans.
        if (const auto* scan = dynamic_cast<const RangeData*>(scans[i])) {
            poses[i] = scan->RT;
            pipeline.markers.add(scan->refPts, scan->RT);
        }
    }
    pipeline.frames = frame_sources({scans.begin(), scans.end()}, poses);
}

} // namespace

int fix_mode_meshing(const std::vector<RangeData*>& scans, BaseTriMesh& out, const MeshingParam& /*meshingParam*/,
                     const OrvenixPostParam& postParam, const std::vector<RefPtsData>& refPoints,
                     const std::function<int(int)>& progress)
{
    return attempt([&] {
        Pipeline pipeline;
        add_scans(pipeline, scans);
        // No pose is passed, since these markers are in the common frame already, unlike those of
        // the scans.
        pipeline.markers.add(refPoints);
        out = pipeline.run(postParam, {progress, {}});
    });
}

int poisson_memory_estimate(const std::vector<Cloud*>& clouds, float pointDistance, int depth, std::uint64_t& request)
{
    return attempt([&] {
        Pipeline pipeline;
        add_scans(pipeline, clouds);
        OrvenixPostParam param;
        param._pointDist = pointDistance;
        param._poissonDepth = depth;
        // Assigned only once the estimate has returned, so a failure leaves the caller's value.
        request = pipeline.memoryNeeded(param);
    });
}

} // namespace VelmAlgorithm
