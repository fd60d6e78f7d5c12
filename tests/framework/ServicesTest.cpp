/*
 * Checks shared memory segments, the figures for system memory and their periodic sampling,
 * progress reports and a path helper. Segments and system figures are tested against the running
 * system, whereas control groups are read from files laid out in a temporary folder, so their
 * expected numbers do not depend on the machine. The managers for shared memory and progress are
 * single instances for the process, so the tests remove their segments and their observer again.
 */
#include "platform/framework/Memory.h"
#include "platform/framework/ProgressManager.h"
#include "platform/framework/Utils.h"
#include "platform/framework/VelmSharedMemory.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>
#include <QPointer>
#include <QSemaphore>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace CommonLib;
using namespace VelmAlgorithm;

namespace {

TEST(SharedMemory, CreateReusesAndAttachNeverCreates)
{
    auto* const manager = VelmSharedMemoryManager::instance();
    // Attaching to a name that does not exist creates nothing.
    EXPECT_EQ(manager->createSharedMemory("segment", 100, VelmSharedMemory::AttachForReading), nullptr);
    EXPECT_EQ(manager->createSharedMemory("segment", 0, VelmSharedMemory::CreateForWriting), nullptr);
    // Nothing can be added to this size without wrapping round to a small number, so it has to be
    // refused.
    EXPECT_EQ(manager->createSharedMemory("segment", ~0UL, VelmSharedMemory::CreateForWriting), nullptr);

    // The QPointer turns null once the segment object is destroyed, which is how the removal is
    // seen below.
    const QPointer segment = manager->createSharedMemory("segment", 100, VelmSharedMemory::CreateForWriting);
    ASSERT_TRUE(segment);
    // A known name gives the existing segment and ignores the new size, so it stays at 100 bytes.
    EXPECT_EQ(manager->createSharedMemory("segment", 999, VelmSharedMemory::CreateForWriting), segment);
    EXPECT_EQ(manager->createSharedMemory("segment", 999, VelmSharedMemory::AttachForReading), segment);
    EXPECT_EQ(segment->bufferSize(), 100U);

    segment->writer().buffer()[99] = 'z';
    // The stated size is cut to the 100 bytes of the buffer.
    segment->writer().setDataSize(999);
    // The reader outlives the segment object, so the bytes must stay mapped after the removal.
    const auto reader = segment->reader();
    manager->removeSharedMemory("segment");
    EXPECT_FALSE(segment);
    EXPECT_EQ(reader.dataSize(), 100U);
    EXPECT_EQ(reader.buffer()[99], 'z');
}

TEST(SharedMemory, IsSharedWithAChildProcess)
{
    auto* const manager = VelmSharedMemoryManager::instance();
    // Mapped before the fork, so both processes write to the same pages. Ordinary memory would be
    // copied on the child's write and the parent would never see the 'c'.
    char* const bytes = manager->createSharedMemory("child", 1, VelmSharedMemory::CreateForWriting)->writer().buffer();
    const pid_t child = fork();
    if (child == 0) {
        *bytes = 'c';
        // Leaves without running the exit handlers and static destructors that the child inherited
        // from the test program.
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
    // A last incomplete page is not counted.
    EXPECT_EQ(availablePages, available / pageSize);
}

#ifdef __linux__
TEST(Memory, AControlGroupLimitsWhatCountsAsAvailable)
{
    constexpr std::uint64_t MiB = 1 << 20;
    using Files = std::vector<std::pair<std::string, std::string>>;
    // Room is the limit less the usage plus the inactive page cache: 1024 - 256 + 64 = 832 MiB in
    // the first case. With two levels the outer one decides, 512 - 100 = 412 MiB. Usage of 3072
    // MiB above a limit of 2048 MiB leaves 0 and must not wrap round. Version 1 states a huge
    // number where version 2 says "max".
    const struct {
        const char* layout;
        std::string membership;
        Files files;
        // Both in bytes, or empty where no limit applies.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> limitAndRoom;
    } cases[] = {
        {"v2, dropped page cache counts as room",
         "0::/job\n",
         {{"cgroup.controllers", "memory"},
          {"job/memory.max", "1073741824\n"},
          {"job/memory.current", "268435456\n"},
          {"job/memory.stat", "anon 1\ninactive_file 67108864\nactive_file 5\n"}},
         std::pair(1024 * MiB, 832 * MiB)},
        {"v2, the tighter of two levels",
         "0::/outer/inner\n",
         {{"cgroup.controllers", "memory"},
          {"outer/memory.max", "536870912\n"},
          {"outer/memory.current", "104857600\n"},
          {"outer/inner/memory.max", "max\n"},
          {"outer/inner/memory.current", "104857600\n"}},
         std::pair(512 * MiB, 412 * MiB)},
        {"v2 without a limit", "0::/\n", {{"cgroup.controllers", "memory"}, {"memory.max", "max\n"}}, std::nullopt},
        {"v1, beside other controllers",
         "5:devices:/\n4:cpu,memory:/docker/x\n0::/\n",
         {{"memory/docker/x/memory.limit_in_bytes", "2147483648\n"},
          {"memory/docker/x/memory.usage_in_bytes", "3221225472\n"},
          {"memory/docker/x/memory.stat", "cache 9\ntotal_inactive_file 0\n"}},
         std::pair(2048 * MiB, 0 * MiB)},
        {"v1 without a limit",
         "4:memory:/\n",
         {{"memory/memory.limit_in_bytes", "9223372036854771712\n"}, {"memory/memory.usage_in_bytes", "1\n"}},
         std::nullopt},
        {"no memory controller", "1:cpu:/\n", {}, std::nullopt},
    };
    for (const auto& [layout, membership, files, limitAndRoom] : cases) {
        SCOPED_TRACE(layout);
        const VelmTest::TempFolder folder;
        for (const auto& [name, text] : files) {
            QDir().mkpath(QFileInfo(folder.qPath(name)).path());
            folder.write(name, text);
        }
        // The first argument stands in for the root of the control groups, the second for the
        // process's list of memberships.
        const std::optional<GroupMemory> group = groupMemory(folder.path("."), folder.write("cgroup", membership));
        ASSERT_EQ(group.has_value(), limitAndRoom.has_value());
        if (group) {
            EXPECT_EQ(group->limit, limitAndRoom->first);
            EXPECT_EQ(group->available, limitAndRoom->second);
        }
    }
    EXPECT_FALSE(groupMemory("/nonexistent", "/nonexistent/cgroup"));
}
#endif

TEST(Memory, MonitorSamplesAtOnceAndThenUntilStopped)
{
    QSemaphore samples;
    MemoryMonitor monitor([] { return 1ULL; }, [&](unsigned long long) { samples.release(); }, 1);
    // Does not wait, so the first sample must have been taken before the constructor returned.
    EXPECT_TRUE(samples.tryAcquire());
    EXPECT_TRUE(samples.tryAcquire(3, 30'000));

    monitor.stop();
    // Takes away the samples from before the stop, so that one arriving later would show.
    samples.acquire(samples.available());
    EXPECT_FALSE(samples.tryAcquire(1, 10));
}

TEST(Progress, ObserverSeesEveryValueWithinBounds)
{
    using namespace ProgressCtrl;
    auto* const manager = ProgressManager::getInstance();
    std::vector<int> seen;
    // An inactive state is recorded as -1, apart from the values 0 to 100.
    manager->setObserver([&](const ProgressState& state) { seen.push_back(state.active ? state.percent : -1); });

    // With false a value is set, with true it is added: 40 + 70 is held at 100 and -5 at 0. After
    // finish() the count begins at 0 again, so adding 10 gives 10. The last finish() goes
    // unrecorded because the observer is gone.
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
    // The root has no name to return.
    EXPECT_TRUE(Utils::getLastFolderName("/").isEmpty());
}

} // namespace
