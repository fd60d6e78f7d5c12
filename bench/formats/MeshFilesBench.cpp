// Our readers and writers against OpenMesh's on two million triangles. The aim is a speedup of at least 1.

#include "bench/Race.h"
#include "platform/data/Result.h"
#include "platform/formats/MeshFile.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

using namespace VelmAlgorithm;
using namespace VelmBench;

namespace {

using PeerMesh = OpenMesh::TriMesh_ArrayKernelT<>;

const BaseTriMesh& mesh()
{
    static const BaseTriMesh mesh = VelmTest::withNoise(VelmTest::torus(50, 20, 1000, 1000), 0.002f);
    return mesh;
}

// Used for writing only; peerRead passes no options. ".ply" and ".stl" are written as binary,
// ".obj" with the defaults, as it is a text format.
OpenMesh::IO::Options peerOptions(const std::string& ending)
{
    return ending == ".obj" ? OpenMesh::IO::Options::Default : OpenMesh::IO::Options::Binary;
}

bool peerRead(const std::string& path, PeerMesh& peer)
{
    // Comparing the number of faces also catches a read that reports success but has lost
    // triangles.
    return OpenMesh::IO::read_mesh(peer, path) && peer.n_faces() == mesh().faces.size();
}

void readMesh(benchmark::State& state, const std::string& ending)
{
    const VelmTest::TempFolder folder;
    const std::string path = folder.path("mesh" + ending);
    // Our own writer makes the file for both readers, ahead of the timed part.
    write_mesh(path, mesh());
    const auto ours = [&] {
        BaseTriMesh read;
        return read_mesh_file(path, read) == kSuccess;
    };
    // Each contestant fills a mesh that is local to its call, so allocating and freeing it counts
    // in both times.
    race(state, ours, [&] {
        PeerMesh read;
        return peerRead(path, read);
    });
}

/// Each file is new: replacing one also waits for the disk, which OpenMesh never does.
void writeMesh(benchmark::State& state, const std::string& ending)
{
    const VelmTest::TempFolder folder;
    PeerMesh peer;
    // OpenMesh gets the shape through a PLY file whatever ending is being tested. This happens
    // before the race, so its timed part is the writing alone. The name cannot clash with those of
    // newPath, which start with a number.
    write_mesh(folder.path("source.ply"), mesh());
    peerRead(folder.path("source.ply"), peer);
    int count = 0;
    // Shared by both writers: with ".stl" and two iterations, ours writes 0.stl and 2.stl,
    // OpenMesh 1.stl and 3.stl.
    const auto newPath = [&] { return folder.path(std::to_string(count++) + ending); };
    race(
        state, [&] { return write_mesh(newPath(), mesh()) == kSuccess; },
        [&] { return OpenMesh::IO::write_mesh(peer, newPath(), peerOptions(ending)); });
}

BENCHMARK_CAPTURE(readMesh, ply, ".ply")->Apply(asRace);
BENCHMARK_CAPTURE(readMesh, stl, ".stl")->Apply(asRace);
BENCHMARK_CAPTURE(readMesh, obj, ".obj")->Apply(asRace);
BENCHMARK_CAPTURE(writeMesh, ply, ".ply")->Apply(asRace);
BENCHMARK_CAPTURE(writeMesh, stl, ".stl")->Apply(asRace);
BENCHMARK_CAPTURE(writeMesh, obj, ".obj")->Apply(asRace);

} // namespace
