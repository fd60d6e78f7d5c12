/*
 * Checks how a mesh travels from the plug-in to its host in chunks of 4 MiB. A render writes a
 * chunk, sends "meshDataReady" and goes on only after the host has answered "meshDataReadFinshed";
 * ClusterLocker keeps the permits for this. The fixture's viewer reads the chunk at each notice
 * and puts the result together, which the tests compare with the stored mesh. Holding back
 * acknowledgements stops a render midway, to see who waits, who is queued and what stays
 * unwritten. The locker is shared by the process, so a permit left behind would reach the next
 * render. The remaining tests cover texture scaling, readers that work without notices, streams
 * and the face selection coming from the host.
 */
#include "Core/AscPointCloud.h"
#include "Core/FrameMarker.h"
#include "Core/PostProcessDat.h"
#include "Exchange/ClusterLocker.h"
#include "Exchange/PrivateDataSerialize.h"
#include "Exchange/RenderController.h"
#include "Exchange/RenderRequest.h"
#include "Exchange/TextureResolution.h"
#include "host/Viewer.h"
#include "platform/framework/RequestThreads.h"
#include "platform/framework/VelmSharedMemory.h"
#include "platform/projects/VelmProjectsManager.h"
#include "tests/support/Arrivals.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/Shapes.h"

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <future>
#include <thread>

namespace VelmTest {
namespace {

using namespace VelmPostProcess;
using namespace std::chrono_literals;
using VelmHost::ChunkReader;
using VelmHost::ResultKind;

constexpr int kChunkBytes = 4 << 20;

// Gives a mesh of an exact size in bytes, 12 for each vertex and no faces. The x coordinate is the
// index, so a vertex that is lost or out of place shows up in a comparison.
BaseTriMesh looseVertices(std::size_t count)
{
    BaseTriMesh mesh;
    for (std::size_t i = 0; i < count; ++i)
        mesh.vCoords.emplace_back(float(i), 1.0F, 2.0F);
    return mesh;
}

class HandOver : public PluginFixture {
public:
    HandOver()
    {
        create(ObjectName::pointCloudPost);
        subscribe(ObjectName::render);
        onMessage([this](const CommonLib::Message& message) { viewer.readChunk(message.data); });
    }

    void render(RenderType type, QVariantMap keys = {})
    {
        // Inserting the request last lets its own keys win over equal ones in the extra keys.
        keys.insert(renderRequest(type));
        send("MeshPost", keys);
    }

    void renderLater()
    {
        QVariantMap request = renderRequest(RenderType::Mesh);
        // The test thread must not wait for this render, because the tests that hold
        // acknowledgements back also have to release them from that thread.
        request["sync"] = false;
        post("MeshPost", request);
    }

    BaseTriMesh& committed() { return *dat()->getMesh(CommittedSlot); }
    const ChunkReader* shown(ResultKind kind = ResultKind::Mesh) { return viewer.shown(kind).get(); }

