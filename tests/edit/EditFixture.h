/*
 * Sends requests to a post controller and gives tests access to the messages, meshes and files
 * that result. `request` goes through the bus, while `codeOf`, on which `edit` and the plane
 * helpers rest, calls the controller directly to get at its return code. Both clear the messages
 * first, so that a test reads only those of its latest call. Meshes get in through a file and
 * `load`, or straight into the committed slot with `commit`.
 */
#pragma once

#include "Core/PostProcessDat.h"
#include "Optimization/MeshPostController.h"
#include "platform/formats/MeshFile.h"
#include "platform/framework/VelmSharedMemory.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/Shapes.h"

#include <QFile>

#include <cstring>

namespace VelmTest {

using namespace VelmPostProcess;

/// The point-cloud post controller, driven as a host drives it.
class EditFixture : public PluginFixture {
public:
    /// With another name, the controller of that name, such as the plain mesh post controller.
    explicit EditFixture(const QString& controllerName = ObjectName::pointCloudPost)
        : controller(subscribe<MeshPostController>(controllerName))
    {
    }

    static QVariantMap requestFor(const QString& method, QVariantMap keys)
    {
        // Inserted last, so these two replace keys of the same name from the caller.
        keys.insert({{"controller", "$$meshPost"}, {"method", method}});
        return keys;
    }

    /// Through the bus. Afterwards the messages are those of this request.
    void request(const QString& method, const QVariantMap& keys = {})
    {
        clearMessages();
        send("MeshPost", requestFor(method, keys));
    }

    /// The same past the bus, for the "code" that a host never sees.
    int codeOf(const QString& method, const QVariantMap& keys = {})
    {
        clearMessages();
        // A variable of its own, since the controller writes its answer into the map. Without a
        // "code" in it the result is 0, the same as success.
        QVariantMap data = requestFor(method, keys);
        controller->request(data);
        waitUntilIdle();
        return data["code"].toInt();
    }

    int edit(const QString& name, QVariantMap keys = {})
    {
        keys["optimization"] = name;
        return codeOf("apply", keys);
    }

    QString fileWith(const BaseTriMesh& mesh, const QString& name = "model.ply") const
    {
        // ASSERT_EQ would not compile in a function that returns a value, so after a failure the
        // path is returned all the same.
        EXPECT_EQ(VelmAlgorithm::write_mesh(tempPath(name).toStdString(), mesh), 0);
        return tempPath(name);
    }

    QString fileWithText(const QString& name, const QByteArray& text) const
    {
        QFile file(tempPath(name));
        // The file is closed, and so written out, when `file` goes out of scope on return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        return file.fileName();
    }

    static BaseTriMesh meshIn(const QString& path)
    {
        BaseTriMesh mesh;
        EXPECT_EQ(VelmAlgorithm::read_mesh(path.toStdString(), mesh), 0) << path.toStdString();
        return mesh;
    }

    void load(const BaseTriMesh& mesh) { request("load", {{"filePath", fileWith(mesh)}}); }
    /// As a meshing job leaves it.
    void commit(BaseTriMesh mesh) { dat()->commitMesh(std::move(mesh)); }

    QVariantMap saveKeys(const QString& format, QVariantMap keys = {}) const
    {
        QVariantMap all{{"folderPath", tempPath() + '/'}, {"fileName", "out"}, {"format", format}};
        // Here the caller's keys win, so a test can replace the file name, for instance.
        all.insert(keys);
        return all;
    }

    // Refers to the slot itself: copy the mesh to compare it with a later state.
    const BaseTriMesh& committed() { return *dat()->getMesh(CommittedSlot); }
    const BaseTriMesh& preview() { return *dat()->getMesh(PreviewSlot); }

    /// One value of every message of that name.
    QVariantList valuesOf(const QString& name, const QString& key) const
    {
        QVariantList values;
        for (const QVariantMap& message : messages(name))
            values << message[key];
        return values;
    }

    /// The names without progress values and chunk notices.
    QStringList notices() const
    {
        QStringList all = names();
        all.removeAll("setProgressValue");
        all.removeAll("meshDataReady");
        return all;
    }

    /// Without numbers there is no segment.
    static void select(const QString& segment, const std::vector<int>& numbers)
    {
        auto* manager = CommonLib::VelmSharedMemoryManager::instance();
        // Removed even when there are no numbers, so that an earlier selection cannot be read
        // again.
        manager->removeSharedMemory(segment);
        const size_t bytes = numbers.size() * sizeof(int);
        if (auto* memory = manager->createSharedMemory(segment, bytes, CommonLib::VelmSharedMemory::CreateForWriting)) {
            std::memcpy(memory->writer().buffer(), numbers.data(), bytes);
            memory->writer().setDataSize(bytes);
        }
    }

    int placePlane(const QVariantList& centre, const QVariantList& normal)
    {
        return edit("planeAlign", {{"action", "intersectPlane"},
                                   {"planeCenter", centre},
                                   {"planeNormal", normal},
                                   {"planeRightNormal", QVariantList{1, 0, 0}}});
    }

    // Sends no plane, so the one given by the last `placePlane` is used.
    int planeStep(const QString& action) { return edit("planeAlign", {{"action", action}, {"delAndClose", true}}); }

    MeshPostController* controller;
    // Three different sides, so that mixed-up axes show. Both its volume and its number of
    // triangles are 48.
    const BaseTriMesh brick = box({2, 4, 6}, 2);
};

} // namespace VelmTest
