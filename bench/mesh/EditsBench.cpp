#include "bench/Race.h"
#include "platform/mesh/Holes.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Simplify.h"
#include "platform/mesh/Smooth.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace VelmAlgorithm;
using namespace VelmBench;

namespace {

constexpr int kFew = 200'000;
constexpr int kMany = 2'000'000;

BaseTriMesh roughRing(int faces)
{
    const int across = static_cast<int>(std::sqrt(faces / 6.0));
    return VelmTest::withNoise(VelmTest::torus(60, 20, 3 * across, across), 0.01F);
}

bool simplify(BaseTriMesh mesh)
{
    return simplify_mesh(mesh, mesh.vCoords.size() / 10) == 0;
}

bool smooth(BaseTriMesh mesh)
{
    return smooth_mesh_fix_bounding_box(mesh, 0, 10, LapWeightType::Uniform) == 0;
}

bool denoise(BaseTriMesh mesh)
{
    return mesh_denoise_geometric_fidelity(mesh, {}) == 0;
}

/// The best of five runs, each on memory that is new to the process. Otherwise the small mesh would be edited in what
/// the large one has left on the heap, and only the large one would pay for its pages.
double secondsFor(bool (*edit)(BaseTriMesh), const BaseTriMesh& mesh)
{
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < 5; ++run) {
        BaseTriMesh copy = mesh;
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        const auto start = std::chrono::steady_clock::now();
        if (!edit(std::move(copy)))
            return NAN;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

/// "growth" is the time for 2M triangles over that for 200k; n log n would be 11.9.
void growth(benchmark::State& state, bool (*edit)(BaseTriMesh))
{
    for (auto _ : state) {
        const double few = secondsFor(edit, roughRing(kFew));
        const double many = secondsFor(edit, roughRing(kMany));
        state.SetIterationTime(many);
        state.counters["growth"] = many / few;
    }
}

bool simplifyFar(BaseTriMesh mesh)
{
    SimplifyParam param;
    param.cutHandles = true;
    return simplify_mesh(mesh, mesh.vCoords.size() / 100, param) == 0;
}

/// Simplifying to a hundredth a lattice of bars, far past where its handles hold the collapses up, so that they are cut
/// one after another: the time for 1,216 handles, and as "growth" that over the time for 176. In proportion to the
/// handles it would be 6.9.
void cuttingHandles(benchmark::State& state)
{
    for (auto _ : state) {
        const double few = secondsFor(simplifyFar, VelmTest::lattice(10, 9, 4));
        const double many = secondsFor(simplifyFar, VelmTest::lattice(10, 17, 4));
        state.SetIterationTime(many);
        state.counters["growth"] = many / few;
    }
}

/// A round hole of 1,200 edges, filled at the rim's density, against simplifying 2M triangles.
void holeAgainstSimplifying(benchmark::State& state)
{
    BaseTriMesh band = VelmTest::torus(100, 10, 1200, 120);
    std::vector<uint8_t> doomed;
    for (std::size_t face = 0; face < band.faces.size(); ++face) {
        const Eigen::Vector3f centre = VelmTest::centreOf(band, face);
        doomed.push_back(centre.head<2>().norm() < 102 || centre.z() < 0);
    }
    delete_faces(band, doomed);
    const HoleLoop upperRim = [&] {
        const std::vector<HoleLoop> rims = boundary_loops(band);
        return band.vCoords[rims[0][0]].z() > band.vCoords[rims[1][0]].z() ? rims[0] : rims[1];
    }();

    const BaseTriMesh many = roughRing(kMany);
    race(
        state,
        [&] {
            BaseTriMesh mesh = band;
            return fill_holes(mesh, {upperRim}) == 0;
        },
        [&] { return simplify(many); });
}

/// Repairing 2M triangles of which every hundredth is wound the wrong way, against repairing them clean.
void twistedAgainstCleanRepair(benchmark::State& state)
{
    const BaseTriMesh clean = roughRing(kMany);
    BaseTriMesh twisted = clean;
    for (std::size_t face = 0; face < twisted.faces.size(); face += 100)
        std::swap(twisted.faces[face][1], twisted.faces[face][2]);
    const auto repaired = [](BaseTriMesh mesh) { return remove_non_manifold_verts(mesh) == 0; };
    race(
        state, [&] { return repaired(twisted); }, [&] { return repaired(clean); });
}

/// Repairing 2M clean triangles as a loaded mesh, which also asks each closed piece which way it faces, against
/// repairing them as between edits.
void loadedAgainstCleanRepair(benchmark::State& state)
{
    const BaseTriMesh clean = roughRing(kMany);
    race(
        state,
        [&] {
            BaseTriMesh mesh = clean;
            std::size_t turnedPieces = 0;
            return repair_loaded_mesh(mesh, turnedPieces) == 0;
        },
        [&] {
            BaseTriMesh mesh = clean;
            return remove_non_manifold_verts(mesh) == 0;
        });
}

} // namespace

BENCHMARK_CAPTURE(growth, simplify, simplify)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(growth, smooth, smooth)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(growth, denoise, denoise)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cuttingHandles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(holeAgainstSimplifying)->Apply(asRace);
BENCHMARK(twistedAgainstCleanRepair)->Apply(asRace);
BENCHMARK(loadedAgainstCleanRepair)->Apply(asRace);
