#pragma once

#include "Core/ConfigStrategies.h"
#include "Core/ErrorCode.h"
#include "Core/PostProcessDat.h"
#include "Generate/MeshPost.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/formats/MeshFile.h"
#include "platform/formats/RangeFile.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/RangeScans.h"
#include "tests/support/Shapes.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <deque>

namespace VelmTest {

using namespace VelmPostProcess;

/// A plug-in that takes generation requests for range scans ("$$meshGen") and project meshes ("$$genenalGen").
class GenerateFixture : public PluginFixture {
protected:
    static constexpr const char* kRange = ControllerName::meshGenerate;
    static constexpr const char* kCloud = ControllerName::generalMeshGenerate;

    GenerateFixture()
    {
        subscribe(ObjectName::meshGenerate);
        subscribe(ObjectName::generalMeshGenerate);
        create(ObjectName::meshPost); // Chunk notices leave through it.
    }
    /// The plug-in borrows the projects' meshes until its last request has ended.
    ~GenerateFixture() override { waitUntilIdle(); }

    void request(const char* controller, const char* method, QVariantMap data = {})
    {
        clearMessages();
        data["controller"] = controller;
        data["method"] = method;
        send("MeshGenerate", data);
    }

    /// Returns the "code" of "meshResult".
    int apply(const char* controller, const QVariantMap& options)
    {
        request(controller, "apply", options);
        return last("meshResult").value("code", -1).toInt();
    }

    /// The mesh of a job that must succeed; an open one unless the options say otherwise.
    BaseTriMesh meshed(const char* controller, QVariantMap options = {})
    {
        options["watertight"] = options.value("watertight", kOpenMode);
        EXPECT_EQ(apply(controller, options), 0);
        return committed();
    }

    BaseTriMesh& committed() { return *dat()->getMesh(CommittedSlot); }

    /// The "progress" of the last job's "meshing" notices up to the 80 that follows the engine.
    QList<int> progressBefore80() const
    {
        QList<int> before80;
        for (const QVariantMap& notice : messages("meshing")) {
            if (notice["progress"].toInt() == 80)
                break;
            before80 << notice["progress"].toInt();
        }
        return before80;
    }

    /// That the bar rises through the engine's stages, rather than waiting for its end.
    void expectProgressMovesWithTheEnginesStages() const
    {
        const QList<int> before80 = progressBefore80();
        EXPECT_TRUE(std::is_sorted(before80.begin(), before80.end())) << ::testing::PrintToString(before80);
        const QSet<int> stages(std::upper_bound(before80.begin(), before80.end(), 0), before80.end());
        EXPECT_GE(stages.size(), 3) << ::testing::PrintToString(before80);
        EXPECT_LT(before80.value(before80.size() - 1, 80), 80);
    }

    /// Adds a project whose mesh is stored elsewhere than `mesh` lies, and placed there.
    void addProject(const BaseTriMesh& mesh)
    {
        const RigidMatrix placement =
            motion({1, 2, 3}, 40.0 + 30.0 * static_cast<double>(projects_.size()), {5, -9, 20});
        dat()->getAllTriMeshs().push_back(&projects_.emplace_back(moved(mesh, placement.inverse())));
        dat()->getAllMatrixs().push_back(placement);
        dat()->getSolutionMeshPointDis() = 0.5F;
    }

    void clearProjects() { dat()->clearIrMeshData(); }

    /// Scales the committed mesh up and confirms it, as a user's edit.
    void enlarge()
    {
        subscribe(ObjectName::pointCloudPost);
        editMesh("apply", {{"optimization", "zoom"}, {"rate", 200}});
        editMesh("confirm");
    }

    /// What a save of the committed mesh writes.
    BaseTriMesh saved()
    {
        subscribe(ObjectName::pointCloudPost);
        const QString file = tempPath("saved.ply");
        QFile::remove(file);
        editMesh("save", {{"folderPath", tempPath() + '/'}, {"fileName", "saved"}, {"format", "00001"}});
        BaseTriMesh mesh;
        EXPECT_EQ(VelmAlgorithm::read_mesh_file(file.toStdString(), mesh), 0);
        return mesh;
    }

    /// Writes range files and names them to the data object, in place of earlier ones.
    void setScans(const std::vector<VelmAlgorithm::RangeData>& scans)
    {
        auto& paths = dat()->getAllRangeDataFullPath();
        paths.clear();
        for (const auto& scan : scans) {
            paths.push_back(tempPath(QString("scan%1.rge").arg(paths.size())));
            ASSERT_EQ(VelmAlgorithm::CRangeDataIO::write_rge(paths.back().toStdString(), scan), 0);
        }
    }

    /// The names of the messages, with the value of each progress notice from 80 on and without the chunk notices'
    /// repetitions. Below 80, progress follows the engine's stages.
    QStringList story() const
    {
        QStringList steps;
        for (const QVariantMap& message : messages()) {
            const QString name = message.value("method", message["cmd"]).toString();
            if (name == "meshing" && message["progress"].toInt() < 80)
                continue;
            const QString step = name == "meshing" ? message["progress"].toString() : name;
            if (steps.isEmpty() || steps.last() != step || step != "meshDataReady")
                steps << step;
        }
        return steps;
    }

    static VelmConfigStrategy* general() { return PostProcessGenenalConfigStrategy::getInst(); }

private:
    void editMesh(const char* method, QVariantMap keys = {})
    {
        keys.insert({{"controller", ControllerName::meshPost}, {"method", method}});
        send("MeshPost", keys);
    }

    std::deque<BaseTriMesh> projects_;
};

} // namespace VelmTest
