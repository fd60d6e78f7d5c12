/*
 * Feeds the frames of all listed projects into one fusion engine and hands back a single mesh.
 * Settings and frames come from the project manager, and each frame's pose is combined with the
 * placement at its project's index, which brings the projects into one common space. The frames go
 * in batch by batch, and the engine's closing run follows once the last project is in. A nonzero
 * result from the engine ends the work early.
 */
#include "platform/projects/GenerateDataProcess.h"

#include "platform/data/Result.h"
#include "platform/framework/VelmBox.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/OrvenixPost.h"
#include "platform/reconstruction/ScanRecords.h"

#include <algorithm>

using namespace VelmAlgorithm;

namespace {

constexpr float kCoarseness = 2.0F;
constexpr int kBatchSize = 20;

/// The percentage at which all frames are in.
constexpr float kFramesFused = 60;

// A project without the map or the key yields an invalid QVariant, which toInt and toFloat turn
// into 0.
QVariant scanSetting(VelmProjectsManager& manager, const QString& project, const char* key)
{
    return manager.getProjConfig(project, {{"wantXmlData", true}}).value("xmlData").toMap().value(key);
}

int fuseProject(OrvenixPost& engine, VelmProjectsManager& manager, const QString& project, const RigidMatrix& placement)
{
    const int frameCount = scanSetting(manager, project, "FRAMES").toInt();
    // With 45 frames the batches hold 20, 20 and 5; with none the loop is skipped and the project
    // counts as a success.
    for (int first = 0; first < frameCount; first += kBatchSize) {
        VelmProjectsManager::FrameRecords handedOver;
        if (!manager.readFrames(project, handedOver, first, std::min(kBatchSize, frameCount - first)))
            return kRunningError;
        // The engine gets bare pointers taken from these frames, so they must stay in scope until
        // its call returns.
        const VxScanFramework::OwnedFrames frames(handedOver.begin(), handedOver.end());
        std::vector<const Cloud*> clouds;
        std::vector<RigidMatrix> poses;
        for (const auto& frame : frames) {
            clouds.push_back(frame->points());
            poses.push_back(placement * *frame->pose);
        }
        if (const int result = engine.append_and_process_input_cloud(clouds, poses))
            return result;
    }
    return kSuccess;
}

} // namespace

CommonLib::VelmErrorCode GenerateDataProcess::generatePointCloud(QVariantMap parameters,
                                                                 std::shared_ptr<BaseTriMesh>& mesh,
                                                                 const std::vector<RigidMatrix>& placements,
                                                                 const std::vector<std::vector<MarkerPtCloud>>&, bool)
{
    auto* manager = box()->find<VelmProjectsManager>("VelmProjectsManager");
    const QStringList projects = parameters.value("projList").toStringList();
    if (!manager || projects.isEmpty() || placements.size() < static_cast<std::size_t>(projects.size()))
        return kIllegalInput;
    // The cast is unchecked, so the void pointer must really lead to this function type; a missing
    // entry gives null, which report skips.
    const auto callback = std::static_pointer_cast<std::function<void(float)>>(
        parameters.value("progressFun").value<std::shared_ptr<void>>());
    const auto report = [&](float percent) {
        if (callback && *callback)
            (*callback)(percent);
        return 0;
    };

    return guarded([&] {
        const auto coarse = std::make_shared<BaseTriMesh>();
        OrvenixLaserPost engine(*coarse);
        engine.set_default_param(kCoarseness * scanSetting(*manager, projects.front(), "DIS").toFloat());
        // Which holes and parts stay is for the job that takes the mesh on.
        engine.param._maxFillParam = engine.param._minSmallPartArea = 0;
        for (int i = 0; i < projects.size(); ++i) {
            if (const int result = fuseProject(engine, *manager, projects[i], placements[i]))
                return result;
            // With two projects this reports 30, then 60.
            report(kFramesFused * static_cast<float>(i + 1) / static_cast<float>(projects.size()));
        }
        const int result = engine.run_post(
            [&](int percent) {
                // The engine's percentage is squeezed into what is left: 50 becomes 60 + 50 * 40 /
                // 100 = 80.
                return report(kFramesFused + static_cast<float>(percent) * (100 - kFramesFused) / 100);
            },
            {});
        if (result == kSuccess)
            mesh = coarse;
        return result;
    });
}
