/*
 * Fuses the frames of one or more projects into a single mesh, together with the cloud of measured
 * points. The projects' settings are read first, since their frame counts add up to the total and
 * the first project's values shape the options. A driver then runs the fusion module, asking one
 * callback for batches of frames and giving them back through another that deletes them, so the
 * frames need not all be in memory at once.
 */
#include "Generate/Infrared/SpeckleFusion.h"

#include "Generate/Infrared/KRMultiProjGenProvider.h"
#include "Generate/MeshPost.h"
#include "Generate/MeshingChoice.h"
#include "Generate/MeshingSteps.h"
#include "km_common/src/FrameWashing.h"
#include "platform/data/Result.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/ScanFramework.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace VelmPostProcess {

using namespace VelmAlgorithm;
using namespace VxScanFramework;

namespace {

/// What the fusion needs of a project's scan settings.
struct ProjectData {
    QString name;
    int scanType;
    float pointDistance;
    int frameCount;
};

// Missing settings fall back to scan type 1 and to 0 for distance and frames; a negative frame
// count becomes 0, so it cannot lower the total.
ProjectData readProjectData(VelmProjectsManager& manager, const QString& name)
{
    const QVariantMap settings =
        manager.getProjConfig(name, {{"wantXmlData", true}, {"wantBaseData", true}}).value("xmlData").toMap();
    // An empty name would stand for the current project, whose frames would then come a second time.
    const QString configuredName = settings["NAME"].toString();
    return {configuredName.isEmpty() ? name : configuredName, settings.value("SCAN_TYPE", 1).toInt(),
            settings["DIS"].toFloat(), std::max(settings["FRAMES"].toInt(), 0)};
}

// Distance and scan type come from the first project and hold for all, while `frameCount` is the
// total over all projects.
KRSpeckleFusionModOpt fusionOptions(const ProjectData& first, int frameCount, const MeshingChoice& choice)
{
    const float distance = first.pointDistance;
    KRSpeckleFusionModOpt options;
    options.resolution =
        choice.mode == VelmAlgorithm::MeshingMode::Closed ? distanceAtDepth(distance, choice.depth) : distance;
    options.scanPointDistance = distance;
    options.frameCount = options.expectedFrames = frameCount;
    options.batchSize = KRMultiProjGenProvider::kChunkSize;
    options.streamFrames = true;
    options.watertight = choice.mode != VelmAlgorithm::MeshingMode::Trimmed;
    options.weightThreshold = 10.0F;
    // Above 0.45 the scan counts as coarse, and one value then sets both weights: a distance of
    // 0.5 gives 8, one of 0.3 gives 15.
    options.coarse = options.multiFusion.partialMode = distance > 0.45;
    options.levelWeight = options.multiFusion.samplesPerNode = options.coarse ? 8.0F : 15.0F;
    options.fillMarkerHoles = false;
    options.boundaryRings = 2;
    options.spikeSensitivity = 0.4F;
    options.minPartArea = 50.0F;
    options.minCurvature = first.scanType == 0 ? 0.1F : 0.0F;
    options.curvatureScale = 5.0F;
    return options;
}

// The list is emptied before its frames are deleted, so the caller is left without dangling
// pointers and a second call deletes nothing.
void releaseFrames(std::vector<FrameData*>& frames)
{
    for (const FrameData* frame : std::exchange(frames, {}))
        delete frame;
}

} // namespace

int watertightRunFunsion(VelmProjectsManager* projMgr, const QStringList& projectNames,
                         const std::vector<RigidMatrix>& placements, const MeshingChoice& choice, Cloud referenceCloud,
                         BaseTriMesh& fused, CloudWithWeight& measured)
{
    // projects.front() below relies on at least one name having passed this check.
    if (!hasProjectsToAsk(__func__, projMgr, projectNames))
        return kEmptyData;
    std::vector<ProjectData> projects;
    QStringList configuredNames;
    qint64 frameCount = 0;
    for (const QString& name : projectNames) {
        // The names keep the order of `projectNames`, so that position i still belongs to
        // placement i.
        configuredNames << projects.emplace_back(readProjectData(*projMgr, name)).name;
        frameCount += projects.back().frameCount;
    }
    // The sum is kept in 64 bits because the options take an int: two projects of 1,500,000,000
    // frames each make 3,000,000,000, which is refused here instead of overflowing.
    if (frameCount > std::numeric_limits<int>::max())
        return kIllegalInput;

    MeshBaseFusionRes record;
    record.inputCloud = std::move(referenceCloud);
    const KRSpeckleFusionModOpt options = fusionOptions(projects.front(), static_cast<int>(frameCount), choice);
    KRMultiProjGenProvider provider(projMgr, configuredNames, placements);
    int handedOut = 0;
    const auto deliverFrames = [&](std::vector<FrameData*>& frames) {
        // The last batch is cut to what is left. With 250 frames and a batch size of, say, 100,
        // the calls deliver [0, 100), [100, 200) and [200, 250), and later calls add nothing.
        const int count = std::min(options.batchSize, options.frameCount - handedOut);
        if (count > 0)
            provider.init_frames(handedOut, handedOut + count, frames);
        handedOut += count;
    };

    // The driver gets bare pointers to `module` and `resources`. Both are declared before it and
    // so are destroyed after it.
    const auto module = AlgoAppPlatHelper::make_shared(createFusionMod(options));
    ResourceManager resources;
    const auto driver = GenCloudMod::create(nullptr, module.get(), nullptr, nullptr, nullptr, &resources);
    const int result = driver->runFusion(&record, deliverFrames, releaseFrames);
    // The outputs are written on success alone; after a failure `fused` and `measured` are as the
    // caller passed them.
    if (result == kSuccess) {
        fused = std::move(record.mesh);
        measured = std::move(record.measured);
    }
    return result;
}

} // namespace VelmPostProcess
