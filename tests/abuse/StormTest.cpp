// Thousands of random requests from several threads, for a careful host and for a clumsy one, which also mixes async
// and sync requests on one thread, sends requests on the thread that acknowledges and from inside chunk notices, and
// acknowledges late, twice, or not for a while. VELM_TEST_SEED chooses other requests; how the threads interleave
// differs from run to run anyway.

#include "Core/ConfigStrategies.h"
#include "Core/PostProcessController.h"
#include "Exchange/SdkSubscriber.h"
#include "Optimization/GeometryEdits.h"
#include "host/Viewer.h"
#include "platform/formats/MarkerFile.h"
#include "platform/formats/MeshFile.h"
#include "platform/framework/VelmSharedMemory.h"
#include "tests/abuse/AbuseFixture.h"
#include "tests/abuse/RandomRequests.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <numeric>
#include <thread>

namespace {

using namespace CommonLib;
using namespace VelmPostProcess;
using namespace VelmTest;

constexpr int kRounds = 25;
constexpr int kThreads = 4;
constexpr int kRequestsPerThread = 20;
/// The sender number of the thread that acknowledges.
constexpr int kAcknowledgingSender = kThreads;
/// The sender numbers of the threads that send from inside notices begin after it.
constexpr int kFirstRenderingSender = kAcknowledgingSender + 1;

VelmSharedMemory* segment(const QString& name, std::size_t bytes)
{
    return VelmSharedMemoryManager::instance()->createSharedMemory(name, bytes, VelmSharedMemory::CreateForWriting);
}

void releaseSdkArrays(const QVariantMap& notice)
{
    for (const char* key : {"vertexs", "normals", "faces", "image", "tids", "uvs"})
        delete[] reinterpret_cast<char*>(notice.value(key).toLongLong());
}

/// Reads each chunk as late as a host may, just before its acknowledgement reaches the plug-in, and compares it with
/// what was there when it was announced. It must be made before the data object is subscribed.
class LateReader : public VelmQObject {
public:
    LateReader()
    {
        // Small segments make many chunks of a small mesh.
        for (const char* name : kSegments)
            segment(name, 8192);
    }

    int chunks() const { return chunks_; }

    enum Place { BeforeAcknowledging, InsideNotices };

    /// The host sends these one at a time: before an acknowledgement, from the thread for which the plug-in is waiting;
    /// or from inside a chunk notice, on the rendering thread.
    void interject(Place place, std::vector<Request> requests)
    {
        const std::lock_guard lock(mutex_);
        interjections_[place] = std::move(requests);
    }

    std::optional<Request> nextInterjection(Place place)
    {
        const std::lock_guard lock(mutex_);
        std::vector<Request>& waiting = interjections_[place];
        if (waiting.empty())
            return std::nullopt;
        Request next = std::move(waiting.front());
        waiting.erase(waiting.begin());
        return next;
    }

    void see(const Message& message)
    {
        if (!VelmHost::Viewer::isChunkNotice(message.data))
            return;
        const std::lock_guard lock(mutex_);
        EXPECT_TRUE(unread_.isEmpty()) << "a chunk was announced before the last was read";
        unread_ = message.data;
        announced_ = contents();
    }

    int onSubscribeData(QString, QString, QString, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject>) override
    {
        if (data.value("method").toString() != "meshDataReadFinshed")
            return 0;
        const std::lock_guard lock(mutex_);
        if (unread_.isEmpty())
            return 0; // answered already
        EXPECT_TRUE(contents() == announced_) << "a chunk was overwritten unread";
        EXPECT_NO_THROW(viewer_.readChunk(std::exchange(unread_, {})));
        ++chunks_;
        return 0;
    }

    /// Keeps the plug-in from writing any segment while the host does something.
    template <typename Action>
    static void withoutWrites(Action action)
    {
        std::vector<VelmSharedMemoryWriter> writers;
        for (const char* name : kSegments)
            writers.push_back(segment(name, 0)->writer());
        for (VelmSharedMemoryWriter& writer : writers)
            writer.lock();
        action();
        for (VelmSharedMemoryWriter& writer : writers)
            writer.unlock();
    }

private:
    static constexpr const char* kSegments[] = {"PostProcess.Mesh", "PostProcess.FrameMarker",
                                                "PostProcess.PointCloud"};