    VelmHost::Viewer viewer{true};
};

TEST_F(HandOver, NoticesTellHowFarEachFullChunkHasCome)
{
    // 349,525 vertices of 12 bytes and a count of 4 bytes make 4,194,304 bytes, which is 4 << 20.
    committed() = looseVertices(349'525); // with their count, exactly one chunk
    render(RenderType::Mesh, {{"role", "viewer"}});

    const auto notice = [](int normals, int faces) {
        return QVariantMap{{"method", "meshDataReady"}, {"vertexIndex", 349'525}, {"normalIndex", normals},
                           {"faceIndex", faces},        {"role", "viewer"},       {"hasTexture", false},
                           {"hasColorData", false},     {"finish", false}};
    };
    // An index of -1 means that the section has not been started, and 0 that it is done but empty.
    // Vertices fill the first chunk and normals the second, so the empty face list comes in a
    // third.
    EXPECT_EQ(messages(), (QList{notice(-1, -1), notice(349'525, -1), notice(349'525, 0)}));
    expectArrived(shown(), committed());
}

TEST_F(HandOver, PreviewIsShownForIsPostUnlessCancelled)
{
    committed() = withColors(sphere(1, 1));
    *dat()->getMesh(PreviewSlot) = box({1, 2, 3});

    render(RenderType::Mesh, {{"isPost", true}});
    expectArrived(shown(), *dat()->getMesh(PreviewSlot));
    // "cancel" outweighs "isPost", so the committed mesh is shown although a preview still exists.
    render(RenderType::Mesh, {{"isPost", true}, {"cancel", true}});
    expectArrived(shown(), committed());
    EXPECT_EQ(shown()->count(VelmHost::kNormals), qint64(committed().vCoords.size()));
    EXPECT_EQ(last("meshDataReady")["hasColorData"], true);
}

TEST_F(HandOver, EveryChunkWaitsForTheAcknowledgementOfTheLastEvenAfterAStrayOne)
{
    committed() = looseVertices(400'000);
    // Nothing waits for this acknowledgement. If it left a permit, the first chunk of the next
    // render could be overwritten before it was read.
    send("MeshGenerate", {{"method", "meshDataReadFinshed"}});
    EXPECT_EQ(ClusterLocker::getInstance()->permits(), 0);

    holdAcknowledgements(true);
    renderLater();
    renderLater();
    ASSERT_TRUE(waitFor("meshDataReady"));
    EXPECT_FALSE(waitFor("meshDataReady", 2, 100ms));

    holdAcknowledgements(false);
    waitUntilIdle();
    // Vertices and normals take 4,800,004 bytes each, so one render needs three chunks and two
    // renders need six.
    EXPECT_EQ(count("meshDataReady"), 6); // the viewer would have thrown, had the two renders mixed
    expectArrived(shown(), committed());
    EXPECT_EQ(ClusterLocker::getInstance()->permits(), 0);
}

TEST_F(HandOver, RepeatedAcknowledgementLetsNoChunkOverwriteAnUnreadOne)
{
    // The vertices alone take 14,400,004 bytes, more than three chunks, so there is a third chunk
    // that could be written too early.
    committed() = looseVertices(1'200'000); // four chunks
    holdAcknowledgements(true);
    std::atomic<bool> first = true;
    onMessage([&](const CommonLib::Message&) {
        // The host answers the first chunk twice before the second can have been written.
        if (first.exchange(false))
            std::thread([] {
                for (int twice = 0; twice < 2; ++twice)
                    CommonLib::MessageBus::instance().send("MeshGenerate", {{"method", "meshDataReadFinshed"}});
            }).join();
    });
    renderLater();
    ASSERT_TRUE(waitFor("meshDataReady", 2));
    EXPECT_FALSE(waitFor("meshDataReady", 3, 300ms)) << "the third chunk was written over the unread second";
    holdAcknowledgements(false);
    waitUntilIdle();
}

TEST_F(HandOver, RenderOnTheAcknowledgingThreadWaitsItsTurnElsewhere)
{
    const LogCapture log(0);
    committed() = sphere(1, 1);
    holdAcknowledgements(true);
    renderLater();
    ASSERT_TRUE(waitFor("meshDataReady"));
    // The first render holds the mesh and waits for an acknowledgement. If the thread that
    // delivers acknowledgements waited for the mesh in turn, neither could go on, so its request
    // has to be queued.
    auto delivery = std::async(std::launch::async, [&] {
        MeshSlotLock::noteAcknowledgingThread();
        return create(ObjectName::render)->onSubscribeData("MeshPost", {}, {}, renderRequest(RenderType::Mesh), {});
    });
    ASSERT_EQ(delivery.wait_for(20s), std::future_status::ready) << "the acknowledging thread waits";
    EXPECT_EQ(delivery.get(), RequestQueued) << "the reply says that it has not run yet";
    EXPECT_TRUE(log.contains("queued"));
    holdAcknowledgements(false);
    waitUntilIdle();
    EXPECT_EQ(count("meshDataReady"), 2);
}

// Listeners run on the rendering thread, which holds the mesh: a "clear" that ran there would empty the mesh between
// two chunks, and a render that ran there would write over a chunk that the host has not read.
TEST_F(HandOver, RequestSentFromInsideANoticeWaitsBehindTheRender)
{
    committed() = looseVertices(700'000);
    render(RenderType::Mesh);
    const int notices = count("meshDataReady");
    // With fewer than two notices there would be no moment between two chunks for the listener's
    // request to disturb.
    ASSERT_GE(notices, 2);
    const BaseTriMesh mesh = committed(); // with the normals that a render gives it

    struct Case {
        const char* object;
        QVariantMap request;
        bool renders;
    };
    const Case cases[] = {
        {ObjectName::pointCloudPost,
         {{"controller", "$$meshPost"}, {"method", "clear"}, {"all", true}, {"sync", true}},
         false},
        {ObjectName::render, renderRequest(RenderType::Mesh), true},
    };
    std::atomic<const Case*> toSend = nullptr;
    std::atomic<int> answer = -1;
    onMessage([&](const CommonLib::Message&) {
        // The exchange hands out the case once. Later notices, including those of the render sent
        // from here, find null and send nothing more.
        if (const Case* c = toSend.exchange(nullptr))
            answer = create(c->object)->onSubscribeData("MeshPost", {}, {}, c->request, nullptr);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // The "clear" case empties the committed mesh, so each case puts it back before it starts.
        committed() = mesh;
        clearMessages();
        toSend = &c;
        render(RenderType::Mesh);
        EXPECT_EQ(answer, RequestQueued);
        // A queued render adds a full set of notices of its own, while a queued "clear" adds none
        // and leaves the mesh empty. These counts also show that the queued request has run by the
        // time render() returns.
        EXPECT_EQ(count("meshDataReady"), c.renders ? 2 * notices : notices);
        EXPECT_EQ(committed().vCoords.size(), c.renders ? mesh.vCoords.size() : 0U) << "it never ran";
        expectArrived(shown(), mesh);
    }
}

// Three threads that each render and then acknowledge whatever waits, in a process that has had acknowledgements from
// another thread already.
TEST_F(HandOver, PoolThatRendersAndAcknowledgesNeverWaitsForItself)
{
    committed() = looseVertices(400'000);
    render(RenderType::Mesh);
    const int notices = count("meshDataReady");
    clearMessages();
    // Switches off the fixture's own answers, so that only the pool acknowledges chunks.
    answerNoticesWith([] {});
    std::atomic<int> unanswered = 0;
    onMessage([&](const CommonLib::Message& message) {
        if (VelmHost::Viewer::isChunkNotice(message.data))
            ++unanswered;
    });
    const auto answerWhatWaits = [&] {
        for (int waiting = unanswered; waiting > 0; waiting = unanswered) {
            // A thread takes one notice off the count before it answers, so no two threads answer
            // the same one. If another thread was faster, the loop reads the count again.
            if (unanswered.compare_exchange_weak(waiting, waiting - 1))
                CommonLib::MessageBus::instance().send("MeshGenerate", {{"method", "meshDataReadFinshed"}});
        }
    };
    std::atomic<bool> stop = false;
    std::atomic<int> sending = 3;
    std::vector<std::future<void>> pool;
    for (int thread = 0; thread < 3; ++thread) {
        pool.push_back(std::async(std::launch::async, [&] {
            for (int round = 0; round < 4; ++round) {
                QVariantMap render = renderRequest(RenderType::Mesh);
                // Each thread waits inside its own request, which is where a pool that has to
                // acknowledge its own chunks could hang.
                render["sync"] = true;
                CommonLib::MessageBus::instance().send("MeshPost", render);
                answerWhatWaits();
            }
            --sending;
            // A thread that has sent its four renders goes on answering, because chunks of the
            // other threads or of queued renders may still wait.
            while (!stop) {
                answerWhatWaits();
                std::this_thread::sleep_for(1ms);
            }
        }));
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The pool is done when no thread is sending, no queued request is running and no notice is
    // unanswered. The deadline turns a hang into a failed check.
    while ((sending > 0 || CommonLib::RequestThreads::running() > 0 || unanswered > 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sending, 0) << "the pool hangs";
    // So that a hanging pool lets the test end.
    while (sending > 0) {
        CommonLib::MessageBus::instance().send("MeshGenerate", {{"method", "meshDataReadFinshed"}});
        std::this_thread::sleep_for(10ms);
    }
    stop = true;
    for (std::future<void>& thread : pool)
        thread.get();
    waitUntilIdle();
    // Three threads with four rounds each make 12 renders, and none may be dropped or sent twice.
    EXPECT_EQ(count("meshDataReady"), 12 * notices);
    expectArrived(shown(), committed());
}

TEST_F(HandOver, LongWaitForTheHostIsLogged)
{
    const LogCapture log(1);
    committed() = sphere(1, 0);
    holdAcknowledgements(true);
    renderLater();
    ASSERT_TRUE(waitFor("meshDataReady"));
    // The half second on top gives the waiting render time to write its message after the limit
    // has passed.
    std::this_thread::sleep_for(ClusterLocker::kPatience + 500ms);
    EXPECT_TRUE(log.contains("The host has not acknowledged a chunk for"));
    holdAcknowledgements(false);
}

TEST_F(HandOver, RenderWithNothingToShowNeitherWaitsNorLeavesAPermit)
{
    committed() = sphere(1, 0);
    // None of these cases sends a notice, so no acknowledgement would ever come: a render that
    // waited here would not end, and a permit left here would let a later chunk go unread.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"the SDK's role",
         [&] {
             render(RenderType::Mesh, {{"role", "SDK"}});
         }},
        {"an unknown type", [&] { render(RenderType(9)); }},
        {"no patch", [&] { render(RenderType::HolePatches); }},
        {"no laser data object",
         [&] {
             QVariantMap request = renderRequest(RenderType::Mesh);
             create<RenderController>(ObjectName::laserRender)->render(request);
         }},
    };
    for (const auto& [name, attempt] : cases) {
        attempt();
        EXPECT_EQ(names(), QStringList()) << name;
        EXPECT_EQ(ClusterLocker::getInstance()->permits(), 0) << name;
    }
}

struct LaserProjects : VelmProjectsManager {
    QVariantMap getProjUuidList(const QString&) override { return {{"uuid", "a"}}; }
    QVariantMap getProjConfig(const QString& id, const QVariantMap&) override
    {
        // Only the id from the list above gets mode 4, so the test also depends on that id being
        // handed on to this call.
        return {{"xmlData", QVariantMap{{"ScanMode", id == "a" ? 4 : 0}}}};
    }
};

TEST_F(HandOver, LaserProjectIsShownFromTheLaserDataObject)
{
    committed() = sphere(1, 0);
    addHostObject("VelmProjectsManager", std::make_shared<LaserProjects>());
    render(RenderType::Mesh);
    // The committed mesh is not used as a substitute: until the laser data object is registered,
    // nothing is shown.
    EXPECT_EQ(names(), QStringList());

    auto laser = std::make_unique<PostProcessDat>();
    // The pointer is taken before ownership moves to the registry. Moving the unique_ptr does not
    // move the object, so it stays valid.
    const BaseTriMesh* mesh = laser->commitMesh(box({1, 1, 1}));
    registerPostProcessObject(ObjectName::laserDat, std::move(laser));
    render(RenderType::Mesh);
    expectArrived(shown(), *mesh);
}

TEST_F(HandOver, TextureIsScaledForTheViewerOnly)
{
    committed() = withTexture(sphere(1, 1));
    VelmAlgorithm::ColorImage& texture = committed().textureImage;
    const VelmAlgorithm::ColorImage half = speckledImage(40, 50);
    texture = {80, 100};
    for (int row = 0; row < 80; ++row) {
        // Each texel of the small image becomes a block of 2 by 2 equal texels, so halving the
        // texture gives back exactly the small image.
        for (int col = 0; col < 100; ++col)
            texture(row, col) = half(row / 2, col / 2);
    }

    dat()->setProperty(PropertyName::resolutionRatio, 0.5);
    render(RenderType::Mesh);
    EXPECT_TRUE(shown()->bytes(VelmHost::kTextureImage) == asDisplayed(half));
    EXPECT_EQ(texture.width(), 100);

    // A ratio below zero does not scale, and the texture arrives in full size.
    dat()->setProperty(PropertyName::resolutionRatio, -0.001);
    render(RenderType::Mesh);
    expectArrived(shown(), committed());
}

TEST_F(HandOver, ScalerCutsTheSidesDownAndReplacesOnlyTheScratchTexture)
{
    const VelmAlgorithm::ColorImage image = speckledImage(100, 200);
    // 200 * 0.3333 = 66.66 and 100 * 0.3333 = 33.33, and both sides are cut to whole texels.
    EXPECT_EQ(TextureResolution(0.3333, 200, 100).scale(image).size(), cv::Size(66, 33));
    // The image needs 200 * 100 * 3 = 60,000 bytes, so a buffer one byte short is refused with an
    // empty result.
    EXPECT_TRUE(TextureResolution(200, 100).scale(image.data(), 59'999).empty());

    committed().textureImage = image;
    const BaseTriMesh* scratch = dat()->cloneMesh(ScratchSlot);
    TextureResolution scaler(dat());
    scaler.scale(); // no ratio is stored
    EXPECT_EQ(scratch->textureImage.width(), 200);
    scaler.ratio = 0.5;
    scaler.scale();
    EXPECT_EQ(QSize(scratch->textureImage.width(), scratch->textureImage.height()), QSize(100, 50));
    EXPECT_EQ(committed().textureImage.width(), 200);
}

TEST_F(HandOver, ListsThatAreSwitchedOffAreNotSent)
{
    AscPointCloud& cloud = *dat()->getAscPointCloud();
    cloud.vCoords = cloud.vNrvs = cloud.vColors = {{1, 2, 3}};
    // Only the colours are switched on here, so the normals are left out although the list is
    // filled. Their section still keeps its place between the other two, with nothing in it.
    cloud.vColorEnabled = true;
    render(RenderType::PointCloud);
    expectSections(shown(ResultKind::PointCloud), {bytesOf(cloud.vCoords), {}, bytesOf(cloud.vColors)});
}

TEST_F(HandOver, PayloadFillsBuffersOfAnySize)
{
    committed() = withTexture(withColors(sphere(1, 0)));
    committed().textureImage = speckledImage(70, 11);
    committed().update_VNrv();

    for (const int size : {12, 13, 17, 20, 35, 1000, 2200, kChunkBytes}) {
        SCOPED_TRACE(size);
        PrivateDataSerialize payload(std::make_unique<Cluster>(QVariantMap()));
        payload.setDat(dat());
        ChunkReader reader(layoutOf(ResultKind::Mesh, true), true);
        std::vector<char> buffer(std::size_t(size), 0);
        // Three bytes are too few to start with. The call must not use up any data, because the
        // reader below still expects the payload from its first byte.
        EXPECT_EQ(payload.serializeData(buffer.data(), 3), PrivateDataSerialize::kMoreToCome);
        while (!reader.complete()) {
            const int answer = payload.serializeData(buffer.data(), size);
            ASSERT_TRUE(reader.read(buffer.data(), buffer.size()));
            // The answer has to say complete exactly with the buffer that ends the payload. Asking
            // once more afterwards gives the same answer again.
            ASSERT_EQ(answer, reader.complete() ? 0x28000002 : 0x28000004);
        }
        expectArrived(&reader, committed());
        EXPECT_EQ(payload.serializeData(buffer.data(), size), 0x28000002);
    }
}

TEST_F(HandOver, PayloadReadsTheMeshOnlyWhileNoRequestHoldsIt)
{
    committed() = sphere(1, 0);
    PrivateDataSerialize payload(std::make_unique<Cluster>(QVariantMap()));
    payload.setDat(dat());
    std::vector<char> buffer(kChunkBytes, 0);
    std::future<int> reading;
    {
        // Both promises are declared before the future in this block, so they outlive it: its
        // destructor waits for the thread that still uses them.
        std::promise<void> held;
        std::promise<void> letGo;
        auto request = std::async(std::launch::async, [&] {
            const MeshSlotLock lock;
            held.set_value();
            letGo.get_future().wait();
        });
        held.get_future().wait();
        std::async(std::launch::async, [&] {
            MeshSlotLock::noteAcknowledgingThread();
            // The acknowledging thread must not wait for the lock, so it is told to come back and
            // the buffer stays as it was. An ordinary thread, as below, waits until the lock is
            // free.
            EXPECT_EQ(payload.serializeData(buffer.data(), kChunkBytes), PrivateDataSerialize::kMoreToCome);
        }).get();
        // The payload starts with the vertex count, 12 for this sphere, so a zero here shows that
        // nothing was written.
        EXPECT_EQ(buffer[0], 0) << "written under a request";

        reading = std::async(std::launch::async, [&] { return payload.serializeData(buffer.data(), kChunkBytes); });
        EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout);
        letGo.set_value();
    }
    EXPECT_EQ(reading.get(), PrivateDataSerialize::kComplete);
}

TEST_F(HandOver, ReaderInTheProcessIsPacedWithoutNotices)
{
    committed() = looseVertices(400'000);
    dat()->setProperty(PropertyName::useReadWriteLocker, false);
    ClusterReadWriteLocker& locker = *ClusterReadWriteLocker::getInstance();
    // Takes the read lock before the writer starts, so that the second lockRead below waits for
    // the first chunk instead of reading an empty stream.
    locker.lockRead();

    BufferStream stream;
    auto writer = std::async(std::launch::async, [&] { return ClusterEx(QVariantMap()).addMesh(dat(), &stream); });
    ChunkReader reader(layoutOf(ResultKind::Mesh), true);
    // After each chunk but the last, notifyWriteReady lets the writer go on. There is no other
    // wait in the loop, so that call must return only when the next chunk can be read.
    for (locker.lockRead();; dat()->notifyWriteReady()) {
        stream.seek(0);
        reader.read(stream.data(), kChunkBytes);
        if (reader.complete())
            break;
    }
    EXPECT_EQ(writer.get(), 0);
    expectArrived(&reader, committed());
    EXPECT_EQ(names(), QStringList());
    // The locker is shared by the process, so both sides are released for whoever uses it next.
    locker.unlockRead();
    locker.unlockWrite();
}

class Unannounced : public PluginFixture {};

TEST_F(Unannounced, RenderWithoutAPostControllerEnds)
{
    subscribe(ObjectName::render);
    send("MeshPost", renderRequest(RenderType::Mesh));
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(ClusterLocker::getInstance()->permits(), 0);
}

TEST_F(Unannounced, KeyedStreamAddsItsKeyAndTheTextureProgress)
{
    create(ObjectName::pointCloudPost);
    BaseTriMesh mesh = withTexture(sphere(1, 0), 4);
    BufferStream stream;
    stream.create("mine", 4096);
    Cluster cluster({});
    cluster.writeMesh(&stream, &mesh);
    holdAcknowledgements(true);
    cluster.sendMeshData(&stream);

    const QVariantMap notice = last("meshDataReady");
    EXPECT_EQ(notice["key"], "mine");
    EXPECT_EQ(notice["meshBinaryData"].toString().size(), 4096);
    // The texture has 4 * 4 * 3 = 48 bytes, and the sphere without subdivision has 20 faces.
    EXPECT_EQ(notice["textureImage"], 48);
    EXPECT_EQ(notice["texutreId"], 20);
    holdAcknowledgements(false);
    waitUntilIdle();
    // No render waits for the acknowledgement released above, so a permit it may have left is
    // dropped here.
    ClusterLocker::getInstance()->discardPermits();
}

TEST(Streams, CopiesAndSeeksAreClipped)
{
    char buffer[8] = "-------";
    BufferStream stream;
    stream.create("key", 100);
    // The bound size of 6 replaces the 100 from above. From position 2 only four of the twelve
    // characters fit, and the seventh dash must stay untouched.
    stream.bind(buffer, 6);
    stream.seek(2);
    EXPECT_EQ(stream.write("abcdefghijkl", 12), 4);
    EXPECT_EQ(stream.write("x", 1), 0);
    EXPECT_STREQ(buffer, "--abcd-");
    stream.seek(-1);
    EXPECT_EQ(stream.write(nullptr, 1), 0);
    // Seeking to -1 ends at 0, and the refused null write has not moved the position, so all 6
    // bytes remain.
    EXPECT_EQ(stream.remain(), 6);
    stream.seek(7);
    EXPECT_EQ(stream.remain(), 0);

    ClusterStream missing;
    EXPECT_FALSE(missing.open("Nobody.Wrote.This"));
    EXPECT_EQ(missing.write("x", 1) + missing.read(buffer, 1) + missing.remain(), 0);
}

TEST_F(HandOver, SelectionArrivesInPortionsAndNeverOutgrowsItsLength)
{
    const auto select = [&](int lastFaceIndex, const std::vector<int>& segment) {
        auto* manager = CommonLib::VelmSharedMemoryManager::instance();
        // Removes the segment of the step before, so that an empty step finds no old data.
        manager->removeSharedMemory("PostProcess.Faces");
        if (auto* memory = manager->createSharedMemory("PostProcess.Faces", segment.size() * 4,
                                                       CommonLib::VelmSharedMemory::CreateForWriting))
            std::memcpy(memory->writer().buffer(), segment.data(), segment.size() * 4);
        return Cluster({{"method", "applyEdit"}, {"action", "faceDataReady"}, {"lastFaceIndex", lastFaceIndex}})
            .getFaces(dat());
    };
    // With index -1 the first number is the total length, and the list is filled up with -1: {5,
    // 10, 11} gives 10, 11 and three times -1. Later portions go in at their index, and whatever
    // passes the end is dropped, like the 99 at index 5. A missing segment keeps the list, while
    // an impossible length empties it.
    const struct {
        int lastFaceIndex;
        std::vector<int> segment;
        bool taken;
        std::vector<int> list;
    } steps[] = {
        {-1, {5, 10, 11}, true, {10, 11, -1, -1, -1}},
        {2, {12, 13, 14, 99}, true, {10, 11, 12, 13, 14}},
        {6, {99}, true, {10, 11, 12, 13, 14}},
        {-1, {}, false, {10, 11, 12, 13, 14}},
        {-1, {-2, 99}, false, {}},
        {-1, {INT_MAX, 99}, false, {}},
        {0, {99}, true, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(&step - steps);
        EXPECT_EQ(select(step.lastFaceIndex, step.segment), step.taken);
        EXPECT_EQ(dat()->getCurrentDeleteFaceIds(), step.list);
    }
}

} // namespace
} // namespace VelmTest
