#pragma once

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AbstractSerializableObject;

namespace CommonLib {

class VelmQObject;

struct Message {
    QString topic;
    QVariantMap data;
    std::shared_ptr<AbstractSerializableObject> payload = nullptr;
    /// The object that published it; null for what the host sends.
    const VelmQObject* sender = nullptr;
    QString source = {};
    QString target = {};
    bool queued = false;
};

/// The process-wide message bus. Any thread may publish. A message is delivered at once on the publishing thread, to
/// the receivers in the order in which they subscribed. No lock is held meanwhile, so a receiver may block, publish or
/// subscribe, and may be entered by several threads at a time. What a receiver throws is logged and goes no further.
class MessageBus {
    struct Receiver;

public:
    using Handler = std::function<void(const Message&)>;

    /// Keeps a receiver on the bus. Ending it waits for the deliveries that other threads are still making to that
    /// receiver, which may be destroyed right afterwards.
    class [[nodiscard]] Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();

        void end();

    private:
        friend class MessageBus;
        std::shared_ptr<Receiver> receiver_;
    };

    static MessageBus& instance();

    /// Calls the object's `onSubscribeData` for each message on one of the topics, which are compared exactly. An
    /// object never receives what it published itself.
    Subscription subscribe(const QStringList& topics, VelmQObject* object);
    /// Calls `handler` for each message that an object publishes, on any topic: all that a plug-in tells its host.
    Subscription listen(Handler handler);

    void publish(const Message& message);
    /// A message from the host to the subscribers of `topic`. Listeners do not see it.
    void send(const QString& topic, const QVariantMap& data) { publish({topic, data}); }

private:
    MessageBus() = default;
    Subscription add(Handler handler, std::function<bool(const Message&)> wants);
    void remove(const std::shared_ptr<Receiver>& receiver);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Receiver>> receivers_;
};

} // namespace CommonLib
