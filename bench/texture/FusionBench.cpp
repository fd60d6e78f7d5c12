// Texturing a million triangles from fifty photographs should take at most twice as long as meshing them.

#include "platform/formats/CompressedImage.h"
#include "platform/reconstruction/FixModeMeshing.h"
#include "platform/texture/TextureFusion.h"
#include "tests/support/Photographs.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace VelmAlgorithm;

constexpr double kSpacing = 0.071; // Millimetres; gives the object a million triangles.
constexpr int kScans = 24;
constexpr int kPhotographs = 50;
const VelmTest::Lens kLens{960, 1280, {639.5, 479.5, 6000, 6000}};

// Times one call of `work`. Its result is dropped, so work that can fail has to record that
// itself, as the lambdas below do in `result`.
template <class Work>
double secondsOf(const Work& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TexturingAgainstMeshing(benchmark::State& state)
{
    const VelmTest::Balls object;
    std::vector<RangeData> scans = object.scans(kScans, kSpacing, kSpacing / 10);
    std::vector<RangeData*> scanList;
    for (RangeData& scan : scans)
        scanList.push_back(&scan);
    OrvenixPostParam closed;
    closed._meshingType = MeshingMode::Closed;
    closed._pointDist = static_cast<float>(kSpacing);

    // Has its full size from the start, because imageList keeps pointers to the elements and
    // growing the vector would leave them dangling.
    std::vector<CompressedImage> images(kPhotographs);
    std::vector<CompressedImage*> imageList;
    std::vector<RigidMatrix> poses;
    for (const auto& [pose, intrinsics, image] : VelmTest::photographs(object, kPhotographs, VelmTest::waves, kLens)) {
        // The number of poses so far is the index of this photograph: the first goes to images[0],
        // the second to images[1]. The pose must therefore be added last, and images and poses
        // stay in step.
        imageList.push_back(&images[poses.size()]);
        imageList.back()->compress(image.data(), false, image.cols(), image.rows(), 95, CompressedImage::kJpeg, 0, 3);
        poses.push_back(pose);
    }
    // One entry for each photograph, all alike, since one lens took them all.
    const std::vector<CameraInParam> intrinsics(kPhotographs, kLens.intrinsics);

    BaseTriMesh mesh;
    double meshing = 0;
    double texturing = 0;
    int result = 0;
    for ([[maybe_unused]] auto iteration : state) {
        // Meshing has to come first in each iteration: texturing works on the mesh it leaves.
        // Failures are gathered with |=, so a non-zero result from any iteration stays non-zero to
        // the end.
        meshing += secondsOf([&] { result |= fix_mode_meshing(scanList, mesh, {}, closed, {}, {}); });
        texturing +=
            secondsOf([&] { result |= VelmMeshTextureAlg().meshTextureFusion(mesh, imageList, poses, intrinsics); });
    }
    // Checked before the counters are set, so a failed run reports no ratio.
    if (result != 0)
        return state.SkipWithError("meshing or texturing failed");
    state.counters["triangles"] = static_cast<double>(mesh.faces.size());
    state.counters["texels"] = static_cast<double>(mesh.textureImage.pixels.size());
    // The sums run over all iterations and the flag divides them by their number: 30 seconds in
    // three iterations are shown as 10.
    state.counters["meshingSeconds"] = {meshing, benchmark::Counter::kAvgIterations};
    state.counters["texturingSeconds"] = {texturing, benchmark::Counter::kAvgIterations};
    // Needs no averaging, as both sums cover the same iterations. The aim stated at the top is a
    // value of at most 2.
    state.counters["ratio"] = texturing / meshing;
}
BENCHMARK(TexturingAgainstMeshing)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
