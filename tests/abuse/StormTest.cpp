// Thousands of random requests from several threads. VELM_TEST_SEED chooses other requests; how the threads interleave
// differs from run to run anyway.

#include "Core/ConfigStrategies.h"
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
#include <numeric>

namespace {

using namespace CommonLib;
using namespace VelmPostProcess;
using namespace VelmTest;

constexpr int kRounds = 25;
constexpr int kThreads = 4;
constexpr int kRequestsPerThread = 20;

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

    /// Sends one of these before each acknowledgement, from the thread for which the plug-in is waiting.
    void interject(std::vector<Request> requests)
    {
        const std::lock_guard lock(mutex_);
        interjections_ = std::move(requests);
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
        // A render that is asked for in line would wait for its own acknowledgement.
        if (const auto request = nextInterjection(); request && request->data["method"].toString() != "render")
            MessageBus::instance().send(request->topic, request->data);

        const std::lock_guard lock(mutex_);
        EXPECT_TRUE(contents() == announced_) << "a chunk was overwritten unread";
        EXPECT_NO_THROW(viewer_.readChunk(std::exchange(unread_, {})));
        ++chunks_;
        return 0;
    }

private:
    static constexpr const char* kSegments[] = {"PostProcess.Mesh", "PostProcess.FrameMarker",
                                                "PostProcess.PointCloud"};

    std::optional<Request> nextInterjection()
    {
        const std::lock_guard lock(mutex_);
        if (interjections_.empty())
            return std::nullopt;
        Request next = std::move(interjections_.front());
        interjections_.erase(interjections_.begin());
        return next;
    }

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
    std::vector<Request> interjections_;
    QVariantMap unread_;
    std::string announced_;
    std::atomic<int> chunks_{0};
    MessageBus::Subscription acknowledgements_ = MessageBus::instance().subscribe({"MeshGenerate"}, this);
};

class Storm : public AbuseFixture, public testing::WithParamInterface<ScanKind> {
protected:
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

    void sendFromThreads(RandomRequests& requests)
    {
        reader.interject(requests.next(kRequestsPerThread));
        std::vector<std::future<void>> senders;
        for (int thread = 0; thread < kThreads; ++thread) {
            senders.push_back(std::async(std::launch::async, [this, list = requests.next(kRequestsPerThread)] {
                for (const Request& request : list)
                    post(request.topic, request.data);
            }));
        }
        for (const std::future<void>& sender : senders) {
            if (sender.wait_for(std::chrono::minutes(4)) != std::future_status::ready)
                qFatal("A request hangs");
        }
        reader.interject({});
        waitUntilIdle();
    }

    LateReader reader;
    int meshesChecked = 0;
};

TEST_P(Storm, NothingCrashesHangsOrIsLost)
{
    const int seed = qEnvironmentVariableIntValue("VELM_TEST_SEED");
    SCOPED_TRACE("VELM_TEST_SEED=" + std::to_string(seed));
    open(GetParam(), seed);
    qputenv(kSdkRoleIdVariable, RandomRequests::kSdkRoleId);
    subscribe(GetParam() == ScanKind::Laser ? ObjectName::laserRender : ObjectName::render);
    configure(PostProcessGenenalConfigStrategy::getInst(), "textureResolutionLimitWidth", 48);
    onMessage([this](const Message& message) {
        reader.see(message);
        if (message.data.value("cmd").toString() == "setMeshPtr")
            releaseSdkArrays(message.data);
        if (message.data.value("method").toString() == "finishMesh")
            expectCommittedMeshIsLegal();
    });

    const std::vector announcements = GetParam() == ScanKind::Laser
                                          ? std::vector{models->laserDelivery(models->solution())}
                                          : models->announcements();
    std::mt19937 random(seed);
    RandomRequests requests({generationController, postController, tempPath() + '/', writeFilesToLoad(), announcements},
                            seed);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        clearMessages();
        selectFaces(random);
        sendFromThreads(requests);
        expectCommittedMeshIsLegal();
    }
    EXPECT_GT(meshesChecked, 2 * kRounds) << "the requests are all refused, and prove nothing";
    EXPECT_GT(reader.chunks(), 2 * kRounds);

    // No flag or lock has stayed set.
    request("clear", {{"all", true}});
    announce();
    generate({{"watertight", 2}});
    EXPECT_EQ(last("meshResult")["code"], 0);
    request("confirm", {{"applyAndConfirm", true}, {"optimization", "simplify"}, {"simplify", 50}});
    EXPECT_EQ(count("finishMesh"), 1);
    expectClosed(committed());
}

INSTANTIATE_TEST_SUITE_P(, Storm, everyKind(), kindName);

} // namespace
