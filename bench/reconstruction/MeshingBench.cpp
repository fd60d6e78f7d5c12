// How time and memory grow: with the points of a job, about linearly; with the frames of a fusion, hardly at all.

#include "bench/PeakMemory.h"
#include "platform/data/RangeData.h"
#include "platform/reconstruction/FixModeMeshing.h"
#include "platform/reconstruction/OrvenixPost.h"
#include "platform/reconstruction/ScanFramework.h"
#include "tests/support/RangeScans.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>

namespace {

using namespace VelmAlgorithm;
using namespace VxScanFramework;
using VelmBench::PeakMemory;

// 1,048,576 bytes, the unit that PeakMemory reports in as well, so that "estimateMB" and "peakMB"
// can be compared directly.
constexpr double kMegabyte = 1 << 20;
constexpr MeshingMode kClosed = MeshingMode::Closed;

/// Twelve scans with about `range(0)` points in all, meshed at their own spacing.
void ClosedMeshOfScans(benchmark::State& state)
{
    const VelmTest::Balls object;
    constexpr int kScans = 12;
    // One scan at a spacing of 1 stands for all twelve, which is why the total is only about
    // right.
    const double pointsAtOneMillimetre = kScans * static_cast<double>(object.scan({0, 0, 1}, 1).vCoords.size());
    // The number of points on a surface falls with the square of the spacing. If a spacing of 1
    // gave 1,000,000 points, asking for 4,000,000 would give sqrt(1/4) = 0.5.
    const double spacing = std::sqrt(pointsAtOneMillimetre / static_cast<double>(state.range(0)));
    std::vector<RangeData> scans = object.scans(kScans, spacing, spacing / 10);
    std::vector<RangeData*> pointers;
    // These point into `scans`, which must not grow or be moved from while they are in use.
    for (RangeData& scan : scans)
        pointers.push_back(&scan);
    OrvenixPostParam param;
    param._meshingType = kClosed;
    param._pointDist = static_cast<float>(spacing);
    std::uint64_t estimate = 0;
    poisson_memory_estimate({pointers.begin(), pointers.end()}, param._pointDist, 0, estimate);

    // Starts once the scans exist and the estimate is done, so the peak covers the meshing and not
    // its input.
    const PeakMemory peak;
    BaseTriMesh mesh;
    for ([[maybe_unused]] auto iteration : state) {
        if (fix_mode_meshing(pointers, mesh, {}, param, {}, {}) != 0)
            return state.SkipWithError("meshing failed");
    }
    // Gives the N against which Complexity(oN) fits the three times.
    state.SetComplexityN(state.range(0));
    state.counters["triangles"] = static_cast<double>(mesh.faces.size());
    state.counters["peakMB"] = peak.megabytes();
    state.counters["estimateMB"] = static_cast<double>(estimate) / kMegabyte;
}
BENCHMARK(ClosedMeshOfScans)
    ->Arg(250000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

/// `range(0)` frames of one object, fused in batches of 100 and then closed.
void ClosedMeshOfFrames(benchmark::State& state)
{
    KRSpeckleFusionModOpt options;
    options.resolution = 0.2F;
    options.frameCount = static_cast<int>(state.range(0));
    // Fifty views serve any number of frames: with 200 each is used 4 times, with 1,000 it is used
    // 20 times. The input held in `views` is therefore the same size for both runs.
    const std::vector<RangeData> views = VelmTest::Balls().scans(50, options.resolution, 0.02);
    int served = 0;
    // Tops the batch up to batchSize, or to fewer when the frames run out; after the last frame it
    // adds nothing. `served` lives outside the benchmark loop and is not reset, so the frames last
    // for one iteration, which is what the registration asks for.
    const auto get = [&](std::vector<FrameData*>& batch) {
        for (; served < options.frameCount && static_cast<int>(batch.size()) < options.batchSize; ++served) {
            const RangeData& view = views[served % views.size()];
            const auto build = std::make_shared<SpeckleBuildFrameData>();
            build->speckleCloud = view;
            const auto pose = std::make_shared<RigidMatrix>(view.RT);
            pose->translation += 0.02 * Eigen::Vector3d::Random(); // as tracking leaves it
            // The batch holds plain owning pointers; `release` has to delete them.
            batch.push_back(new FrameData{build, pose, {}, false});
        }
    };
    const auto release = [](std::vector<FrameData*>& batch) {
        // Empties the caller's vector before deleting, so it is left with no dangling pointers and
        // a second release does nothing.
        for (const FrameData* frame : std::exchange(batch, {}))
            delete frame;
    };

    // The views are in memory by now and do not count; the frames made by `get` do.
    const PeakMemory peak;
    for ([[maybe_unused]] auto iteration : state) {
        MeshBaseFusionRes fused;
        const std::unique_ptr<FusionModBase> fusion(createFusionMod(options));
        BaseTriMesh mesh;
        OrvenixLaserPost engine(mesh);
        engine.param._meshingType = kClosed;
        engine.param._pointDist = options.resolution;
        // The engine is given the addresses of parts of `fused` before the fusion has run. `fused`
        // and `mesh` are declared ahead of the engine and so outlive it.
        engine.append_input_mesh(&fused.mesh, 0, {});
        engine.add_fit_points(&fused.measured);
        // The order matters: fuse() has to fill `fused` before run_post() works on it, and if it
        // fails, run_post() is not called.
        if (fusion->fuse(fused, get, release) != 0 || engine.run_post({}, {}) != 0)
            return state.SkipWithError("fusion failed");
    }
    state.counters["peakMB"] = peak.megabytes();
}
// The two peaks are meant to be read side by side: about equal means that memory does not follow
// the number of frames.
BENCHMARK(ClosedMeshOfFrames)->Arg(200)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
