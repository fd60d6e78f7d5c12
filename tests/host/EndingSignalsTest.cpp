// What velm-host leaves behind when it is ended by a signal, caught or not.

#include "platform/formats/MeshFile.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace VelmTest {
namespace {

QStringList entriesOf(const TempFolder& folder)
{
    return QDir(folder.qPath(".")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

/// Starts velm-host in the folder, which is also where it makes its state folder.
void start(QProcess& host, const TempFolder& folder, const QStringList& arguments)
{
    host.setWorkingDirectory(folder.qPath("."));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", folder.qPath("."));
    host.setProcessEnvironment(environment);
    host.start(QCoreApplication::applicationDirPath() + "/velm-host", arguments);
    // ASSERT_TRUE needs a function that returns void, so the caller's QProcess comes in by
    // reference.
    ASSERT_TRUE(host.waitForStarted());
}

// Looks at least once, then every millisecond or so, because a temporary file may exist only
// briefly. Gives false after a minute.
bool waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 60'000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// A step may itself hold several lines: the load and save pair below, written five times, makes
// ten steps.
void writeScript(const TempFolder& folder, const std::string& step, int times)
{
    std::string script;
    for (int i = 0; i < times; ++i)
        script += step + '\n';
    folder.write("script", script);
}

// Gives the number of a process that no longer exists. _exit keeps the child from running the test
// program's exit handlers, and waitpid collects it, since an ended child that nobody has waited
// for still holds its number.
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(EndingSignals, SignalDuringASaveLeavesNoTemporaryFile)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const TempFolder folder;
        ASSERT_EQ(VelmAlgorithm::write_mesh(folder.path("ball.ply"), withTexture(sphere(30, 7))), 0);
        writeScript(
            folder,
            R"({"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "load", "filePath": "ball.ply"}}
{"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "save", "fileName": "out", "format": "10111011", "zoom": 100}})",
            5);

        QProcess host;
        start(host, folder, {"play", "script"});
        // A .tmp name shows that a save is under way, so the signal comes in the middle of one or
        // just after.
        ASSERT_TRUE(waitUntil([&] { return !folder.names().filter(".tmp").isEmpty(); })) << "no save began";
        ::kill(static_cast<pid_t>(host.processId()), signal);

        ASSERT_TRUE(host.waitForFinished(60'000));
        EXPECT_EQ(host.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(folder.names().filter(".tmp"), QStringList());
        // Finished out files may or may not be there, depending on the moment of the signal, so
        // only leftovers are looked for.
        for (const QString& entry : entriesOf(folder))
            EXPECT_FALSE(entry.startsWith("velm-host-")) << entry.toStdString();
    }
}

TEST(EndingSignals, LaterRunRemovesTheStateFoldersOfKilledRunsAndNoOthers)
{
    const TempFolder folder;
    const auto mark = [&](const std::string& name, pid_t owner) {
        QDir().mkpath(folder.qPath(name));
        folder.write(name + "/.velm-owner", std::to_string(owner));
        folder.write(name + "/config.db", "state");
    };
    // Only the first of these may go: its name begins with velm-host- and its owner has ended. The
    // second belongs to this running test, the third has another prefix, and the folder made after
    // them has no owner file.
    mark("velm-host-ended", endedProcess());
    mark("velm-host-alive", getpid());
    mark("other-ended", endedProcess());
    QDir().mkpath(folder.qPath("velm-host-unmarked/work"));

    ASSERT_EQ(VelmAlgorithm::write_mesh(folder.path("ball.ply"), sphere(30, 2)), 0);
    writeScript(
        folder,
        R"({"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "load", "filePath": "ball.ply"}})", 20);
    const QStringList before = entriesOf(folder);
    // Finds the killed run's folder as the one that is new since the list was taken and already
    // has its owner file. Without that file a later run would keep it, as it keeps
    // velm-host-unmarked.
    const auto stateOfTheKilled = [&] {
        for (const QString& entry : entriesOf(folder)) {
            if (!before.contains(entry) && QFile::exists(folder.qPath(entry.toStdString() + "/.velm-owner")))
                return entry;
        }
        return QString();
    };
    QProcess killed;
    start(killed, folder, {"play", "script", "--pauses"});
    ASSERT_TRUE(waitUntil([&] { return !stateOfTheKilled().isEmpty(); }));
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(60'000));
    // SIGKILL cannot be caught, so the folder must still be there for the next run to remove.
    ASSERT_FALSE(stateOfTheKilled().isEmpty());

    QProcess later;
    start(later, folder, {"play", "-"});
    // The script is empty: this run has no steps, yet it clears away the old folders.
    later.closeWriteChannel();
    ASSERT_TRUE(later.waitForFinished(60'000));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(entriesOf(folder),
              (QStringList{"ball.ply", "other-ended", "script", "velm-host-alive", "velm-host-unmarked"}));
}

} // namespace
} // namespace VelmTest
