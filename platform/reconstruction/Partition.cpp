/*
 * Fuses posed frames into surfels on a grid with cell size `ptDis`, then writes positions, normals
 * and, if complete, colours to the output mesh. Frames and poses must be set before partitioning,
 * which reads the clouds through the stored pointers. A guide replaces frames that yield nothing,
 * or else trims the surfels to its neighbourhood.
 */
#include "platform/reconstruction/Partition.h"

#include "platform/data/Parallel.h"
#include "platform/data/Progress.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/Reference.h"
#include "platform/reconstruction/inner/Sources.h"

#include <cmath>

namespace VelmAlgorithm {

namespace {

Surfels fused(const Sources& sources, float cellSize)
{
    SurfelGrid grid(cellSize);
    // Without surface area the grid stays empty, which partition() answers with the guide or
    // kEmptyData.
    if (survey(sources, {}).area > 0)
        add_sources(grid, sources);
    return grid.surfels();
}

BaseTriMesh points_of(const Surfels& surfels)
{
    BaseTriMesh points;
    points.vCoords = positions_of(surfels);
    points.enable_vNrv();
    // One surfel without colour leaves the whole cloud uncoloured.
    if (std::all_of(surfels.begin(), surfels.end(), [](const Surfel& surfel) { return surfel.colorWeight > 0; }))
        points.enable_vColor();
    for_each_index(surfels.size(), [&](int i) {
        points.vNrvs[i] = surfels[i].normal;
        if (points.vColorEnabled)
            points.vColors[i] = surfels[i].color;
    });
    return points;
}

} // namespace

void PartitionHelper::set_input_cloud(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses)
{
    frames_ = frames;
    poses_ = poses;
}

int PartitionHelper::partition(const Cloud* guide, const std::function<int(int)>& progress)
{
    return attempt([&] {
        // Refuses infinity and subnormals too: 1e-40F is above zero, yet not normal.
        require(param_.ptDis > 0 && std::isnormal(param_.ptDis), kIllegalInput);
        Surfels surfels = fused(frame_sources(frames_, poses_), param_.ptDis);
        if (surfels.empty() && guide) {
            surfels = fused({{guide, {}, dynamic_cast<const BaseTriMesh*>(guide)}}, param_.ptDis);
        } else if (const std::optional<PointIndex> index = index_of_reference(guide)) {
            // Without an index no surfel is dropped.
            surfels = collect_by_index<Surfel>(surfels.size(), [&](int i, Surfels& kept) {
                if (is_near(*index, surfels[i].position, param_.ptDis))
                    kept.push_back(surfels[i]);
            });
        }
        // Checked after trimming and before `out_` is assigned, so a guide far from every surfel
        // leaves the old output intact.
        require(!surfels.empty(), kEmptyData);
        out_ = points_of(surfels);
        report(progress, 100);
    });
}

FusionContext fusion_and_track_ini(const CommonParameter& common, const TrackParmeter& track,
                                   const FusionParameter& fusion)
{
    // The reference starts empty, so get_ref_cloud() then reports 0 points.
    return {common, track, fusion, {}};
}

void get_ref_cloud(const FusionContext& context, Cloud& cloud, refCldInfo& info)
{
    cloud = context.reference;
    info.points = cloud.vCoords.size();
}

} // namespace VelmAlgorithm