    static std::string contents()
    {
        std::string bytes;
        for (const char* name : kSegments) {
            const VelmSharedMemoryReader reader = segment(name, 0)->reader();
            bytes.append(reader.buffer(), reader.bufferSize());
        }
        return bytes;
    }

    std::mutex mutex_;
    VelmHost::Viewer viewer_{false};
    std::vector<Request> interjections_[2];
    QVariantMap unread_;
    std::string announced_;
    std::atomic<int> chunks_{0};
    MessageBus::Subscription acknowledgements_ = MessageBus::instance().subscribe({"MeshGenerate"}, this);
};

/// Stands in line among the requests of each sender, which must run in the order in which they were sent.
class OrderWitness : public PostProcessController {
public:
    QString controllerName() const override { return "$$stormWitness"; }
    int controllerType() const override { return PostKind; }

    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override
    {
        const bool mine = data.value("controller") == controllerName();
        const int answer = PostProcessController::onSubscribeData(topic, source, target, data, payload);
        if (mine)
            lastAnswer() = answer;
        return answer;
    }

    int apply(QVariantMap& data) override
    {
        const std::lock_guard lock(mutex_);
        seen_[data["sender"].toInt()].push_back(data["number"].toInt());
        return 0;
    }

    Request request(int sender, bool sync)
    {
        const std::lock_guard lock(mutex_);
        return {"MeshPost",
                {{"controller", controllerName()},
                 {"method", "apply"},
                 {"sync", sync},
                 {"sender", sender},
                 {"number", sent_[sender]++}}};
    }

    /// What the last witness request that this thread delivered was answered.
    static int& lastAnswer()
    {
        thread_local int answer = -1;
        return answer;
    }

    /// Whether all that the sender sent has run, in order.
    bool seenInOrder(int sender) const
    {
        const std::lock_guard lock(mutex_);
        std::vector<int> expected(std::size_t(sent_.count(sender) ? sent_.at(sender) : 0));
        std::iota(expected.begin(), expected.end(), 0);
        return (seen_.count(sender) ? seen_.at(sender) : std::vector<int>()) == expected;
    }

    int senders() const
    {
        const std::lock_guard lock(mutex_);
        return sent_.empty() ? 0 : sent_.rbegin()->first + 1;
    }

    bool hasSeen(const Request& request) const
    {
        const std::lock_guard lock(mutex_);
        const auto seen = seen_.find(request.data["sender"].toInt());
        return seen != seen_.end() && !seen->second.empty() && seen->second.back() == request.data["number"].toInt();
    }

private:
    mutable std::mutex mutex_;
    std::map<int, int> sent_;
    std::map<int, std::vector<int>> seen_;
    MessageBus::Subscription subscription_ = MessageBus::instance().subscribe({"MeshPost"}, this);
};

enum class Host { Careful, Clumsy };

class Storm : public AbuseFixture, public testing::WithParamInterface<std::tuple<ScanKind, Host>> {
protected:
    ~Storm() override
    {
        waitUntilIdle();
        answerNoticesWith(nullptr);
    }

