// The hand-over of 2 million triangles against memcpy of the same bytes into a buffer of a chunk's size. Every chunk is
// acknowledged from another thread; the normals are there already. A "speedup" of 0.25 is four times memcpy's time.

#include "Core/Log.h"
#include "Exchange/Cluster.h"
#include "Exchange/ClusterLocker.h"
#include "Exchange/Streams.h"
#include "bench/Race.h"
#include "host/WorkQueue.h"
#include "tests/support/Shapes.h"

#include <cstring>

namespace {

using namespace VelmPostProcess;
using VelmAlgorithm::BaseTriMesh;

constexpr int kChunkBytes = 4 << 20;

bool handOver(const BaseTriMesh& mesh, VelmHost::WorkQueue& viewer)
{
    Cluster cluster({});
    ClusterStream stream;
    stream.create("PostProcess.Mesh", kChunkBytes);
    while (cluster.writeMesh(&stream, &mesh) > 0) {
        viewer.add([] { ClusterLocker::getInstance()->unlock(); });
        ClusterLocker::getInstance()->lock();
    }
    return cluster.writtenCompleted();
}

bool copyPlainly(const BaseTriMesh& mesh, std::vector<char>& chunk)
{
    const auto copy = [&chunk](const void* from, std::size_t bytes) {
        for (std::size_t done = 0; done < bytes; done += chunk.size()) {
            std::memcpy(chunk.data(), static_cast<const char*>(from) + done, std::min(chunk.size(), bytes - done));
            benchmark::ClobberMemory();
        }
    };
    const auto copyList = [&copy](const auto& list) { copy(list.data(), list.size() * sizeof list[0]); };
    copyList(mesh.vCoords);
    copyList(mesh.vNrvs);
    copyList(mesh.faces);
    copy(mesh.textureImage.data(), mesh.textureImage.byte_count());
    copyList(mesh.fTexIds);
    copyList(mesh.uvCoords);
    return true;
}

/// The argument is the side of the texture; 0 for none.
void handOverAgainstMemcpy(benchmark::State& state)
{
    FLAGS_v = -1;
    BaseTriMesh mesh = VelmTest::torus(40, 15, 1000, 1000);
    if (state.range(0) > 0)
        mesh = VelmTest::withTexture(std::move(mesh), int(state.range(0)));
    mesh.update_VNrv();

    VelmHost::WorkQueue viewer;
    std::vector<char> chunk(kChunkBytes);
    VelmBench::race(
        state, [&] { return handOver(mesh, viewer); }, [&] { return copyPlainly(mesh, chunk); });
}

BENCHMARK(handOverAgainstMemcpy)
    ->ArgName("texture")
    ->Arg(0)
    ->Arg(4096)
    ->Arg(8192)
    ->Apply(VelmBench::asRace)
    ->Iterations(8);

} // namespace
