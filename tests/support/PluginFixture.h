#pragma once

#include "Core/Names.h"
#include "VelmPostProcessFactory.h"
#include "platform/framework/MessageBus.h"

#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace VelmPostProcess {
class PostProcessDat;
}

// So that failed expectations show values rather than bytes.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QVariant& value, std::ostream* out);
void PrintTo(const QVariantMap& map, std::ostream* out);

namespace VelmTest {

/// Collects the plug-in's log lines for as long as it lives, at the given verbosity.
class LogCapture {
public:
    explicit LogCapture(int verbosity = 2);
    ~LogCapture();

    QStringList lines() const;
    /// Whether any line contains `text`.
    bool contains(const QString& text) const;

private:
    struct Sink;
    std::unique_ptr<Sink> sink_;
};

/// The plug-in inside the test's process, with a stand-in for its host. Each test begins with an empty registry and
/// container, no last error, a state folder (and so a configuration) of its own, and pauses off. All that the plug-in
/// publishes is recorded, and every chunk notice is acknowledged from another thread.
///
///     TEST_F(Editing, LoadShowsTheMesh)
///     {
///         subscribe(ObjectName::pointCloudPost);
///         send("MeshPost", {{"controller", "$$meshPost"}, {"method", "load"}, ...});
///         EXPECT_EQ(last("finishMesh")["code"], 0);
///     }
///
/// All of it is set up by the constructor, so a derived fixture may use its own constructor or `SetUp`. A message's
/// name is its "method", or else its "cmd".
class PluginFixture : public ::testing::Test {
public:
    /// Whether the plug-in knows from the start which thread acknowledges, or learns it from the first
    /// acknowledgement as it would with a host. Once learnt, it is known to all later tests of the process.
    enum class AcknowledgingThread { Known, Unknown };

    PluginFixture();
    explicit PluginFixture(AcknowledgingThread acknowledger);
    ~PluginFixture() override;

    /// The factory's object of that name, made on the first call. It gets no messages. Throws for an unknown name.
    template <class T = CommonLib::VelmQObject>
    T* create(const QString& objectName)
    {
        return &dynamic_cast<T&>(createObject(objectName));
    }
    /// Creates a controller and gives it the messages of every topic that the plug-in knows. The first call also sets
    /// up `dat()`.
    template <class T = CommonLib::VelmQObject>
    T* subscribe(const QString& objectName)
    {
        return &dynamic_cast<T&>(subscribeObject(objectName));
    }
    /// The one data object that gets messages: "PostProcessDatObj", made on first use, unless another was chosen.
    VelmPostProcess::PostProcessDat* dat();
    VelmPostProcess::PostProcessDat* useDataObject(const QString& objectName);
    /// Enters an object of the host, such as "VelmProjectsManager", into the container and keeps it for the test.
    void addHostObject(const QString& name, std::shared_ptr<CommonLib::VelmQObject> object);

    /// Delivers a message on this thread, marked "sync" unless it says otherwise, and then waits until idle.
    void send(const QString& topic, QVariantMap data);
    /// Delivers a message as it is, on this thread, and does not wait for the request thread that it may start.
    void post(const QString& topic, const QVariantMap& data);
    /// Returns when no request thread runs and every chunk is acknowledged. Aborts the test program after two minutes.
    void waitUntilIdle();

    /// What the plug-in has published, in order.
    std::vector<CommonLib::Message> published() const;
    QStringList names() const;
    QList<QVariantMap> messages() const;
    QList<QVariantMap> messages(const QString& name) const;
    int count(const QString& name) const { return messages(name).size(); }
    /// Fails the test, and is empty, when there is none.
    QVariantMap last(const QString& name) const;
    /// Waits until that many messages of the name are recorded; false when they stay away.
    [[nodiscard]] bool waitFor(const QString& name, int times = 1,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    void clearMessages();

    /// Called for every published message, on the publishing thread, before a chunk is acknowledged: the place to read
    /// a segment, to answer as the host would, or to stop a request at a known point.
    void onMessage(std::function<void(const CommonLib::Message&)> listener);
    /// While held, chunk notices stay unanswered and a render waits.
    void holdAcknowledgements(bool hold);
    /// Called once for each chunk notice, on the acknowledging thread, in place of sending one acknowledgement; null
    /// for that again.
    void answerNoticesWith(std::function<void()> answer);

    /// Writes a setting; reads one, which is invalid when missing.
    static void configure(VelmConfigStrategy* strategy, const QString& key, const QVariant& value);
    static QVariant setting(VelmConfigStrategy* strategy, const QString& key);
    /// Until the test ends, the machine seems to have this much memory, in bytes.
    static void setMemory(std::uint64_t total, std::uint64_t available);
    /// 0 when none was set.
    static unsigned lastError();

    /// A path in a folder for the test's own files, which is removed afterwards. The plug-in's working files are found
    /// with `CommonLib::StateFolder::resolve`.
    QString tempPath(const QString& fileName = {}) const;

private:
    CommonLib::VelmQObject& createObject(const QString& objectName);
    CommonLib::VelmQObject& subscribeObject(const QString& objectName);

    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace VelmTest
