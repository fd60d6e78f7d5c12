/*
 * Checks who receives a message, how objects are found by name, and how background jobs are
 * awaited, mostly where threads meet. Subscriber records the topics delivered to it, and its say()
 * publishes as an object, which listeners hear, unlike bus.send(). The bus is one instance for the
 * whole process. Semaphores bring the threads to the point that a test is about before it goes on.
 */
#include "platform/framework/MessageBus.h"
#include "platform/framework/RequestThreads.h"
#include "platform/framework/VelmBox.h"

#include <QSemaphore>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace CommonLib;
using namespace std::chrono_literals;

namespace {

// The list has no lock, so read it only while no other thread can deliver to this object.
class Subscriber : public VelmQObject {
public:
    int onSubscribeData(QString topic, QString, QString, QVariantMap,
                        std::shared_ptr<AbstractSerializableObject>) override
    {
        topics.append(topic);
        return 0;
    }

    void say(const QString& topic) { publish(topic, {}, {}, {}, false, nullptr); }

    QStringList topics;
};

MessageBus& bus = MessageBus::instance();

TEST(Bus, SubscribersGetTheirTopicsAndListenersWhatObjectsPublish)
{
    Subscriber first, second;
    QStringList heard;
    auto firstSubscription = bus.subscribe({"a", "b"}, &first);
    const auto secondSubscription = bus.subscribe({"b"}, &second);
    // Registered before the next listener, which hears its messages only if an exception stops
    // neither the delivery nor the publisher.
    const auto thrower = bus.listen([](const Message&) { throw std::runtime_error("a broken listener"); });
    const auto listener = bus.listen([&](const Message& message) { heard.append(message.topic); });

    // first gets "a" alone: "A" is another topic, its own "b" does not come back to it, and the
    // last "b" follows the end of its subscription. second gets both "b" messages.
    bus.send("a", {});
    bus.send("A", {});
    first.say("b");
    first.say("");
    firstSubscription.end();
    bus.send("b", {});

    EXPECT_EQ(first.topics, QStringList({"a"}));
    EXPECT_EQ(second.topics, QStringList({"b", "b"}));
    EXPECT_EQ(heard, QStringList({"b", ""}));
}

TEST(Bus, BlockedReceiverCanBeEnteredByAnotherThread)
{
    Subscriber speaker;
    QSemaphore answered;
    std::thread answerer;
    // The answer is published while this listener still blocks inside the question's delivery. A
    // bus that held a lock during delivery would let the wait run out after 30 seconds.
    const auto listener = bus.listen([&](const Message& message) {
        if (message.topic == "answer")
            return answered.release();
        answerer = std::thread([&] { speaker.say("answer"); });
        EXPECT_TRUE(answered.tryAcquire(1, 30'000));
    });
    speaker.say("question");
    // Publishing returns after the listeners have run, so the thread has been started by now.
    answerer.join();
}

TEST(Bus, EndingASubscriptionWaitsForOtherThreadsButNotForItself)
{
    Subscriber speaker;
    QSemaphore entered;
    std::atomic<bool> left{false};
    auto slow = bus.listen([&](const Message&) {
        entered.release();
        std::this_thread::sleep_for(20ms);
        left = true;
    });
    std::thread publisher([&] { speaker.say(""); });
    // Makes sure that the listener is inside its call before the subscription ends. end() must
    // then wait for that call, or left would still be false.
    entered.acquire();
    slow.end();
    EXPECT_TRUE(left);
    publisher.join();

    int calls = 0;
    // Declared before it is assigned so that the listener can refer to it. Ending it from inside
    // its own call must not wait for that call, which would never return.
    MessageBus::Subscription once;
    once = bus.listen([&](const Message&) {
        once.end();
        ++calls;
    });
    speaker.say("");
    speaker.say("");
    EXPECT_EQ(calls, 1);
}

TEST(Container, FindsByNameAndClassAndForgetsDestroyedObjects)
{
    VelmBox box;
    auto object = std::make_unique<VelmQObject>();
    EXPECT_EQ(object->box(), VelmBox::instance());

    box.addObject("service", object.get());
    EXPECT_EQ(object->box(), &box);
    EXPECT_EQ(box.find("service"), object.get());
    // The name matches but the class does not, so nothing is found.
    EXPECT_EQ(box.find<Subscriber>("service"), nullptr);
    EXPECT_EQ(box.find("other"), nullptr);

    object.reset();
    EXPECT_EQ(box.find("service"), nullptr);
}

TEST(RequestThreads, WaitCoversJobsStartedMeanwhileAndReleasesWhatTheyHeld)
{
    QSemaphore go;
    std::atomic<int> done{0};
    const auto held = std::make_shared<int>();
    for (int i = 0; i < 20; ++i) {
        // Each job owns a copy of held and waits for go, so the wait of 1 ms has to time out. The
        // inner jobs start only after the release, while waitForAll() may already be waiting.
        ASSERT_TRUE(RequestThreads::start([&, held] {
            go.acquire();
            EXPECT_TRUE(RequestThreads::start([&] { ++done; }));
        }));
    }
    // A job that throws must not end the process or stay counted as running.
    ASSERT_TRUE(RequestThreads::start([] { throw std::runtime_error("a broken job"); }));
    EXPECT_FALSE(RequestThreads::waitForAll(1ms));

    go.release(20);
    RequestThreads::waitForAll();
    EXPECT_EQ(done, 20);
    EXPECT_EQ(RequestThreads::running(), 0);
    // Only the local pointer is left, so the jobs' captures were destroyed before the wait
    // returned.
    EXPECT_EQ(held.use_count(), 1);
}

} // namespace
