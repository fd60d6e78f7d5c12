// The text formats against plain iostream loops on two million triangles. The aim is a speedup of at least 3.

#include "Core/AscPointCloud.h"
#include "Files/Reader.h"
#include "Files/Writer.h"
#include "bench/Race.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <fstream>

using namespace VelmAlgorithm;
using namespace VelmBench;
using namespace VelmPostProcess;

namespace {

// Built on the first call and shared by all the benchmarks here. It is not const because plainAsc
// recomputes its normals in place and the writers are handed a plain pointer to it.
BaseTriMesh& mesh()
{
    static BaseTriMesh mesh = VelmTest::withNoise(VelmTest::torus(50, 20, 1000, 1000), 0.002f);
    return mesh;
}

bool ourAsc(const QString& path)
{
    return Writer::getInst()->writeMeshAsASC(path, &mesh()) == 0;
}

bool ourPly(const QString& path)
{
    return Writer::getInst()->writeMeshAsPLY(path, &mesh()) == 0;
}

bool plainAsc(const std::string& path)
{
    BaseTriMesh& source = mesh();
    // Runs on every call, so its cost counts towards the plain time. The loop below reads one
    // normal for each point by the same index.
    source.update_VNrv();
    std::ofstream file(path);
    for (std::size_t i = 0; i < source.vCoords.size(); ++i) {
        const Eigen::Vector3f &p = source.vCoords[i], &n = source.vNrvs[i];
        file << p.x() << ' ' << p.y() << ' ' << p.z() << ' ' << n.x() << ' ' << n.y() << ' ' << n.z() << '\n';
    }
    // The stream buffers its output, so a failed write may show only once the rest has been
    // flushed.
    return file.flush().good();
}

// Writes the points and then the faces with no header and no counts. Whoever reads the file back
// has to know both numbers already, as readPly does.
bool plainPlyBody(const std::string& path)
{
    std::ofstream file(path);
    for (const Eigen::Vector3f& p : mesh().vCoords)
        file << p.x() << ' ' << p.y() << ' ' << p.z() << '\n';
    for (const BaseTriFace& face : mesh().faces)
        file << "3 " << face[0] << ' ' << face[1] << ' ' << face[2] << '\n';
    return file.flush().good();
}

void writeText(benchmark::State& state, bool (*ours)(const QString&), bool (*plain)(const std::string&))
{
    const VelmTest::TempFolder folder;
    // Builds the mesh before the race; otherwise the first timed call would pay for it.
    mesh();
    // Both contestants draw names from one counter, so no write replaces an earlier file: in two
    // iterations ours gets 0 and 2, the plain loop 1 and 3.
    int count = 0;
    race(
        state, [&] { return ours(folder.qPath(std::to_string(count++))); },
        [&] { return plain(folder.path(std::to_string(count++))); });
}

void readAsc(benchmark::State& state)
{
    const VelmTest::TempFolder folder;
    // Both contestants read this one file, written before any time is taken.
    ourAsc(folder.qPath("points"));
    const auto ours = [&] {
        AscPointCloud cloud;
        return Reader::getInst()->readASC(folder.qPath("points"), &cloud);
    };
    race(state, ours, [&] {
        std::ifstream file(folder.path("points"));
        Cloud cloud;
        // A point is kept only when all six numbers were read. The loop ends at the first that
        // fails, at the end of the file or at damaged text, so a short file shows up in the
        // comparison of sizes below.
        for (Eigen::Vector3f p, n; file >> p.x() >> p.y() >> p.z() >> n.x() >> n.y() >> n.z();) {
            cloud.vCoords.push_back(p);
            cloud.vNrvs.push_back(n);
        }
        return cloud.vCoords.size() == mesh().vCoords.size();
    });
}

void readPly(benchmark::State& state)
{
    const VelmTest::TempFolder folder;
    ourPly(folder.qPath("mesh"));
    plainPlyBody(folder.path("body"));
    const auto ours = [&] {
        BaseTriMesh read;
        return Reader::getInst()->readFromPLY(folder.qPath("mesh"), &read);
    };
    race(state, ours, [&] {
        std::ifstream file(folder.path("body"));
        // The body holds no counts, so the sizes come from the mesh that it was written from.
        std::vector<Eigen::Vector3f> points(mesh().vCoords.size());
        std::vector<BaseTriFace> faces(mesh().faces.size());
        for (Eigen::Vector3f& p : points)
            file >> p.x() >> p.y() >> p.z();
        int corners = 0;
        for (BaseTriFace& face : faces)
            file >> corners >> face[0] >> face[1] >> face[2];
        // One failed number makes every later extraction fail too, so a single check at the end is
        // enough. The newline after the last face matters: without it the last number would run
        // into the end of the file, and good() would be false.
        return file.good();
    });
}

BENCHMARK_CAPTURE(writeText, asc, ourAsc, plainAsc)->Apply(asRace);
BENCHMARK_CAPTURE(writeText, ply, ourPly, plainPlyBody)->Apply(asRace);
BENCHMARK(readAsc)->Apply(asRace);
BENCHMARK(readPly)->Apply(asRace);

} // namespace
