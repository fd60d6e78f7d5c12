/*
 * Runs the plug-in in the test's process and plays its host. A recorder on the message bus stores
 * each message, wakes waitFor, calls the test's listeners and hands chunk notices to the
 * Acknowledger, whose own thread answers them. Messages can arrive on several threads, so the
 * record and the listeners are guarded by one mutex and the acknowledger's state by another. The
 * plug-in's state is global to the process, so it is reset both before and after a test, and
 * teardown first waits until no request runs and no notice is owed.
 */
#include "tests/support/PluginFixture.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Exchange/ClusterLocker.h"
#include "platform/framework/Memory.h"
#include "platform/framework/Pause.h"
#include "platform/framework/ProgressManager.h"
#include "platform/framework/RequestThreads.h"
#include "platform/framework/StateFolder.h"
#include "platform/framework/VelmBox.h"
#include "platform/framework/VelmConfigSQLite.h"
#include "platform/framework/VelmErrorCodeTool.h"
#include "platform/framework/VelmKRGlobalStateMgr.h"
#include "platform/framework/VelmSharedMemory.h"

#include <QDebug>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace CommonLib;
using namespace VelmPostProcess;

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads stand in the global
// namespace with the Qt types.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text << '"';
}

void PrintTo(const QVariant& value, std::ostream* out)
{
    QString text;
    // The temporary QDebug has written its text by the end of this statement, before `text` is
    // printed.
    QDebug(&text) << value;
    *out << text;
}

void PrintTo(const QVariantMap& map, std::ostream* out)
{
    PrintTo(QVariant(map), out);
}

namespace VelmTest {
namespace {

// Bounds each of the two waits in waitUntilIdle separately.
constexpr std::chrono::minutes idleLimit(2);

const QStringList topics = {
    "MeshGenerate",          "MeshPost",           "VelmProjectsManager",      "VelmCalibDataTopic",
    "VelmCalibrateData",     "VelmSDKPluginTopic", "VelmFileDialogFileOpened", "MeasurementResult",
    "VelmTextureMapperTopic"};

QString nameOf(const QVariantMap& message)
{
    return message.value("method", message.value("cmd")).toString();
}

bool isChunkNotice(const Message& message)
{
    static const QStringList notices = {"meshDataReady", "holeFilledDataReady", "frameMarkerDataReady",
                                        "pointCloudDataReady"};
    return !message.payload && notices.contains(nameOf(message.data));
}

/// Keeps the log off the terminal, unless the environment has VELM_TEST_LOG.
void quietenLog()
{
    // Logging may be initialised only once in a process, and each fixture and LogCapture calls
    // this.
    if (google::IsGoogleLoggingInitialized())
        return;
    google::InitGoogleLogging("velm-tests");
    FLAGS_logtostderr = qEnvironmentVariableIsSet("VELM_TEST_LOG");
    FLAGS_v = FLAGS_logtostderr ? 2 : 0;
    for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity)
        google::SetLogDestination(severity, "");
}

void acknowledgeOnce()
{
    MessageBus::instance().send("MeshGenerate", {{"method", "meshDataReadFinshed"}});
}

/// Answers chunk notices on a thread of its own, as a viewer does.
class Acknowledger {
public:
    // Returns only when the new thread runs and, if `known`, has registered itself, so that the
    // first message of a test finds this settled.
    explicit Acknowledger(bool known)
    {
        std::promise<void> started;
        auto ready = started.get_future();
        thread_ = std::thread([this, known, started = std::move(started)]() mutable {
            // So that no test depends on whether an earlier one has rendered.
            if (known)
                MeshSlotLock::noteAcknowledgingThread();
            started.set_value();
            run();
        });
        ready.wait();
    }

    ~Acknowledger()
    {
        // Stopping wins over owed and held notices, so the thread ends after at most the answer it
        // is giving.
        change([this] { stopping_ = true; });
        thread_.join();
    }

    void add()
    {
        change([this] { ++owed_; });
    }

    void hold(bool held)
    {
        change([this, held] { held_ = held; });
    }

    void answerWith(std::function<void()> answer)
    {
        change([&] { answer_ = answer ? std::move(answer) : acknowledgeOnce; });
    }

    bool waitUntilIdle()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, idleLimit, [this] { return owed_ == 0; });
    }

