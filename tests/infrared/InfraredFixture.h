/*
 * Writes infrared scans of a painted ball to disk and presents them to the plug-in through a
 * project manager that does the real reading and then damages the result as a test has asked.
 * Opening a ball builds the solution, registers a new manager and sends the announcements, in that
 * order. A test changes the manager's public fields afterwards, and they take effect at the next
 * read. The worker class lets a test call a single meshing step without the usual entry point, and
 * the two checks compare the committed mesh with the ball and its paint.
 */
#pragma once

#include "Generate/Infrared/PostIrCloud.h"
#include "platform/projects/SampleSolution.h"
#include "platform/projects/SolutionModels.h"
#include "platform/projects/VelmProjectsManager.h"
#include "platform/reconstruction/ScanRecords.h"
#include "tests/generate/GenerateFixture.h"
#include "tests/support/Photographs.h"

#include <atomic>

namespace VelmTest {

/// A project manager whose answers a test can spoil.
class SpoiltManager : public VelmProjectsManager {
public:
    using VelmProjectsManager::VelmProjectsManager;

    // Shared by the three readers of frames, and also used up by reads that fail. With 2, the
    // first two reads work and the third brings the count to -1 and fails. Being atomic, it counts
    // correctly when reads come from several threads.
    std::atomic<int> readsLeft{1 << 30}; ///< After so many, every read of frames fails and changes nothing.
    bool hasPhotographs = true;
    QVariantMap settings;      ///< Laid over every project's "xmlData".
    QString withoutFrames;     ///< The project whose "FRAMES" is 0.
    QVariantMap currentValues; ///< Laid over the current project's values.
    // The default does nothing, so the readers can call it without asking whether a test has set
    // it.
    std::function<void(VelmAlgorithm::CloudWithWeight&)> spoilCloud = [](auto&) {};
    std::function<void(Frames&)> spoilRecords = [](auto&) {};

    QVariantMap getProjConfig(const QString& project, const QVariantMap& options) override
    {
        QVariantMap config = VelmProjectsManager::getProjConfig(project, options);
        QVariantMap xml = config["xmlData"].toMap();
        xml.insert(settings);
        // Set after the general settings, so the zero wins even if those contain "FRAMES" too. The
        // map is a copy and has to be put back into the configuration.
        if (project == withoutFrames)
            xml["FRAMES"] = 0;
        config["xmlData"] = xml;
        return config;
    }

    void getCurrentPrjValue(QVariantMap& query) override
    {
        VelmProjectsManager::getCurrentPrjValue(query);
        query.insert(currentValues);
    }

    int readFrameData(const QString& project, Frames& frames, int& count, unsigned long& cursor, int flags) override
    {
        // The count is tested first, so a refused read does not reach the real manager and leaves
        // the frames and the cursor as they were.
        if (--readsLeft < 0 || !VelmProjectsManager::readFrameData(project, frames, count, cursor, flags))
            return 0;
        for (const auto& frame : frames) {
            // The cast to a reference throws if a record is of another type, so this expects the
            // real manager to deliver infrared frames.
            spoilCloud(*dynamic_cast<ProjParser::InfraredFrameInfoV2&>(*frame).speckleCloudWithWeight);
            if (!hasPhotographs)
                frame->tex.reset();
        }
        // Comes last because a test may insert null or foreign records here, which the loop above
        // could not handle.
        spoilRecords(frames);
        return 1;
    }

    bool readAllSpeckleFrame(FrameRecords& frames, const QString& project) override
    {
        // The damage is done only after a successful read; spoil() returns true so that it can end
        // this chain.
        return --readsLeft >= 0 && VelmProjectsManager::readAllSpeckleFrame(frames, project) && spoil(frames);
    }

    bool readFrames(const QString& project, FrameRecords& frames, int first, int count, bool, bool, bool, bool,
                    const QVariantMap&, bool, bool) override
    {
        // The unnamed options are not passed on: the real manager reads with its own defaults.
        return --readsLeft >= 0 && VelmProjectsManager::readFrames(project, frames, first, count) && spoil(frames);
    }