    /// Once for each chunk notice, on the acknowledging thread.
    void answer()
    {
        if (const auto request = reader.nextInterjection(LateReader::BeforeAcknowledging)) {
            post(request->topic, request->data);
            post("MeshPost", witness.request(kAcknowledgingSender, true).data);
        }
        const auto acknowledge = [] {
            MessageBus::instance().send("MeshGenerate", {{"method", "meshDataReadFinshed"}});
        };
        const unsigned behaviour = clumsy() ? hostRandom() % 100 : 0;
        if (behaviour < 60) {
            acknowledge();
        } else if (behaviour < 80) {
            std::this_thread::sleep_for(std::chrono::microseconds(hostRandom() % 3000));
            acknowledge();
        } else if (behaviour < 98) {
            // Twice, before the plug-in can have written the next chunk.
            LateReader::withoutWrites([&] {
                acknowledge();
                acknowledge();
            });
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + hostRandom() % 80));
            acknowledge();
        }
    }

    QStringList writeFilesToLoad() const
    {
        const BaseTriMesh ball = sphere(kRadius, 2);
        const BaseTriMesh holed = withHole(withHole(ball, {0, 0, kRadius}, 2), {kRadius, 0, 0}, 1);
        const std::pair<QString, BaseTriMesh> meshes[] = {{"ball.stl", ball},
                                                          {"ball.asc", ball},
                                                          {"holed.ply", withColors(holed)},
                                                          {"holed.obj", withTexture(holed)}};
        QStringList names{"saved.ply", "saved.obj", "saved.stl", "missing.ply", "ball.p3", "solution/solution.json"};
        for (const auto& [name, mesh] : meshes) {
            EXPECT_EQ(write_mesh(tempPath(name).toStdString(), mesh), 0);
            names << name;
        }
        EXPECT_EQ(VelmAlgorithm::write_marker_file(tempPath("ball.p3").toStdString(), ball.vCoords, {}, {}), 0);
        return names;
    }

    /// A count and some face ids, for "flipNormal" and for deletions; now and then the count or an id is impossible.
    static void selectFaces(std::mt19937& random)
    {
        for (const char* name : {MeshFlipNormal::selectionSegment, "PostProcess.Faces"}) {
            std::array<std::uint32_t, 16> numbers{};
            std::iota(numbers.begin(), numbers.end(), random() % 100);
            numbers[0] = random() % 20;
            if (random() % 4 == 0)
                numbers.at(random() % 2) = random();
            VelmSharedMemoryWriter writer = segment(name, sizeof numbers)->writer();
            std::memcpy(writer.buffer(), numbers.data(), sizeof numbers);
            writer.setDataSize(sizeof numbers);
        }
    }

    /// Flipped and deleted faces may leave it wound both ways, or pinched: that is what the user asked for.
    void expectCommittedMeshIsLegal()
    {
        const MeshSlotLock lock;
        ASSERT_TRUE(committed().is_legal()) << committed().print_self(' ');
        EXPECT_EQ(topologyOf(committed()).degenerateFaces, 0);
        ++meshesChecked;
    }

    bool clumsy() const { return std::get<Host>(GetParam()) == Host::Clumsy; }

    /// Sends a witness after the request, so that the order of what one thread sends shows.
    void sendWitnessed(const Request& request, int sender, bool sync)
    {
        post(request.topic, request.data);
        const Request witnessed = witness.request(sender, sync);
        post(witnessed.topic, witnessed.data);
        if (sync && OrderWitness::lastAnswer() == RequestDone) {
            EXPECT_TRUE(witness.hasSeen(witnessed)) << "a sync request returned before it had run";
        }
    }

    /// Now and then, and at the first chunk notice of each round, the clumsy host sends a request from inside a chunk
    /// notice, on the rendering thread. How many notices a round brings depends on timing.
    void maybeSendFromInsideNotice(const Message& message)
    {
        if (!clumsy() || !VelmHost::Viewer::isChunkNotice(message.data) ||
            (sentThisRound.exchange(true) && sharedRandom(4) != 0))
            return;
        if (const auto request = reader.nextInterjection(LateReader::InsideNotices)) {
            static std::atomic<int> renderingSenders{kFirstRenderingSender};
            thread_local const int sender = renderingSenders++;
            sendWitnessed(*request, sender, sharedRandom(2) == 0);
            ++sentInsideNotices;
        }
    }

    unsigned sharedRandom(unsigned below)
    {
        const std::lock_guard lock(sharedRandomMutex_);
        return sharedRandom_() % below;
    }

    void sendFromThreads(RandomRequests& requests)
    {
        reader.interject(LateReader::BeforeAcknowledging, requests.next(kRequestsPerThread));
        reader.interject(LateReader::InsideNotices, requests.next(kRequestsPerThread));
        std::vector<std::future<void>> senders;
        for (int thread = 0; thread < kThreads; ++thread) {
            senders.push_back(std::async(std::launch::async, [this, thread, list = requests.next(kRequestsPerThread),
                                                              random = std::mt19937(sharedRandom(1U << 31))]() mutable {
                for (const Request& request : list)
                    sendWitnessed(request, thread, !clumsy() || random() % 2 == 0);
            }));
        }
        for (const std::future<void>& sender : senders) {
            if (sender.wait_for(std::chrono::minutes(4)) != std::future_status::ready)
                qFatal("A request hangs");
        }
        reader.interject(LateReader::BeforeAcknowledging, {});
        reader.interject(LateReader::InsideNotices, {});
        waitUntilIdle();
        for (int sender = 0; sender < witness.senders(); ++sender)
            EXPECT_TRUE(witness.seenInOrder(sender)) << "sender " << sender;
    }

    LateReader reader;
    OrderWitness witness;
    std::mt19937 hostRandom; ///< Only on the acknowledging thread.
    std::mutex sharedRandomMutex_;
    std::mt19937 sharedRandom_; ///< For any thread, through sharedRandom().
    int meshesChecked = 0;
    std::atomic<int> sentInsideNotices = 0;
    std::atomic<bool> sentThisRound = false;
};

