#include "host/Session.h"

#include "host/Configuration.h"
#include "host/EndingSignals.h"
#include "host/Plugin.h"
#include "host/Viewer.h"
#include "host/WorkQueue.h"
#include "platform/framework/MessageBus.h"
#include "platform/framework/Pause.h"
#include "platform/framework/RequestThreads.h"
#include "platform/framework/StateFolder.h"
#include "platform/framework/VelmBox.h"
#include "platform/framework/VelmErrorCodeTool.h"
#include "platform/framework/VelmSharedMemory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace VelmHost {
namespace {

using CommonLib::MessageBus;

const QStringList kDataTopics{"VelmProjectsManager", "MeshGenerate", "VelmCalibDataTopic", "VelmCalibrateData"};
const QStringList kControllerTopics{"MeshGenerate",           "MeshPost",           "VelmSDKPluginTopic",
                                    "VelmProjectsManager",    "MeasurementResult",  "VelmFileDialogFileOpened",
                                    "VelmTextureMapperTopic", "VelmCalibDataTopic", "VelmCalibrateData"};

/// The temporary state folders of all processes are named so; those of killed ones are removed by the next.
const QString kStatePrefix = "velm-host-";

/// Makes a folder the process's state folder for its own lifetime.
class StateFolderScope {
public:
    explicit StateFolderScope(QString folder)
    {
        removeAbandonedFolders(QDir::tempPath(), kStatePrefix);
        if (folder.isEmpty()) {
            temporary_.emplace(QDir(QDir::tempPath()).filePath(kStatePrefix + "XXXXXX"));
            if (!temporary_->isValid())
                throw HostError(QString("cannot make a temporary folder: %1").arg(temporary_->errorString()));
            folder = temporary_->path();
            removedOnSignal_.emplace(folder);
        }
        if (!CommonLib::StateFolder::set(folder))
            throw HostError(QString("cannot use %1 as the state folder").arg(folder));
    }

    ~StateFolderScope() { CommonLib::StateFolder::set(previous_); }

private:
    QString previous_ = CommonLib::StateFolder::get();
    std::optional<QTemporaryDir> temporary_;
    std::optional<RemovedOnSignal> removedOnSignal_; ///< Goes before the folder.
};

/// What a message says has gone wrong; empty when it says nothing of the kind.
QString failureIn(const QVariantMap& data)
{
    const QString name = data.value("method", data.value("cmd", "a message")).toString();
    for (const char* key : {"code", "errorCode", "ret"}) {
        if (const qlonglong code = data.value(key).toLongLong(); code != 0)
            return QString("%1 reports %2 %3").arg(name, key).arg(code);
    }
    return data.value("success", true).toBool() ? QString() : QString("%1 reports a failure").arg(name);
}

/// The plug-in also stores these for a success: its module base, and its base for an engine's result 0.
constexpr unsigned kSuccessCodes[] = {0, 0x0A000000, 0x0A000010};

unsigned lastError()
{
    return VelmErrorCodeTool::getInstance()->getLastError();
}

bool isFailure(unsigned code)
{
    return std::find(std::begin(kSuccessCodes), std::end(kSuccessCodes), code) == std::end(kSuccessCodes);
}

QString withLastError(const QString& failure)
{
    const unsigned code = lastError();
    return code == 0 ? failure
                     : QString("%1 (last error %2)").arg(failure, VelmErrorCodeTool::getInstance()->nameOf(code));
}

/// What has been seen since the running step began.
struct Verdict {
    QString awaited;
    QString firstFailure = {};

    void fail(const QString& failure)
    {
        if (firstFailure.isEmpty())
            firstFailure = failure;
    }

    void see(const Message& message)
    {
        fail(failureIn(message.data));
        if (message.is(awaited))
            awaited.clear();
    }

    StepResult result() const
    {
        if (!firstFailure.isEmpty())
            return {withLastError(firstFailure)};
        if (!awaited.isEmpty())
            return {withLastError(QString("%1 did not come").arg(awaited))};
        // Some requests fail without a word, such as a load of a file that cannot be read.
        if (isFailure(lastError()))
            return {withLastError("the request failed")};
        return {};
    }
};

} // namespace

struct Session::Private {
    explicit Private(const SessionOptions& options) : stateFolder(options.stateFolder), viewer(options.keepShown) {}

    void hear(const CommonLib::Message& published);
    void takeChunk(const QVariantMap& notice);
    void settle();

    StateFolderScope stateFolder;
    Viewer viewer;
    std::map<QString, std::shared_ptr<CommonLib::VelmQObject>> hostObjects;

    std::mutex mutex; ///< Guards the listeners and the verdict.
    std::vector<Listener> listeners;
    Verdict verdict;

    CommonLib::VelmQObject* dataObject = nullptr;
    MessageBus::Subscription dataSubscription;
    std::map<QString, MessageBus::Subscription> controllerSubscriptions;

    /// Chunks have a thread to themselves, since a posted request may be the one that waits for their acknowledgement.
    WorkQueue chunks;
    WorkQueue posted;
    std::atomic<unsigned> postCount{0};
    MessageBus::Subscription hearing;
};

