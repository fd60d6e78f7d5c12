/*
 * Drives the fusion of frames into a mesh and the texturing of that mesh. The factories pick a
 * module by the run-time class of its options, and GenCloudMod passes a record to the modules it
 * was given. A fusion pulls batches until an empty one arrives, feeds them to one pipeline, and
 * then meshes what has gathered there. Texturing works on the mesh in the same record, so it comes
 * after the fusion.
 */
#include "platform/reconstruction/ScanFramework.h"

#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/Pipeline.h"
#include "platform/texture/TextureFusion.h"

#include <algorithm>

namespace VxScanFramework {

namespace {

using namespace VelmAlgorithm;

/// The percentage at which all frames are in.
constexpr int kFramesFused = 60;

/// The surface as it was measured: cleaning it is for the job that takes it on.
OrvenixPostParam bare_surface(float resolution)
{
    OrvenixPostParam param;
    param._pointDist = resolution;
    param._minSmallPartArea = 0;
    param._spikeSensitivity = 0;
    param._maxFillParam = 0;
    return param;
}

class SpeckleFusionMod : public FusionModBase {
public:
    explicit SpeckleFusionMod(const KRSpeckleFusionModOpt& options) : options_(options) {}

    int fuse(MeshBaseFusionRes& result, const FrameCallback& get, const FrameCallback& release) override
    {
        return attempt([&] {
            require(get && release, kIllegalInput);
            Pipeline pipeline;
            pipeline.handsOnKeptPoints = true;
            std::int64_t frames = 0;
            while (const std::int64_t count = fuseBatch(pipeline, get, release)) {
                frames += count;
                // The divisor is never zero, as a round is entered only with frames. With 200
                // announced and 50 in, this reports 60 * 50 / 200 = 15; with none announced it
                // reports 60 from the first batch on.
                report(kFramesFused * frames / std::max<std::int64_t>(frames, options_.frameCount));
            }
            require(frames >= options_.frameCount, kRunningError);
            const auto meshing = [&](int percent) {
                // Maps the meshing's own 0 to 100 onto the rest of the scale: 50 becomes 60 + 50 *
                // 40 / 100 = 80. The callback's answer goes back to the pipeline here, while the
                // frame loop ignores it.
                return report(kFramesFused + percent * (100 - kFramesFused) / 100);
            };
            result.mesh = pipeline.run(bare_surface(options_.resolution), {meshing, {}});
            result.measured = pipeline.keptPoints();
        });
    }

private:
    /// Returns the number of frames that came.
    std::int64_t fuseBatch(Pipeline& pipeline, const FrameCallback& get, const FrameCallback& release) const
    {
        // Declared outside the guarded call, so that the frames can still be released when
        // fetching or fusing them fails.
        std::vector<FrameData*> batch;
        const int result = attempt([&] {
            get(batch);
            std::vector<const Cloud*> clouds;
            std::vector<RigidMatrix> poses;
            for (const FrameData* frame : batch) {
                // Skipping a frame here keeps both lists in step, a pose for each cloud. The count
                // below is of the whole batch, so a batch of skipped frames does not end the loop.
                if (frame && frame->pose) {
                    clouds.push_back(frame->points());
                    poses.push_back(*frame->pose);
                }
            }
            pipeline.fuse(clouds, poses, options_.resolution);
        });
        const auto count = static_cast<std::int64_t>(batch.size());
        if (count > 0)
            release(batch);
        // The failure is acted on only now, after the release; checking earlier would leave the
        // batch with nobody to delete it.
        check(result);
        return count;
    }

    int report(std::int64_t percent) const
    {
        return options_.progress ? options_.progress(static_cast<int>(percent)) : 0;
    }

    // A reference, so the settings are read when the fusion runs, not when the module is made.
    const KRSpeckleFusionModOpt& options_;
};

class TextureFusionMod : public ExpandModBase {
public:
    explicit TextureFusionMod(const TextureFusionModOpt& options) : options_(options) {}

    int expand(MeshBaseFusionRes& result) override
    {
        // Progress goes to `fusionProgress`; the inherited `progress` is not used here.
        return texture_fusion(result.mesh, options_.images, options_.viewMatrices, options_.cameras, options_.option,
                              options_.fusionProgress);
    }

private:
    const TextureFusionModOpt& options_;
};

} // namespace

FusionModBase* createFusionMod(const FusionModOptBase& options)
{
    // The cast also accepts classes derived from this one.
    const auto* speckle = dynamic_cast<const KRSpeckleFusionModOpt*>(&options);
    return speckle ? new SpeckleFusionMod(*speckle) : nullptr;
}

ExpandModBase* createExpandMod(const ExpandModOptBase& options)
{
    const auto* texture = dynamic_cast<const TextureFusionModOpt*>(&options);
    return texture ? new TextureFusionMod(*texture) : nullptr;
}

void destroyModuler(IModuler* module)
{
    delete module;
}

std::shared_ptr<GenCloudMod> GenCloudMod::create(GlobalRegModBase* /*registration*/, FusionModBase* fusion,
                                                 CloudPostModBase* /*cloudPost*/, FilterFramesModBase* /*filter*/,
                                                 ExpandModBase* expand, ResourceManager* /*resources*/)
{
    auto driver = std::make_shared<GenCloudMod>();
    driver->fusion_ = fusion;
    driver->expand_ = expand;
    return driver;
}

int GenCloudMod::runFusion(FusionRes* result, const FrameCallback& get, const FrameCallback& release)
{
    // A null record fails the cast as one of another class does, so both end in kIllegalInput.
    auto* record = dynamic_cast<MeshBaseFusionRes*>(result);
    return fusion_ && record ? fusion_->fuse(*record, get, release) : kIllegalInput;
}

int GenCloudMod::runExpand(FusionRes* result)
{
    auto* record = dynamic_cast<MeshBaseFusionRes*>(result);
    return expand_ && record ? expand_->expand(*record) : kIllegalInput;
}

} // namespace VxScanFramework