    bool readTextureFrameData(const QString& project, std::vector<RigidMatrix>& views, std::vector<RigidMatrix>& poses,
                              std::vector<VelmAlgorithm::CameraInParam>& cameras,
                              std::vector<VelmAlgorithm::CompressedImage*>& images, const BaseTriMesh& mesh,
                              RigidMatrix& placement) override
    {
        return hasPhotographs &&
               VelmProjectsManager::readTextureFrameData(project, views, poses, cameras, images, mesh, placement);
    }

private:
    bool spoil(const FrameRecords& frames) const
    {
        for (const VxScanFramework::FrameData* frame : frames) {
            auto& build = dynamic_cast<VxScanFramework::SpeckleBuildFrameData&>(*frame->build);
            // A record may bring its points in either of two places, and the scan is preferred
            // where there is one. The cloud is changed in place.
            spoilCloud(build.scan ? *build.scan : build.speckleCloud);
        }
        return true;
    }
};

/// A PostIrCloud as execute() would have set it up, for calling one of its steps.
class ReadyWorker : public PostIrCloud {
public:
    // Fills in the three members that the steps read, so that a step can be called on the new
    // object at once.
    ReadyWorker(PostProcessDat* data, const QVariantMap& request)
    {
        dat = data;
        params = request;
        choice = MeshingChoice(request);
    }

    using PostIrCloud::textureFrames;
};

/// A plug-in that takes requests for "$$irMeshGenKM", and scans of a painted ball around the origin.
class InfraredFixture : public GenerateFixture {
protected:
    static constexpr const char* kInfrared = ControllerName::irMeshGenerate;
    static constexpr float kRadius = 10;
    static constexpr int kFrames = 12;

    enum Photographs { Plain, Photographed };
    enum MeshFiles { WithMeshes, FramesOnly };

    explicit InfraredFixture(const char* controller = ObjectName::irMeshGenerate) { subscribe(controller); }

    /// The projects share kFrames frames from all round, and each has a placement of its own.
    void openBall(int projects, Photographs photographs = Plain, MeshFiles meshFiles = WithMeshes,
                  const std::function<void(VelmProjects::Solution&)>& change = {})
    {
        VelmProjects::SampleOptions options;
        options.kind = VelmProjects::ScanKind::Infrared;
        options.shape = VelmProjects::sampleBall(kRadius);
        options.pointDistance = 0.5;
        options.views = kFrames;
        // The division is whole, so the number of projects should divide 12: three projects get 4
        // frames each, two get 6.
        options.framesPerProject = kFrames / projects;
        options.photographs = photographs == Photographed;
        // Numbered by the balls opened so far, so a test that opens several gets a fresh folder
        // for each.
        const QString folder = tempPath(QString("ball%1").arg(models_.size()));
        VelmProjects::Solution solution = VelmProjects::writeSampleSolution(folder, options);
        // The mesh files stay on disk; the projects merely stop naming them before they are
        // announced.
        for (VelmProjects::Project& project : solution.projects) {
            if (meshFiles == FramesOnly)
                project.mesh.clear();
        }
        if (change)
            change(solution);

        // A new manager replaces the one of an earlier ball, together with its spoilt settings.
        // Set those after opening the ball, and again after opening another.
        manager = std::make_shared<SpoiltManager>(solution);
        addHostObject("VelmProjectsManager", manager);
        for (const QVariantMap& message : models_.emplace_back(solution, folder).announcements())
            send(VelmProjects::SolutionModels::kTopic, message);
    }

    /// Leaves the frames as the only geometry.
    void dropProjectMeshes() { dat()->getAllTriMeshs().assign(dat()->getAllTriMeshs().size(), nullptr); }

    static void expectBall(const BaseTriMesh& mesh, float tolerance = 0.15F)
    {
        expectSound(mesh);
        EXPECT_LT(sphereError(mesh, kRadius), tolerance);
        // The distance to the sphere alone would not notice a missing piece or a doubled skin. The
        // area should be about 1257 for radius 10, give or take 5 percent.
        EXPECT_NEAR(area(mesh) / (4 * EIGEN_PI * kRadius * kRadius), 1, 0.05);
    }

    static void expectPainted(const BaseTriMesh& mesh)
    {
        // Position becomes colour: a coordinate of -10 gives 0, the centre 0.5 and +10 gives 1.
        // The return type is written out so that a finished vector comes back, not an Eigen
        // expression that still refers to the point.
        const auto paint = [](const Eigen::Vector3f& point) -> Eigen::Vector3f {
            return point / (2 * kRadius) + Eigen::Vector3f::Constant(0.5F);
        };
        EXPECT_LT(worstColourError(mesh, paint), 30);
    }

    static VelmConfigStrategy* infrared() { return PostProcessIrConfigStrategy::getInst(); }

    std::shared_ptr<SpoiltManager> manager;

private:
    // A deque, so that opening another ball does not move the models announced earlier.
    std::deque<VelmProjects::SolutionModels> models_;
};

} // namespace VelmTest