void Session::Private::hear(const CommonLib::Message& published)
{
    const Message message{published.topic, published.data, published.payload};
    {
        const std::lock_guard lock(mutex);
        verdict.see(message);
        for (const Listener& listener : listeners) {
            try {
                listener(message);
            } catch (const std::exception& error) {
                verdict.fail(error.what());
            }
        }
    }
    // A notice with a payload has put nothing into shared memory, and nobody waits for an answer to it.
    if (!message.payload && Viewer::isChunkNotice(message.data))
        chunks.add([this, notice = message.data] { takeChunk(notice); });
}

void Session::Private::takeChunk(const QVariantMap& notice)
{
    try {
        viewer.readChunk(notice);
    } catch (const std::exception& error) {
        const std::lock_guard lock(mutex);
        verdict.fail(error.what());
    }
    // Also for a chunk that was of no use, or the render would never end. The misspelling is the plug-in's.
    dataObject->onSubscribeData("MeshGenerate", {}, {}, {{"method", "meshDataReadFinshed"}}, nullptr);
}

/// Posted messages start request threads and these cause more posts, so both are awaited until a round brings no post.
void Session::Private::settle()
{
    unsigned before = 0;
    do {
        before = postCount;
        posted.waitUntilIdle();
        CommonLib::RequestThreads::waitForAll();
    } while (before != postCount);
    chunks.waitUntilIdle();
}

Session::Session(const SessionOptions& options) : d_(std::make_unique<Private>(options))
{
    showPluginLog(options.verbose);
    CommonLib::setPausesEnabled(options.pauses);
    seedConfiguration();
    useDataObject("PostProcessDatObj");
    d_->hearing =
        MessageBus::instance().listen([d = d_.get()](const CommonLib::Message& message) { d->hear(message); });
}

Session::~Session()
{
    d_->settle();
    for (const auto& [name, object] : d_->hostObjects)
        CommonLib::VelmBox::instance()->removeObject(name);
    CommonLib::VelmSharedMemoryManager::instance()->removeAll();
}

CommonLib::VelmQObject* Session::create(const QString& objectName)
{
    return pluginObject(objectName);
}

void Session::subscribe(const QString& objectName)
{
    CommonLib::VelmQObject* controller = create(objectName);
    d_->controllerSubscriptions[objectName] = MessageBus::instance().subscribe(kControllerTopics, controller);
}

void Session::useDataObject(const QString& objectName)
{
    d_->dataObject = create(objectName);
    d_->dataSubscription = MessageBus::instance().subscribe(kDataTopics, d_->dataObject);
}

void Session::subscribeEditing()
{
    subscribe("pointCloudPostController");
    subscribe("PostProcessRenderController");
}

void Session::addHostObject(const QString& name, std::shared_ptr<CommonLib::VelmQObject> object)
{
    CommonLib::VelmBox::instance()->addObject(name, object.get());
    d_->hostObjects[name] = std::move(object);
}

void Session::listen(Listener listener)
{
    const std::lock_guard lock(d_->mutex);
    d_->listeners.push_back(std::move(listener));
}

void Session::deliver(const QString& topic, QVariantMap data)
{
    if (!data.contains("sync"))
        data.insert("sync", true);
    MessageBus::instance().send(topic, data);
    d_->settle();
}

void Session::post(const QString& topic, QVariantMap data)
{
    d_->posted.add([topic, data = std::move(data)] { MessageBus::instance().send(topic, data); });
    ++d_->postCount;
}

StepResult Session::runStep(const QString& topic, const QVariantMap& data, const QString& expect)
{
    VelmErrorCodeTool::getInstance()->clearLastError();
    std::unique_lock lock(d_->mutex);
    d_->verdict = {expect};
    lock.unlock();
    deliver(topic, data);
    lock.lock();
    return d_->verdict.result();
}

bool Session::writeSegment(const QString& name, const std::vector<qint32>& values)
{
    // A new segment of just this size: the plug-in takes whatever a segment holds for part of the selection.
    const std::size_t bytes = values.size() * sizeof(qint32);
    CommonLib::VelmSharedMemoryManager* manager = CommonLib::VelmSharedMemoryManager::instance();
    manager->removeSharedMemory(name);
    const CommonLib::VelmSharedMemory* segment = manager->createSharedMemory(
        name, std::max<std::size_t>(bytes, 1), CommonLib::VelmSharedMemory::CreateForWriting);
    if (!segment)
        return false;

    CommonLib::VelmSharedMemoryWriter writer = segment->writer();
    const CommonLib::WriteLocker lock(writer);
    if (!values.empty())
        qToLittleEndian<qint32>(values.data(), qsizetype(values.size()), writer.buffer());
    writer.setDataSize(bytes);
    return true;
}

const Viewer& Session::viewer() const
{
    return d_->viewer;
}

QString Session::stateFolder() const
{
    return CommonLib::StateFolder::get();
}

} // namespace VelmHost
