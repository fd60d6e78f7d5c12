// The closed infrared path, from frame files to the committed mesh: its memory follows the surface, not the frames.

#include "Core/PostProcessDat.h"
#include "Generate/Infrared/PostIrCloud.h"
#include "bench/PeakMemory.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/framework/StateFolder.h"
#include "platform/framework/VelmBox.h"
#include "platform/projects/SampleSolution.h"
#include "platform/projects/VelmProjectsManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <glog/logging.h>

namespace {

using namespace VelmPostProcess;
using namespace VelmProjects;

constexpr double kLargestRatio = 1.5;

/// One project that goes round the same views until it has so many frames, each a little off as tracking leaves it.
Solution withFrames(Solution solution, std::size_t count)
{
    std::vector<ScanFrame>& frames = solution.projects.front().frames;
    const std::size_t views = frames.size();
    while (frames.size() < count) {
        ScanFrame frame = frames[frames.size() % views];
        frame.pose.translation += 0.02 * Eigen::Vector3d::Random();
        frames.push_back(frame);
    }
    return solution;
}

/// The peak of the job in megabytes; 0 when it fails.
double peakOfClosing(const Solution& solution)
{
    VelmProjectsManager manager(solution);
    CommonLib::VelmBox::instance()->addObject("VelmProjectsManager", &manager);
    PostProcessDat dat;
    const Project& project = solution.projects.front();
    dat.getAllPrjFullPath() << solution.pathOf(project);
    dat.getAllUUIDs() << project.uuid().toString();
    dat.getAllMatrixs() = {project.placement};

    const VelmBench::PeakMemory peak;
    const int result = PostIrCloud().execute(&dat, {{"watertight", kWatertightMode}, {"depth", 1}, {"async", true}});
    return result == kJobDone ? peak.megabytes() : 0;
}

void ClosedPathAt200And1000Frames(benchmark::State& state)
{
    int argc = 0;
    const QCoreApplication application(argc, nullptr); // The configuration store's driver needs one.
    FLAGS_v = -1;
    const QTemporaryDir folder;
    CommonLib::StateFolder::set(folder.filePath("state"));
    SampleOptions options;
    options.kind = ScanKind::Infrared;
    options.pointDistance = 0.3;
    options.views = options.framesPerProject = 50;
    options.photographs = false;
    const Solution views = writeSampleSolution(folder.filePath("jug"), options);

    for ([[maybe_unused]] auto iteration : state) {
        const double few = peakOfClosing(withFrames(views, 200));
        const double many = peakOfClosing(withFrames(views, 1000));
        if (few <= 0 || many <= 0)
            return state.SkipWithError("meshing failed, or this system gives no memory figures");
        if (many > kLargestRatio * few)
            return state.SkipWithError("memory grows with the number of frames");
        state.counters["peakMB200"] = few;
        state.counters["peakMB1000"] = many;
        state.counters["ratio"] = many / few;
    }
}
BENCHMARK(ClosedPathAt200And1000Frames)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
