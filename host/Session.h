#pragma once

#include "host/HostError.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class AbstractSerializableObject;

namespace CommonLib {
class VelmQObject;
}

namespace VelmHost {

class Viewer;

struct SessionOptions {
    /// Holds the configuration databases and working files. Empty: a temporary folder that ends with the session.
    QString stateFolder;
    /// The plug-in's log goes to standard error.
    bool verbose = false;
    /// Keeps the plug-in's fixed pauses.
    bool pauses = false;
    /// The viewer keeps the last result of each kind. Otherwise it only follows and acknowledges the chunks.
    bool keepShown = false;
};

struct Message {
    QString topic;
    QVariantMap data;
    std::shared_ptr<AbstractSerializableObject> payload;

    /// Whether its "method" or its "cmd" is `name`.
    bool is(const QString& name) const { return data.value("method") == name || data.value("cmd") == name; }
};

struct StepResult {
    /// Why the step failed, with the last error by name: one line. Empty when it did not.
    QString failure;

    bool ok() const { return failure.isEmpty(); }
};

/// The plug-in, loaded and driven as a host application would: its objects, the messages both ways, and a viewer that
/// takes and acknowledges the chunks of every result. Needs a QCoreApplication.
///
/// One session at a time. The plug-in is never unloaded, so a later session of the same process meets the same objects.
///
/// Set up (create, subscribe, addHostObject, listen) on one thread before the first message. Setting up throws
/// HostError.
class Session {
public:
    /// Seeds the configuration in the state folder, loads the plug-in, and uses the data object "PostProcessDatObj".
    explicit Session(const SessionOptions& options = {});
    /// Waits for what is under way, then takes the listeners and host objects away.
    ~Session();

    /// The factory's object of that name, made and started on the first call. It gets no messages.
    CommonLib::VelmQObject* create(const QString& objectName);
    /// Creates a controller and gives it the messages of the plug-in's topics. Subscribe one controller for each name
    /// that requests use.
    void subscribe(const QString& objectName);
    /// Creates a data object and makes it the only one that gets messages, the viewer's acknowledgements among them.
    void useDataObject(const QString& objectName);
    /// What loading, editing and saving need, for all but laser scans: "pointCloudPostController" and
    /// "PostProcessRenderController", subscribed.
    void subscribeEditing();
    /// Enters an object of the host, such as "VelmProjectsManager", into the container. The session keeps it alive.
    void addHostObject(const QString& name, std::shared_ptr<CommonLib::VelmQObject> object);

    /// Called for every published message, in order and one at a time, on the thread that published it, which may be in
    /// the middle of a request: answer with post(), never with deliver(). What a listener throws fails the step.
    using Listener = std::function<void(const Message&)>;
    void listen(Listener listener);

    /// Gives a message to the subscribed objects on this thread, marked "sync" unless it says otherwise, and returns
    /// when they, every request thread that they started and every message posted meanwhile are done.
    void deliver(const QString& topic, QVariantMap data);
    /// Gives a message, as it is, to the subscribed objects on a thread of the session, and returns at once. Posted
    /// messages keep their order. May be called from any thread.
    void post(const QString& topic, QVariantMap data);
    /// Delivers, and judges what was published meanwhile. The step fails when a message has "success" false or a
    /// non-zero "code", "errorCode" or "ret", when `expect` is given and no message is() it, or when the step leaves a
    /// last error that is no success.
    StepResult runStep(const QString& topic, const QVariantMap& data, const QString& expect = {});

    /// Puts numbers into a named segment, as a viewer does with its selection. False when the segment cannot take them.
    bool writeSegment(const QString& name, const std::vector<qint32>& values);

    const Viewer& viewer() const;
    /// Absolute.
    QString stateFolder() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace VelmHost
