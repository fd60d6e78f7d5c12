/*
 * Tests how a PostProcessController accepts a request, picks its handler, orders it among others
 * and reports its result. A Probe overrides the handlers, so that a test sees through the
 * published messages which ones ran, and steers them through two callbacks. Requests go in either
 * by delivery, which checks the addressee and obeys "sync", or directly through request(), which
 * writes the answer into the map. The threading tests hold a request in its handler with a
 * semaphore, send more behind it, let go, and compare the order only after everything has run. The
 * last tests cover progress messages, object lookup and the texture ratio.
 */
#include "Core/ConfigStrategies.h"
#include "Core/ErrorCode.h"
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/framework/RequestThreads.h"
#include "tests/support/PluginFixture.h"

#include <QSemaphore>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace VelmPostProcess;
using namespace VelmTest;

namespace {

/// Each handler publishes its own name as the "method", and then returns what `work` does.
class Probe : public PostProcessController {
public:
    // The name decides which deliveries the probe accepts, the kind which methods reach a handler.
    // They are independent, so a probe may be called "$$meshRender" and still be of PostKind.
    Probe(QString name, int kind) : name_(std::move(name)), kind_(kind) {}

    QString controllerName() const override { return name_; }
    int controllerType() const override { return kind_; }

// The macro turns the name of the overridden method into the published string, so the two cannot
// drift apart. Handlers that a kind must not reach are overridden too; otherwise a wrong dispatch
// to them would go unseen.
#define HANDLER(name)                                                                                                  \
    int name(QVariantMap& data) override                                                                               \
    {                                                                                                                  \
        return handle(#name, data);                                                                                    \
    }
    // clang-format off
    HANDLER(apply) HANDLER(undo) HANDLER(confirm) HANDLER(cancel) HANDLER(render) HANDLER(load) HANDLER(save)
    HANDLER(clear) HANDLER(applyEdit) HANDLER(deleteFace) HANDLER(getMeshData) HANDLER(updateModelRt) HANDLER(launch)
    HANDLER(launchResult) HANDLER(getParameters) HANDLER(commonExecute) HANDLER(infoCollecting)
#undef HANDLER

    int deliver(const QString& topic, const QVariantMap& data) { return onSubscribeData(topic, {}, {}, data, nullptr); }
    // clang-format on

    int run(const QString& method, bool sync)
    {
        return deliver("MeshPost", {{"controller", name_}, {"method", method}, {"sync", sync}});
    }

    using PostProcessController::progressHidden;
    // Handlers of async requests read this on other threads: set it before sending, and let the
    // requests finish before locals that it captures by reference go out of scope, as the probe
    // outlives the test body.
    std::function<int(const QString&)> work = [](const QString&) { return 0; };
    /// Called first, with the request.
    std::function<void(const QVariantMap&)> look = [](const QVariantMap&) {};

private:
    int handle(const QString& name, const QVariantMap& data)
    {
        look(data);
        // Published before `work` runs, so a test can wait for the name and know that the handler
        // has been entered while `work` still blocks in it.
        notifyAll({{"method", name}});
        return work(name);
    }

    QString name_;
    int kind_;
};

// The probe is built after the plug-in fixture and destroyed before it, being a member of the
// derived class.
class Controller : public PluginFixture {
protected:
    Probe probe{"$$meshPost", PostKind};
};

TEST_F(Controller, AcceptsOnlyItsOwnRequests)
{
    const QVariantMap branchEdit = {{"_SB", "KR4IRBranch"}, {"optimization", "smooth"}};
    const QVariantMap thirdParty = {{"from", "thirdparty"}};
    const struct {
        const char *name, *topic, *addressee, *method;
        QVariantMap extra;
        bool accepted;
    } cases[] = {
        {"$$meshPost", "MeshPost", "$$meshPost", "launch", {}, true},
        {"$$meshPost", "VelmTextureMapperTopic", "$$meshPost", "launchResult", {}, true},
        {"$$meshPost", "MeshPost", "$$meshGen", "apply", {}, false},
        {"$$meshPost", "meshpost", "$$meshPost", "apply", {}, false},
        {"$$meshPost", "Other", "$$meshPost", "getMeshData", {}, true},
        {"$$meshRender", "", "$$meshRender", "render", {}, true},
        {"$$meshPost", "MeshPost", "$$LaserMeshPost", "apply", {}, true},
        {"$$LaserMeshPost", "MeshPost", "$$meshPost", "save", {}, false},
        {"$$meshPost", "Other", "$$LaserMeshPost", "apply", branchEdit, true},
        {"$$meshPost", "Other", "$$meshPost", "apply", branchEdit, false},
        {"$$meshPost",
         "Other",
         "$$LaserMeshPost",
         "apply",
         {{"_SB", "KR4IRBranch"}, {"optimization", "fillHole"}},
         false},
        {"$$LaserMeshPost", "Other", "$$meshPost", "save", thirdParty, true},
        {"$$LaserMeshPost", "Other", "$$meshPost", "load", thirdParty, false},
    };
    // Must stay a reference: `&c - cases` below gives the index of the case only while `c` is the
    // array element itself.
    for (const auto& c : cases) {
        QVariantMap data = c.extra;
        data.insert({{"controller", c.addressee}, {"method", c.method}, {"sync", true}});
        clearMessages();
        Probe(c.name, PostKind).deliver(c.topic, data);
        // The bool compares as a number: exactly one message if accepted, none if refused.
        EXPECT_EQ(count(c.method), c.accepted) << "case " << &c - cases;
    }
}

TEST_F(Controller, EachKindHasItsOwnMethods)
{
    const QStringList common = {"apply", "undo", "confirm", "cancel", "render", "clear"};
    const QStringList post = {"load",        "save",          "applyEdit", "deleteFace",
                              "getMeshData", "updateModelRt", "launch",    "launchResult"};
    // Holds the methods of every kind, then two that none handles: "Apply", since case matters,
    // and the empty name. The order counts as well, because the published names are compared with
    // `handled` as a list.
    const QStringList all =
        common + post + QStringList{"getParameters", "commonExecute", "infoCollecting", "Apply", ""};
    // `otherwise` is the code for a method that the kind does not handle. For GenerateKind it is
    // 0, so there an unknown method is answered as a success.
    const struct {
        int kind;
        QStringList handled;
        int otherwise;
    } kinds[] = {{GenerateKind, common + QStringList{"save", "getParameters"}, 0},
                 {PostKind, common + post, 1},
                 {RenderKind, common, 1}};

    for (const auto& [kind, handled, otherwise] : kinds) {
        Probe controller("name", kind);
        // 42 differs from both values of `otherwise`, so the code alone tells whether a handler
        // was reached. For PostKind, "load" gives 42 and "getParameters" gives 1; neither counts
        // as success, which needs 0.
        controller.work = [](const QString&) { return 42; };
        clearMessages();
        for (const QString& method : all) {
            QVariantMap data = {{"method", method}};
            controller.request(data);
            const int code = handled.contains(method) ? 42 : otherwise;
            EXPECT_EQ(data, (QVariantMap{{"method", method}, {"code", code}, {"success", code == 0}}));
        }
        EXPECT_EQ(names(), handled);
    }
}

TEST_F(Controller, ThrowingHandlerIsLoggedAndHasFailed)
{
    const LogCapture log;
    // The return type must be spelled out: a lambda that only throws would be deduced as void and
    // would not fit `work`.
    probe.work = [](const QString&) -> int { throw std::runtime_error("no room"); };
    QVariantMap data = {{"method", "apply"}};
    probe.request(data);
    EXPECT_EQ(data["code"], 1);
    EXPECT_TRUE(log.contains("no room"));

    // The same on a request thread, where no caller could catch the exception. The count must
    // still return to 0, or the controller would seem busy for good.
    probe.run("apply", false);
    waitUntilIdle();
    EXPECT_EQ(probe.runningRequests(), 0);
}

TEST_F(Controller, AsyncRequestsRunOnThreadsOfTheirOwnOneAfterAnother)
{
    const auto testThread = std::this_thread::get_id();
    QSemaphore go;
    probe.work = [&](const QString& method) {
        EXPECT_EQ(std::this_thread::get_id() == testThread, method == "undo");
        if (method == "apply")
            go.acquire();
        return 0;
    };
    probe.run("apply", false);
    probe.run("apply", false);
    EXPECT_TRUE(waitFor("apply"));
    // The first "apply" still waits for a permit, so a second message within this time would mean
    // that both run at once. The request in line already counts as running, hence the 2 below.
    EXPECT_FALSE(waitFor("apply", 2, std::chrono::milliseconds(100))) << "the second has not waited for its turn";
    EXPECT_EQ(probe.runningRequests(), 2);

    // One permit for each "apply". The sync "undo" returns only after both have finished, so the
    // names and the count can be checked without waiting for idleness.
    go.release(2);
    probe.run("undo", true);
    EXPECT_EQ(names(), QStringList({"apply", "apply", "undo"}));
    EXPECT_EQ(probe.runningRequests(), 0);
}

// Were an async request to join the line only when its thread got there, a "save" sent after a "load" could save the
// mesh from before the load.
TEST_F(Controller, RequestsOfOneThreadRunInTheOrderDeliveredAsyncOrSync)
{
    // `look` is called on the request threads as well as on this one. Once all is idle nobody else
    // touches `order`, so it is compared and cleared without the lock.
    std::mutex mutex;
    QStringList order;
    probe.look = [&](const QVariantMap& data) {
        const std::lock_guard lock(mutex);
        order.append(data["number"].toString());
    };
    const std::vector<std::vector<bool>> patterns = {{false, true}, {true, false, true}, {false, false, false, true}};
    for (const std::vector<bool>& syncs : patterns) {
        QStringList sent;
        for (int round = 0; round < 30; ++round) {
            for (const bool sync : syncs) {
                // The number is the size before appending, so the request sent first carries 0.
                // The delivery below passes `size() - 1` because the list has grown by then.
                sent.append(QString::number(sent.size()));
                probe.deliver("MeshPost", {{"controller", "$$meshPost"},
                                           {"method", sync ? "save" : "load"},
                                           {"sync", sync},
                                           {"number", sent.size() - 1}});
            }
        }
        waitUntilIdle();
        EXPECT_EQ(order, sent);
        order.clear();
    }
}

TEST_F(Controller, LogCountsRequestsAndDeliveries)
{
    const LogCapture log;
    probe.run("undo", true);
    // Not accepted and not logged, yet it counts as a delivery.
    probe.deliver("Other", {});
    probe.run("undo", false);
    waitUntilIdle();

    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 6);
    // With both brackets made alike, "request(5), sync(1), total(9)" splits so that 5, 1 and 9
    // land at indexes 1, 3 and 5. The counters may start anywhere, so the next request is checked
    // relative to these: request(6), sync(0), total(11), where the ignored delivery accounts for
    // the extra one.
    const QStringList counts = QString(lines[1]).replace(')', '(').split('(');
    const int requests = counts[1].toInt();
    EXPECT_EQ(lines[0], "Request, topic, MeshPost, method, undo");
    EXPECT_EQ(counts[3], "1");
    EXPECT_EQ(lines[4], QString("request(%1), sync(0), total(%2)").arg(requests + 1).arg(counts[5].toInt() + 2));
    EXPECT_EQ(lines[5], QString("request(%1) End").arg(requests + 1));
}

TEST_F(Controller, RequestWithoutAThreadSetsTheLastError)
{
    const LogCapture log;
    CommonLib::RequestThreads::setAccepting(false);
    probe.run("apply", false);
    EXPECT_EQ(lastError(), EC_RequestNoThread);
    EXPECT_TRUE(log.contains("fatal, occur exception, failed to reply request, code, 87"));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(probe.runningRequests(), 0);
}

// A host with one delivering thread: were its sync request to wait there, the acknowledgement behind it would never
// come.
TEST_F(Controller, AcknowledgingThreadNeverWaitsForTheMeshSlots)
{
    QSemaphore acknowledged;
    QStringList order;
    probe.work = [&](const QString& method) {
        const MeshSlotLock lock;
        if (method == "apply") {
            // Locking again on the thread that already holds the slots must not block. When
            // `again` goes, `lock` still holds them, so "apply" is appended before anything that
            // waits for the slots.
            const MeshSlotLock again;
            probe.notifyAll({{"method", "holding"}});
            // The time limit turns a deadlock into a failed test. Were the sync request below to
            // wait for the slots, the release after it would come too late.
            EXPECT_TRUE(acknowledged.tryAcquire(1, 30'000));
        }
        order.append(method);
        return 0;
    };
    probe.run("apply", false);
    ASSERT_TRUE(waitFor("holding"));

    std::thread([&] {
        MeshSlotLock::noteAcknowledgingThread();
        EXPECT_EQ(MeshSlotLock::runWhenFree([&] { order.append("first message"); }), MeshSlotLock::Outcome::Queued);
        EXPECT_EQ(MeshSlotLock::runWhenFree([&] { order.append("second message"); }), MeshSlotLock::Outcome::Queued);
        // Though sync, it returns before it has run, because "apply" holds the slots until the
        // release on the next line.
        probe.run("getMeshData", true);
        acknowledged.release();
    }).join();
    waitUntilIdle();
    EXPECT_EQ(order, QStringList({"apply", "first message", "second message", "getMeshData"}));
}

// Were they to race for the lock, a "save" and then a "clear" could save nothing.
TEST_F(Controller, RequestsOfTheAcknowledgingThreadRunInTheOrderSent)
{
    QSemaphore done;
    probe.work = [&](const QString& method) {
        if (method == "apply") {
            const MeshSlotLock lock;
            probe.notifyAll({{"method", "holding"}});
            EXPECT_TRUE(done.tryAcquire(1, 30'000));
        }
        return 0;
    };
    QStringList order; // written under the lock
    probe.look = [&](const QVariantMap& data) {
        if (data.contains("number"))
            order.append(data["number"].toString());
    };
    probe.run("apply", false);
    ASSERT_TRUE(waitFor("holding"));

    QStringList sent;
    std::thread([&] {
        MeshSlotLock::noteAcknowledgingThread();
        for (int number = 0; number < 12; ++number) {
            sent.append(QString::number(number));
            // Numbers 3, 7 and 11 go in as plain queued calls, the rest as "clear" when even and
            // "save" when odd, so both ways of queuing must share one line. `number` is captured
            // by value, since the call may run after the loop has moved on.
            if (number % 4 == 3) {
                MeshSlotLock::runWhenFree([&order, number] { order.append(QString::number(number)); });
            } else {
                probe.deliver("MeshPost", {{"controller", "$$meshPost"},
                                           {"method", number % 2 ? "save" : "clear"},
                                           {"sync", true},
                                           {"number", number}});
            }
        }
        done.release();
    }).join();
    waitUntilIdle();
    EXPECT_EQ(order, sent);
}

class BeforeAnyAcknowledgement : public PluginFixture {
protected:
    BeforeAnyAcknowledgement() : PluginFixture(AcknowledgingThread::Unknown) {}

    Probe probe{"$$meshPost", PostKind};
};

TEST_F(BeforeAnyAcknowledgement, SyncRequestHasRunWhenItsDeliveryReturns)
{
    QSemaphore held;
    QSemaphore letGo;
    std::thread job([&] {
        const MeshSlotLock lock;
        held.release();
        // Nobody releases this until the sync request has returned, so the slots stay taken for
        // the full 200 ms. A request that was merely queued would return earlier, and its message
        // would not be there yet.
        letGo.tryAcquire(1, 200);
    });
    held.acquire();
    probe.run("apply", true);
    EXPECT_EQ(count("apply"), 1);
    letGo.release();
    job.join();
}

// Any thread of the host may be the one to acknowledge, even once another has: a pool may both request and answer.
TEST_F(Controller, WaitingRequestStepsAsideForARenderThatAwaitsTheHost)
{
    *dat()->getMesh(CommittedSlot) = VelmAlgorithm::BaseTriMesh();
    create(ObjectName::pointCloudPost);
    subscribe(ObjectName::render);
    holdAcknowledgements(true);
    QVariantMap render = {{"controller", "$$meshRender"}, {"method", "render"}, {"renderType", 1}, {"sync", false}};
    post("MeshPost", render);
    ASSERT_TRUE(waitFor("meshDataReady"));

    auto delivery = std::async(std::launch::async, [&] { return probe.run("apply", true); });
    const bool returned = delivery.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Not an ASSERT: leaving here would skip the release of the acknowledgements, and the
    // destructor of the future would then wait for a delivery that may never end.
    EXPECT_TRUE(returned) << "the request waits for an acknowledgement that its thread might give";
    EXPECT_EQ(count("apply"), 0);
    holdAcknowledgements(false);
    EXPECT_EQ(delivery.get(), RequestQueued);
    waitUntilIdle();
    EXPECT_EQ(count("apply"), 1);
}

TEST_F(Controller, HiddenProgressStillHides)
{
    probe.setProgress(150);
    probe.progressHidden = true;
    probe.setProgress(50);
    // Hiding is still announced while progress is hidden; only the value 50 is swallowed.
    probe.hideProgress();
    const QList<QVariantMap> expected = {{{"cmd", "setProgressValue"}, {"value", 1.5F}},
                                         {{"cmd", "hideProgress"}, {"data", QVariantMap{{"visible", false}}}}};
    EXPECT_EQ(messages(), expected);
    // QVariant compares numbers across types, so a double 1.5 would pass the comparison above.
    EXPECT_EQ(last("setProgressValue")["value"].userType(), QMetaType::Float);
}

TEST_F(Controller, FindsButNeverMakesTheDataObject)
{
    const LogCapture log;
    EXPECT_EQ(probe.getDat(), nullptr);
    EXPECT_EQ(log.lines(), QStringList{"No PostProcessDatObj"});
    EXPECT_EQ(probe.getRender("Unknown"), nullptr);
    EXPECT_EQ(probe.getRender(ObjectName::dat), nullptr);
    // It exists by now: asking getRender() for it has created it, although it is no render
    // controller and so came back as null.
    EXPECT_NE(probe.getDat(), nullptr);
}

TEST_F(Controller, RenderControllerIsMadeOnFirstUse)
{
    const PostProcessController* const render = probe.getRender({});
    EXPECT_NE(render, nullptr);
    EXPECT_EQ(render, queryPostProcessObject("PostProcessRenderController"));
    EXPECT_EQ(render, probe.getRender({}));
}

TEST_F(Controller, TextureRatioBelongsToTheCurrentMesh)
{
    // The expected ratios are the limit divided by the columns, less 0.001: 64 / 128 gives 0.499.
    // For 1 / 2000 that would be -0.0005, so there is none. An image with fewer rows than the
    // limit gets none either, even with 128 columns.
    const struct {
        int rows, cols;
        QVariant limit;
        double ratio; // 0 for none
    } cases[] = {{64, 64, 64, 0.999}, {64, 128, 64, 0.499}, {32, 128, 64, 0}, {64, 64, 0, 0},
                 {64, 64, -8, 0},     {64, 64, {}, 0},      {1, 2000, 1, 0},  {0, 0, 64, 0}};
    for (const auto& c : cases) {
        configure(PostProcessGenenalConfigStrategy::getInst(), "textureResolutionLimitWidth", c.limit);
        auto* const mesh = dat()->getMesh(CommittedSlot);
        mesh->textureEnabled = c.rows > 0;
        mesh->textureImage = {c.rows, c.cols};
        // A leftover from an earlier mesh. Where no ratio is expected, it must be removed and not
        // merely left alone.
        dat()->setProperty("resolutionRatio", 0.25);

        probe.changeTextureRatio();
        EXPECT_EQ(dat()->hasProperty("resolutionRatio"), c.ratio > 0) << "case " << &c - cases;
        EXPECT_NEAR(dat()->getDoubleValue("resolutionRatio"), c.ratio, 1e-12);
    }
}

} // namespace