TEST_P(Storm, NothingCrashesHangsOrIsLost)
{
    const int seed = qEnvironmentVariableIntValue("VELM_TEST_SEED");
    SCOPED_TRACE("VELM_TEST_SEED=" + std::to_string(seed));
    const ScanKind kind = std::get<ScanKind>(GetParam());
    open(kind, seed);
    hostRandom.seed(seed);
    sharedRandom_.seed(seed);
    answerNoticesWith([this] { answer(); });
    qputenv(kSdkRoleIdVariable, RandomRequests::kSdkRoleId);
    subscribe(kind == ScanKind::Laser ? ObjectName::laserRender : ObjectName::render);
    configure(PostProcessGenenalConfigStrategy::getInst(), "textureResolutionLimitWidth", 48);
    onMessage([this](const Message& message) {
        reader.see(message);
        maybeSendFromInsideNotice(message);
        if (message.data.value("cmd").toString() == "setMeshPtr")
            releaseSdkArrays(message.data);
        if (message.data.value("method").toString() == "finishMesh")
            expectCommittedMeshIsLegal();
    });

    const std::vector announcements =
        kind == ScanKind::Laser ? std::vector{models->laserDelivery(models->solution())} : models->announcements();
    std::mt19937 random(seed);
    RandomRequests requests({generationController, postController, tempPath() + '/', writeFilesToLoad(), announcements},
                            seed);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        clearMessages();
        selectFaces(random);
        sentThisRound = false;
        sendFromThreads(requests);
        expectCommittedMeshIsLegal();
    }
    EXPECT_GT(meshesChecked, 2 * kRounds) << "the requests are all refused, and prove nothing";
    EXPECT_GT(reader.chunks(), 2 * kRounds);
    EXPECT_GT(sentInsideNotices, clumsy() ? kRounds / 2 : -1);

    // No flag or lock has stayed set.
    request("clear", {{"all", true}});
    announce();
    generate({{"watertight", 2}});
    EXPECT_EQ(last("meshResult")["code"], 0);
    request("confirm", {{"applyAndConfirm", true}, {"optimization", "simplify"}, {"simplify", 50}});
    EXPECT_EQ(count("finishMesh"), 1);
    expectClosed(committed());
}

INSTANTIATE_TEST_SUITE_P(, Storm, testing::Combine(everyKind(), testing::Values(Host::Careful, Host::Clumsy)),
                         [](const testing::TestParamInfo<std::tuple<ScanKind, Host>>& info) {
                             const std::string host = std::get<Host>(info.param) == Host::Clumsy ? "Clumsy" : "";
                             return kindName({std::get<ScanKind>(info.param), info.index}) + host;
                         });

} // namespace
