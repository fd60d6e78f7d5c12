#include "platform/framework/Memory.h"
#include "platform/framework/ProgressManager.h"
#include "platform/framework/Utils.h"
#include "platform/framework/VelmSharedMemory.h"

#include <QPointer>
#include <QSemaphore>
#include <gtest/gtest.h>

#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace CommonLib;
using namespace VelmAlgorithm;

namespace {

TEST(SharedMemory, CreateReusesAndAttachNeverCreates)
{
    auto* const manager = VelmSharedMemoryManager::instance();
    EXPECT_EQ(manager->createSharedMemory("segment", 100, VelmSharedMemory::AttachForReading), nullptr);
    EXPECT_EQ(manager->createSharedMemory("segment", 0, VelmSharedMemory::CreateForWriting), nullptr);
    EXPECT_EQ(manager->createSharedMemory("segment", ~0UL, VelmSharedMemory::CreateForWriting), nullptr);

    const QPointer segment = manager->createSharedMemory("segment", 100, VelmSharedMemory::CreateForWriting);
    ASSERT_TRUE(segment);
    EXPECT_EQ(manager->createSharedMemory("segment", 999, VelmSharedMemory::CreateForWriting), segment);
    EXPECT_EQ(manager->createSharedMemory("segment", 999, VelmSharedMemory::AttachForReading), segment);
    EXPECT_EQ(segment->bufferSize(), 100U);

    segment->writer().buffer()[99] = 'z';
    segment->writer().setDataSize(999);
    const auto reader = segment->reader();
    manager->removeSharedMemory("segment");
    EXPECT_FALSE(segment);
    EXPECT_EQ(reader.dataSize(), 100U);
    EXPECT_EQ(reader.buffer()[99], 'z');
}

TEST(SharedMemory, IsSharedWithAChildProcess)
{
    auto* const manager = VelmSharedMemoryManager::instance();
    char* const bytes = manager->createSharedMemory("child", 1, VelmSharedMemory::CreateForWriting)->writer().buffer();
    const pid_t child = fork();
    if (child == 0) {
        *bytes = 'c';
        _exit(0);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(*bytes, 'c');
    manager->removeAll();
}

TEST(Memory, SystemFiguresAreConsistent)
{
    unsigned long total = 0, available = 0, totalPages = 0, availablePages = 0;
    ASSERT_TRUE(MemoryGetMacOS::getPhyMemInfo(total, available, totalPages, availablePages));
    const auto pageSize = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    EXPECT_GT(available, 1UL << 24);
    EXPECT_LE(available, total);
    EXPECT_EQ(totalPages * pageSize, total);
    EXPECT_EQ(availablePages, available / pageSize);
}

TEST(Memory, MonitorSamplesAtOnceAndThenUntilStopped)
{
    QSemaphore samples;
    MemoryMonitor monitor([] { return 1ULL; }, [&](unsigned long long) { samples.release(); }, 1);
    EXPECT_TRUE(samples.tryAcquire());
    EXPECT_TRUE(samples.tryAcquire(3, 30'000));

    monitor.stop();
    samples.acquire(samples.available());
    EXPECT_FALSE(samples.tryAcquire(1, 10));
}

TEST(Progress, ObserverSeesEveryValueWithinBounds)
{
    using namespace ProgressCtrl;
    auto* const manager = ProgressManager::getInstance();
    std::vector<int> seen;
    manager->setObserver([&](const ProgressState& state) { seen.push_back(state.active ? state.percent : -1); });

    manager->startProgress(ProgressType::Bar, ProgressInfo::None);
    manager->setProgressValue(40, false);
    manager->setProgressValue(70, true);
    manager->setProgressValue(-5, false);
    manager->setProgressValue(90, false);
    manager->finish(0);
    manager->setProgressValue(10, true);
    manager->setObserver({});
    manager->finish(0);
    EXPECT_EQ(seen, std::vector({0, 40, 100, 0, 90, -1, 10}));
}

TEST(Utils, LastFolderNameTakesEitherSlash)
{
    for (const char* const path : {"/scans/front", "/scans/front//", "C:\\scans\\front\\", "front"})
        EXPECT_EQ(Utils::getLastFolderName(path).toStdString(), "front") << path;
    EXPECT_TRUE(Utils::getLastFolderName("/").isEmpty());
}

} // namespace
