#pragma once

#include "Core/ConfigStrategies.h"
#include "LaserScan/include/LaserMeshData.h"
#include "LaserScan/include/LaserMeshGenerateController.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/SampleSolution.h"
#include "platform/projects/SolutionModels.h"
#include "platform/projects/VelmProjectsManager.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/Shapes.h"

namespace VelmTest {

using namespace VelmPostProcess;

/// A plug-in for laser scans, and a host that answers its request for the projects with `delivery`.
class LaserFixture : public PluginFixture {
protected:
    static constexpr float kRadius = 15;
    using Meshes = std::vector<std::shared_ptr<void>>;

    LaserFixture()
    {
        useDataObject(ObjectName::laserDat);
        controller = subscribe<LaserMeshGenerateController>(ObjectName::laserMeshGenerate);
        subscribe(ObjectName::laserMeshPost);
        onMessage([this](const CommonLib::Message& message) {
            if (message.data["cmd"] == "getMeshData" && !delivery.isEmpty())
                post("VelmProjectsManager", delivery);
        });
    }

    /// Scans of a ball, with a project manager over them.
    VelmProjects::Solution openBall(int views, int framesPerProject, bool photographs = false)
    {
        VelmProjects::SampleOptions options;
        options.kind = VelmProjects::ScanKind::Laser;
        options.shape = VelmProjects::sampleBall(kRadius);
        options.pointDistance = 0.8;
        options.views = views;
        options.framesPerProject = framesPerProject;
        options.photographs = photographs;
        VelmProjects::Solution solution = VelmProjects::writeSampleSolution(tempPath("ball"), options);
        open(solution);
        return solution;
    }

    void open(const VelmProjects::Solution& solution)
    {
        addHostObject("VelmProjectsManager", std::make_shared<VelmProjectsManager>(solution));
        delivery = VelmProjects::SolutionModels(solution, {}).laserDelivery(solution);
    }

    /// One project without frames, whose mesh is stored elsewhere than `mesh` lies, and placed there.
    void deliverOne(const BaseTriMesh& mesh, double pointDistance = 0.5)
    {
        VelmProjects::Solution solution;
        solution.kind = VelmProjects::ScanKind::Laser;
        solution.pointDistance = pointDistance;
        solution.detailPointDistance = pointDistance / 4;
        solution.projects.emplace_back().name = "only";
        solution.projects[0].placement = placement;
        open(solution);
        delivery["meshList"] = stored(mesh);
    }

    QVariant stored(const BaseTriMesh& mesh) const
    {
        return QVariant::fromValue(Meshes{std::make_shared<BaseTriMesh>(moved(mesh, placement.inverse()))});
    }

    /// Returns the "code" of "meshResult".
    int apply(QVariantMap request = {})
    {
        clearMessages();
        request.insert({{"controller", "$$LaserMeshGen"}, {"method", "apply"}});
        send("MeshGenerate", request);
        return last("meshResult").value("code", -99).toInt();
    }

    BaseTriMesh meshed(const QVariantMap& request = {})
    {
        EXPECT_EQ(apply(request), 0);
        return committed();
    }

    void edit(const char* method, QVariantMap request = {})
    {
        request.insert({{"controller", "$$LaserMeshPost"}, {"method", method}});
        send("MeshPost", request);
    }

    BaseTriMesh& committed() { return *dat()->getMesh(CommittedSlot); }

    static void set(const QString& key, const QVariant& value)
    {
        configure(LaserPostProcessConfigStrategy::getInst(), key, value);
    }

    const RigidMatrix placement = motion({1, 2, 3}, 50, {5, -9, 20});
    LaserMeshGenerateController* controller;
    QVariantMap delivery;
};

} // namespace VelmTest
