/*
 * Delivers messages on the publishing thread to receivers held in one shared list. Publishing
 * copies the list under the bus's lock and calls the receivers without it, and each receiver
 * tracks the threads inside its handler. Ending a subscription takes the receiver off the list,
 * bars new deliveries and waits for those on other threads.
 */
#include "platform/framework/MessageBus.h"

#include "platform/framework/Contain.h"
#include "platform/framework/VelmQObject.h"

#include <algorithm>
#include <condition_variable>
#include <set>
#include <thread>

namespace CommonLib {

struct MessageBus::Receiver {
    Handler handler;
    std::function<bool(const Message&)> wants;

    std::mutex mutex;
    std::condition_variable left;
    // A multiset, because a handler that publishes can be entered again on the same thread.
    std::multiset<std::thread::id> delivering;
    bool ended = false;

    void deliver(const Message& message)
    {
        std::unique_lock lock(mutex);
        if (ended)
            return;
        const auto entry = delivering.insert(std::this_thread::get_id());
        lock.unlock();
        // Since exceptions stop here, the entry is always erased and end does not wait for ever.
        contain("A message's receiver", [&] { handler(message); });
        lock.lock();
        // Erases by iterator, as erasing by id would also drop the thread's outer deliveries.
        delivering.erase(entry);
        left.notify_all();
    }

    /// A receiver may end itself, so the calling thread's own deliveries are not waited for.
    void end()
    {
        std::unique_lock lock(mutex);
        ended = true;
        left.wait(lock, [this] { return delivering.size() == delivering.count(std::this_thread::get_id()); });
    }
};

MessageBus::Subscription& MessageBus::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        end();
        receiver_ = std::move(other.receiver_);
    }
    return *this;
}

MessageBus::Subscription::~Subscription()
{
    end();
}

void MessageBus::Subscription::end()
{
    // Moving leaves the member empty, so a second call does nothing.
    if (const auto receiver = std::move(receiver_))
        instance().remove(receiver);
}

MessageBus& MessageBus::instance()
{
    // Never destroyed, like the framework's other services: a request thread may outlive main().
    static auto* const bus = new MessageBus;
    return *bus;
}

MessageBus::Subscription MessageBus::subscribe(const QStringList& topics, VelmQObject* object)
{
    if (!object)
        return {};
    // Captures the bare pointer, so the subscription must end before the object is destroyed.
    return add([object](const Message& m) { object->onSubscribeData(m.topic, m.source, m.target, m.data, m.payload); },
               [object, topics](const Message& m) { return m.sender != object && topics.contains(m.topic); });
}

MessageBus::Subscription MessageBus::listen(Handler handler)
{
    return add(std::move(handler), [](const Message& message) { return message.sender != nullptr; });
}

void MessageBus::publish(const Message& message)
{
    std::unique_lock lock(mutex_);
    // Subscribing during delivery changes only the original list, and a receiver ended meanwhile
    // turns the message down itself.
    const auto receivers = receivers_;
    lock.unlock();
    for (const auto& receiver : receivers) {
        if (receiver->wants(message))
            receiver->deliver(message);
    }
}

MessageBus::Subscription MessageBus::add(Handler handler, std::function<bool(const Message&)> wants)
{
    Subscription subscription;
    subscription.receiver_ = std::make_shared<Receiver>();
    subscription.receiver_->handler = std::move(handler);
    subscription.receiver_->wants = std::move(wants);
    const std::lock_guard lock(mutex_);
    receivers_.push_back(subscription.receiver_);
    return subscription;
}

void MessageBus::remove(const std::shared_ptr<Receiver>& receiver)
{
    std::unique_lock lock(mutex_);
    receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), receiver), receivers_.end());
    // Unlocked before waiting, since a running handler may need this lock to publish.
    lock.unlock();
    receiver->end();
}

} // namespace CommonLib
