// What a long day of work leaves behind. This reads /proc, and so needs Linux.

#include "tests/abuse/AbuseFixture.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <malloc.h>

/// Null without the address sanitizer, whose heap the C library does not see.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

using namespace VelmTest;

constexpr char kEveryFormat[] = "10111111";

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Resources {
    std::size_t heapBytes = __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes()
                                                                    : mallinfo2().uordblks + mallinfo2().hblkhd;
    int threads = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    int segments = contentsOf("/proc/self/maps").count(" rw-s ");
    int openFiles = QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System).size();
};

class Endurance : public AbuseFixture, public testing::WithParamInterface<ScanKind> {
protected:
    void round(int number)
    {
        announce();
        generate({{"watertight", number % 3}});
        ASSERT_EQ(last("meshResult")["code"], 0);
        request("apply", {{"optimization", "simplify"}, {"simplify", 30}});
        request("confirm");
        request("apply", {{"optimization", "manualFillHole"}, {"action", "start"}});
        request("cancel");
        request("save", saveKeys("out", kEveryFormat));
        ASSERT_EQ(last("saveMeshFinished")["code"], 0);

        // Replacing a file waits for the disk.
        for (const QString& name : QDir(tempPath()).entryList({"out.*"}))
            QFile::remove(tempPath(name));
    }
};

TEST_P(Endurance, AHundredRoundsGrowNothing)
{
    constexpr int kWarmUp = 12;
    constexpr int kRounds = 102;
    // The pool of worker threads fills lazily, up to one a core. The C library counts what it caches for each of them
    // as in use, so only the sanitizer's count is exact enough to show a small leak.
    const int cores = QThread::idealThreadCount();
    const std::size_t heapSlack = (8 + cores) * (__sanitizer_get_current_allocated_bytes ? 8 << 10 : 256 << 10);

    open(GetParam());
    for (int number = 0; number < kWarmUp; ++number)
        ASSERT_NO_FATAL_FAILURE(round(number));
    const Resources before;
    for (int number = 0; number < kRounds; ++number)
        ASSERT_NO_FATAL_FAILURE(round(number));
    const Resources after;

    EXPECT_LE(after.heapBytes, before.heapBytes + heapSlack);
    EXPECT_LE(after.threads, before.threads + 2 * cores);
    EXPECT_EQ(after.segments, before.segments);
    EXPECT_EQ(after.openFiles, before.openFiles);
}

INSTANTIATE_TEST_SUITE_P(, Endurance, everyKind(), kindName);

} // namespace
