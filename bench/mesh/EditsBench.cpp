#include "bench/Race.h"
#include "platform/mesh/Holes.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Simplify.h"
#include "platform/mesh/Smooth.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <cmath>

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

/// "growth" is the time for 2M triangles over that for 200k; n log n would be 11.9.
void growth(benchmark::State& state, bool (*edit)(BaseTriMesh))
{
    const BaseTriMesh few = roughRing(kFew);
    const BaseTriMesh many = roughRing(kMany);
    race(
        state, [&] { return edit(many); }, [&] { return edit(few); });
    state.counters = {{"growth", 1 / state.counters["speedup"]}};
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

} // namespace

BENCHMARK_CAPTURE(growth, simplify, simplify)->Apply(asRace);
BENCHMARK_CAPTURE(growth, smooth, smooth)->Apply(asRace);
BENCHMARK_CAPTURE(growth, denoise, denoise)->Apply(asRace);
BENCHMARK(holeAgainstSimplifying)->Apply(asRace);