private:
    // Edits of the shared state go through here. All waiters are woken because the worker and
    // waitUntilIdle share one condition variable. `edit` runs under the mutex and must not call
    // this class again.
    void change(const std::function<void()>& edit)
    {
        const std::lock_guard lock(mutex_);
        edit();
        changed_.notify_all();
    }

    /// The way to answer, or none when stopping.
    std::function<void()> waitForNotice()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || (owed_ > 0 && !held_); });
        // A copy is returned, so the answer runs without the lock.
        return stopping_ ? nullptr : answer_;
    }

    void run()
    {
        while (const auto answer = waitForNotice()) {
            answer();
            // Paid only after the answer has returned, so a notice that the answer itself brings
            // about is added first and `owed_` does not touch zero in between.
            change([this] { --owed_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int owed_ = 0;
    bool held_ = false;
    bool stopping_ = false;
    std::function<void()> answer_ = acknowledgeOnce;
    std::thread thread_;
};

// Puts the process-wide objects back to a known state, since they outlive each test. It clears the
// state folder too, so the fixture's constructor must set its own afterwards.
void resetProcessState()
{
    resetPostProcessObjects();
    VelmBox::instance()->clear();
    VelmSharedMemoryManager::instance()->removeAll();
    ClusterLocker::getInstance()->discardPermits();
    VelmErrorCodeTool::getInstance()->clearLastError();
    VelmKRGlobalStateMgr::instance()->setSoftwareWorkMode(0);
    // The observer goes first, so that finish does not report to one left over from a test.
    ProgressCtrl::ProgressManager::getInstance()->setObserver({});
    ProgressCtrl::ProgressManager::getInstance()->finish(0);
    VelmAlgorithm::MemoryGetMacOS::setStatistics(std::nullopt);
    RequestThreads::setAccepting(true);
    setPausesEnabled(false);
    StateFolder::set({});
}

} // namespace

// Receives the lines on whichever thread logs, hence the mutex. The using-declaration keeps the
// base class's other send overloads from being hidden.
struct LogCapture::Sink : google::LogSink {
    using LogSink::send;
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
              std::size_t length) override
    {
        const std::lock_guard lock(mutex);
        lines.append(QString::fromUtf8(message, static_cast<int>(length)));
    }

    std::mutex mutex;
    QStringList lines;
    int earlierVerbosity = 0;
};

LogCapture::LogCapture(int verbosity) : sink_(std::make_unique<Sink>())
{
    // Comes first, because its first call sets FLAGS_v and would undo the verbosity given here.
    quietenLog();
    sink_->earlierVerbosity = std::exchange(FLAGS_v, verbosity);
    google::AddLogSink(sink_.get());
}

LogCapture::~LogCapture()
{
    // The sink must be off glog's list before it is destroyed. Captures that overlap must end in
    // reverse order to restore the verbosity.
    google::RemoveLogSink(sink_.get());
    FLAGS_v = sink_->earlierVerbosity;
}

QStringList LogCapture::lines() const
{
    const std::lock_guard lock(sink_->mutex);
    return sink_->lines;
}

bool LogCapture::contains(const QString& text) const
{
    return !lines().filter(text).isEmpty();
}

// Members are destroyed from the last to the first, so the subscriptions go before the listeners,
// mutex and acknowledger they use, and the folder goes last.
struct PluginFixture::Private {
    explicit Private(bool acknowledgerKnown) : acknowledger(acknowledgerKnown) {}

    QTemporaryDir folder;
    VelmPostProcessFactory factory;
    // Keeps the host objects alive, as VelmBox is handed plain pointers.
    std::vector<std::shared_ptr<VelmQObject>> hostObjects;
    PostProcessDat* dat = nullptr;
    Acknowledger acknowledger;

    std::mutex mutex;
    std::condition_variable recorded;
    std::vector<Message> messages;
    std::vector<MessageBus::Handler> listeners;

    MessageBus::Subscription recorder;
    MessageBus::Subscription datSubscription;
    std::map<QString, MessageBus::Subscription> subscriptions;

    void record(const Message& message)
    {
        std::unique_lock lock(mutex);
        messages.push_back(message);
        // Listeners are called from a copy without the lock, so they may call published() or
        // onMessage(). Waiters are woken first, so a listener that blocks does not hold up
        // waitFor.
        const auto toCall = listeners;
        lock.unlock();
        recorded.notify_all();

        for (const auto& listener : toCall)
            EXPECT_NO_THROW(listener(message));
        if (isChunkNotice(message))
            acknowledger.add();
    }
};

PluginFixture::PluginFixture() : PluginFixture(AcknowledgingThread::Known) {}

PluginFixture::PluginFixture(AcknowledgingThread acknowledger)
    : d_(std::make_unique<Private>(acknowledger == AcknowledgingThread::Known))
{
    quietenLog();
    resetProcessState();
    if (!d_->folder.isValid() || !StateFolder::set(d_->folder.filePath("state")) || !QDir().mkpath(tempPath()))
        throw std::runtime_error("no temporary folder");
    // Listens only now, so messages of the reset are not recorded.
    d_->recorder = MessageBus::instance().listen([d = d_.get()](const Message& message) { d->record(message); });
}

PluginFixture::~PluginFixture()
{
    {
        // What the listeners refer to has gone with the test.
        const std::lock_guard lock(d_->mutex);
        d_->listeners.clear();
    }
    // A held notice would stay owed and make the wait below abort the program.
    holdAcknowledgements(false);
    waitUntilIdle();
    // The subscriptions end only when idle, as an acknowledgement travels over the bus to the
    // plug-in's objects.
    d_->subscriptions.clear();
    d_->datSubscription.end();
    d_->recorder.end();
    resetProcessState();
}

VelmQObject& PluginFixture::createObject(const QString& objectName)
{
    auto* object = getPostProcessObject<VelmQObject>(objectName);
    if (!object) {
        object = d_->factory.createObject({}, {{"object", objectName}});
        if (!object)
            throw std::invalid_argument("the factory does not know " + objectName.toStdString());
        // Runs once, for a new object; a registered one is returned as it is.
        object->start();
    }
    return *object;
}

VelmQObject& PluginFixture::subscribeObject(const QString& objectName)
{
    // The data object is subscribed before any controller. To use another one, call useDataObject
    // before this.
    dat();
    VelmQObject& object = createObject(objectName);
    // The data object already has a subscription; a second would deliver each message twice.
    if (&object != d_->dat)
        d_->subscriptions[objectName] = MessageBus::instance().subscribe(topics, &object);
    return object;
}

PostProcessDat* PluginFixture::dat()
{
    return d_->dat ? d_->dat : useDataObject(ObjectName::dat);
}

PostProcessDat* PluginFixture::useDataObject(const QString& objectName)
{
    d_->dat = create<PostProcessDat>(objectName);
    d_->datSubscription = MessageBus::instance().subscribe(topics, d_->dat);
    return d_->dat;
}

void PluginFixture::addHostObject(const QString& name, std::shared_ptr<VelmQObject> object)
{
    VelmBox::instance()->addObject(name, object.get());
    d_->hostObjects.push_back(std::move(object));
}

void PluginFixture::send(const QString& topic, QVariantMap data)
{
    // Keeps a `sync` that the caller set, even to false.
    data.insert("sync", data.value("sync", true));
    post(topic, data);
    waitUntilIdle();
}

void PluginFixture::post(const QString& topic, const QVariantMap& data)
{
    MessageBus::instance().send(topic, data);
}

// Waits for the request threads first, because while they run they can still publish notices that
// add to what the acknowledger owes.
void PluginFixture::waitUntilIdle()
{
    // Nothing can be torn down under a request that still runs.
    if (!RequestThreads::waitForAll(idleLimit) || !d_->acknowledger.waitUntilIdle())
        qFatal("The plug-in did not become idle; it had published: %s", qPrintable(names().join(", ")));
}

std::vector<Message> PluginFixture::published() const
{
    const std::lock_guard lock(d_->mutex);
    return d_->messages;
}

QStringList PluginFixture::names() const
{
    QStringList names;
    for (const Message& message : published())
        names.append(nameOf(message.data));
    return names;
}

QList<QVariantMap> PluginFixture::messages() const
{
    QList<QVariantMap> all;
    for (const Message& message : published())
        all.append(message.data);
    return all;
}

QList<QVariantMap> PluginFixture::messages(const QString& name) const
{
    QList<QVariantMap> named;
    for (const Message& message : published()) {
        if (nameOf(message.data) == name)
            named.append(message.data);
    }
    return named;
}

QVariantMap PluginFixture::last(const QString& name) const
{
    const QList<QVariantMap> named = messages(name);
    if (!named.isEmpty())
        return named.last();
    ADD_FAILURE() << "No " << name << " among: " << names().join(", ");
    return {};
}

bool PluginFixture::waitFor(const QString& name, int times, std::chrono::milliseconds limit) const
{
    const auto hasName = [&](const Message& message) { return nameOf(message.data) == name; };
    std::unique_lock lock(d_->mutex);
    // Counts messages since the last clearMessages, also those recorded before the call. It reads
    // them directly, since published() would lock the same mutex again.
    return d_->recorded.wait_for(
        lock, limit, [&] { return std::count_if(d_->messages.begin(), d_->messages.end(), hasName) >= times; });
}

void PluginFixture::clearMessages()
{
    const std::lock_guard lock(d_->mutex);
    d_->messages.clear();
}

void PluginFixture::onMessage(std::function<void(const Message&)> listener)
{
    const std::lock_guard lock(d_->mutex);
    d_->listeners.push_back(std::move(listener));
}

void PluginFixture::holdAcknowledgements(bool hold)
{
    d_->acknowledger.hold(hold);
}

void PluginFixture::answerNoticesWith(std::function<void()> answer)
{
    d_->acknowledger.answerWith(std::move(answer));
}

void PluginFixture::configure(VelmConfigStrategy* strategy, const QString& key, const QVariant& value)
{
    EXPECT_EQ(VelmConfigSQLite::write(key, value, strategy), ConfigOk) << key;
}

QVariant PluginFixture::setting(VelmConfigStrategy* strategy, const QString& key)
{
    return VelmConfigSQLite::read(key, strategy);
}

void PluginFixture::setMemory(std::uint64_t total, std::uint64_t available)
{
    VelmAlgorithm::MemoryGetMacOS::setStatistics(VelmAlgorithm::MemoryStatistics{total, available});
}

unsigned PluginFixture::lastError()
{
    return VelmErrorCodeTool::getInstance()->getLastError();
}

QString PluginFixture::tempPath(const QString& fileName) const
{
    // The folder lies beside the state folder, so a test's files do not mix with the plug-in's.
    return QDir(d_->folder.filePath("files")).filePath(fileName);
}

} // namespace VelmTest
