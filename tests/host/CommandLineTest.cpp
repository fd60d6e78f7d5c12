/*
 * Runs the built velm-host as a child process and judges it from outside: by its exit status, its
 * lines on standard error, its JSON lines on standard output and what it leaves in the folder. A
 * test puts its input into a TempFolder, calls runHost and takes the returned Outcome apart with
 * said() and matchers. The signal test drives QProcess itself, because it has to act while the
 * host still runs. Status 0 stands for success, 1 for a step or a mesh that failed, and 2 for
 * input that was refused.
 */
#include "platform/formats/MeshFile.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gmock/gmock.h>

#include <csignal>

namespace VelmTest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Outcome {
    int status = -1;
    // Split into lines, so that ElementsAre fixes both the number of messages and their order; the
    // output stays raw for said() to parse.
    std::vector<std::string> errors;
    QByteArray output;
};

/// One value of each of the host's own lines of that kind. Every line must be JSON.
QVariantList said(const Outcome& outcome, const char* kind, const char* key)
{
    // A line of the right kind that lacks the key still adds an invalid QVariant, so the values
    // keep the places of their lines.
    QVariantList values;
    for (const QString& text : QString(outcome.output).split('\n', Qt::SkipEmptyParts)) {
        // Text that is not JSON gives a null document, whose object is empty, so the check below
        // catches it along with arrays and {}.
        const QJsonObject line = QJsonDocument::fromJson(text.toUtf8()).object();
        EXPECT_FALSE(line.isEmpty()) << text.toStdString();
        if (line["host"] == kind)
            values << line[key].toVariant();
    }
    return values;
}

// Hidden names are included, so that a forgotten dot file shows up too. QDir sorts by name without
// regard to case, and lists compared directly rely on that.
QStringList entriesOf(const TempFolder& folder)
{
    return QDir(folder.qPath(".")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

/// Every file and folder below, with the time of its last change.
std::map<QString, QDateTime> stateOf(const QString& folder)
{
    std::map<QString, QDateTime> state;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        state[path] = entries.fileInfo().lastModified();
    }
    return state;
}

/// Runs velm-host in the folder, which is also its home and where it makes temporary files.
Outcome runHost(const TempFolder& folder, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess host;
    host.setWorkingDirectory(folder.qPath("."));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", folder.qPath("."));
    environment.insert("TMPDIR", folder.qPath("."));
    host.setProcessEnvironment(environment);
    host.start(QCoreApplication::applicationDirPath() + "/velm-host", arguments);
    // QProcess buffers the input and sends it while waitForFinished runs. Closing the channel
    // gives the host the end of its input once everything is sent; a run with the script "-" would
    // otherwise wait for more.
    host.write(input);
    host.closeWriteChannel();
    // The exit code read below means something only after a normal exit, so a crash or a timeout
    // is reported here.
    EXPECT_TRUE(host.waitForFinished(120'000) && host.exitStatus() == QProcess::NormalExit);

    Outcome outcome;
    outcome.status = host.exitCode();
    outcome.output = host.readAll();
    for (const QString& line : QString(host.readAllStandardError()).split('\n', Qt::SkipEmptyParts))
        outcome.errors.push_back(line.toStdString());
    return outcome;
}

// Four of the eight steps fail on purpose, and the later ones must still run. Steps count from 0
// and the comment line is not one, so the save into no/such/ is step 3.
TEST(CommandLine, PlayGoesOnAfterAFailedStepAndLeavesOnlyWhatWasAskedFor)
{
    const TempFolder folder;
    ASSERT_EQ(VelmAlgorithm::write_mesh(folder.path("ball.ply"), sphere(30, 2)), 0);
    const Outcome outcome = runHost(folder, {"play", "-"}, R"(
        # Nothing has been shown yet.
        {"writeShown": "early.ply"}
        {"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "load", "filePath": "ball.ply"}}
        {"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "load", "filePath": "missing.ply"}}
        {"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "save", "folderPath": "no/such/", "fileName": "a", "format": "00100000", "zoom": 100}}
        {"topic": "MeshPost", "data": {"controller": "nobody"}, "expect": "finishMesh"}
        {"segment": "PostProcess.Faces", "int32": [2, 0, 1]}
        {"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "applyEdit", "action": "faceDataReady", "lastFaceIndex": -1, "finish": true}, "expect": "finishMesh"}
        {"writeShown": "shown.ply"})");

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(said(outcome, "step", "ok"), (QVariantList{false, true, false, false, false, true, true, true}));
    // One line for each of the failures of steps 0, 2, 3 and 4, in that order; the steps that
    // succeed add none.
    EXPECT_THAT(outcome.errors, ElementsAre(HasSubstr("early.ply"),
                                            HasSubstr("step 2: the request failed (last error EC_PPRunningError)"),
                                            HasSubstr("step 3: saveMeshFinished reports"), HasSubstr("finishMesh")));
    BaseTriMesh shown;
    ASSERT_EQ(VelmAlgorithm::read_mesh(folder.path("shown.ply"), shown), 0);
    EXPECT_EQ(shown.faces.size(), 318U);
    // The folder is also TMPDIR, so a state folder left behind would be listed here, as would an
    // early.ply from the failed first step.
    EXPECT_EQ(entriesOf(folder), (QStringList{"ball.ply", "shown.ply"}));
}

TEST(CommandLine, AnEndingSignalEndsTheHostAndRemovesItsState)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const TempFolder folder;
        ASSERT_EQ(VelmAlgorithm::write_mesh(folder.path("ball.ply"), sphere(30, 2)), 0);
        const std::string load =
            R"({"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "load", "filePath": "ball.ply"}})";
        std::string script;
        for (int i = 0; i < 20; ++i)
            script += load + '\n';
        folder.write("script", script);

        QProcess host;
        host.setWorkingDirectory(folder.qPath("."));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", folder.qPath("."));
        host.setProcessEnvironment(environment);
        host.start(QCoreApplication::applicationDirPath() + "/velm-host", {"play", "script", "--pauses"});
        ASSERT_TRUE(host.waitForStarted());
        // The state folder is in use once the plug-in has written into it; before, the host may still be making it.
        const auto stateInUse = [&] {
            for (const QString& entry : entriesOf(folder)) {
                // Whatever is not one of the two input files is taken for the state folder, so its
                // name need not be known. isEmpty passes over hidden files by default, so a folder
                // with nothing but a dot file does not count as in use.
                if (entry != "ball.ply" && entry != "script")
                    return !QDir(folder.qPath(".") + "/" + entry).isEmpty();
            }
            return false;
        };
        QElapsedTimer waited;
        waited.start();
        while (!stateInUse() && waited.elapsed() < 60'000)
            QThread::msleep(2);
        ASSERT_TRUE(stateInUse());
        ::kill(static_cast<pid_t>(host.processId()), signal);

        ASSERT_TRUE(host.waitForFinished(60'000));
        // QProcess reports CrashExit for a process that a signal has ended. A host that caught the
        // signal and then returned an exit code of its own would give NormalExit and fail here.
        EXPECT_EQ(host.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(entriesOf(folder), (QStringList{"ball.ply", "script"}));
    }
}

// One folder serves the whole test: the sample's scans are made once, and the later runs read
// them. Their state is recorded at the start and compared at the end, so none of the meshing,
// refused or registering runs may touch them.
TEST(CommandLine, SampleIsMeshedAndItsScansCanBeRegistered)
{
    const TempFolder folder;
    ASSERT_EQ(runHost(folder, {"sample", "range", "scans"}).status, 0);
    const auto scans = stateOf(folder.qPath("scans"));

    // An ending in upper case is a file of its own. The material and texture beside it have the names that it gives.
    const struct {
        const char* name;
        bool textured;
    } outputs[] = {{"result.ply", false}, {"result.PLY", false}, {"result.OBJ", true}};
    for (const auto& each : outputs) {
        SCOPED_TRACE(each.name);
        const Outcome meshed = runHost(folder, {"mesh", "scans", "-o", each.name});
        EXPECT_EQ(meshed.status, 0);
        EXPECT_THAT(meshed.errors, ElementsAre());
        EXPECT_THAT(meshed.output.toStdString(), HasSubstr(each.name));
        BaseTriMesh mesh;
        ASSERT_EQ(VelmAlgorithm::read_mesh(folder.path(each.name), mesh), 0);
        expectClosed(mesh);
        EXPECT_EQ(mesh.textureEnabled, each.textured);
    }
    // Where the texture cannot go, nothing goes.
    ASSERT_TRUE(QDir(folder.qPath(".")).mkpath("blocked/result.png"));
    const Outcome blocked = runHost(folder, {"mesh", "scans", "-o", "blocked/result.OBJ"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_THAT(blocked.errors, ElementsAre(HasSubstr("blocked/result.png: cannot be written")));
    // The folder that blocks the texture is still alone: neither result.OBJ nor result.mtl has
    // been written.
    EXPECT_EQ(QDir(folder.qPath("blocked")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"result.png"});

    // Nothing is made in the solution folder: neither a state folder nor a script's save, which would replace a scan.
    const Outcome intoState = runHost(folder, {"mesh", "scans", "-o", "result.stl", "--state", "scans/work"});
    EXPECT_EQ(intoState.status, 2);
    const Outcome overScan = runHost(folder, {"play", "-", "--solution", "scans"}, R"(
        {"topic": "MeshGenerate", "data": {"controller": "$$meshGen", "method": "apply", "watertight": 2}, "expect": "finishMesh"}
        {"topic": "MeshPost", "data": {"controller": "$$meshPost", "method": "save", "folderPath": "scans/scan00/", "fileName": "0", "format": "00001000", "zoom": 100}})");
    // The save's folderPath and fileName join to scans/scan00/0, with no ending yet. It counts as
    // refused input, so the status is 2 and not the 1 of a failed step.
    EXPECT_EQ(overScan.status, 2);
    EXPECT_THAT(overScan.errors, ElementsAre(HasSubstr("step 1: scans/scan00/0: lies in the solution folder")));

    const Outcome registered = runHost(folder, {"play", "-", "--solution", "scans"}, R"(
        {"topic": "MeshGenerate", "data": {"controller": "$$meshGen", "method": "apply", "globalRegistration": true}}
        {"topic": "MeshGenerate", "data": {"controller": "$$meshGen", "method": "confirm", "globalRegistration": true}})");
    EXPECT_EQ(registered.status, 0);
    // Takes the second entry of the first poses line, which has to hold 16 numbers. value() gives
    // an empty value where something is absent, so a missing line ends in size 0 and a failed
    // check, not in a crash.
    EXPECT_EQ(said(registered, "poses", "poses").value(0).toList().value(1).toList().size(), 16);
    QStringList entries = entriesOf(folder);
    // entryList ignores case, whereas this sort puts capitals first: result.OBJ and result.PLY
    // come before result.mtl. The expected list is written in this order.
    entries.sort();
    EXPECT_EQ(entries,
              (QStringList{"blocked", "result.OBJ", "result.PLY", "result.mtl", "result.ply", "result.png", "scans"}));
    EXPECT_TRUE(stateOf(folder.qPath("scans")) == scans);
}

// Each case spoils one frame of an otherwise fitting solution. The host has to name the cause in a
// single line and leave the earlier result.stl as it was.
TEST(CommandLine, SolutionThatGivesNoMeshIsNamedInOneLineAndKeepsTheOldFile)
{
    // Announces two points. With one line after it the file is cut short and is refused with 2;
    // with two it reads well, but two points give no mesh, hence 1.
    const std::string header = "ply\nformat ascii 1.0\nelement vertex 2\n"
                               "property float x\nproperty float y\nproperty float z\nend_header\n";
    const struct {
        // Goes into the manifest as it stands. The first one is broken JSON, so only solution.json
        // can be named. Of the two poses with a huge shift, 1e37 still fits a float and -1e300
        // does not, yet both are refused.
        const char* frame;
        std::string points;
        int status;
        const char* named;
    } cases[] = {
        {R"({"points": )", "", 2, "solution.json"},
        {R"({"points": "scan.ply", "pose": [1, 0, 0]})", "", 2, "frames[0].pose"},
        {R"({"points": "scan.ply", "pose": [1, 0, 0, 0, 0, 1, 0, 1e37, 0, 0, 1, 0, 0, 0, 0, 1]})", "", 2,
         "frames[0].pose"},
        {R"({"points": "scan.ply", "pose": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1e300, 0, 0, 0, 1]})", "", 2,
         "frames[0].pose"},
        {R"({"points": "other.ply"})", "", 2, "other.ply"},
        {R"({"points": "scan.ply", "poes": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]})", "", 2,
         R"(frames[0].poes is no known key; the nearest is "pose")"},
        {R"({"points": "scan.ply"})", header + "0 0 300\n", 2, "scan.ply"},
        {R"({"points": "scan.ply"})", header + "0 0 300\n1 0 300\n", 1, "last error EC_"},
    };
    for (const char* kind : {"range", "cloud"}) {
        for (const auto& each : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + each.named);
            const TempFolder folder;
            const QString manifest =
                R"({"kind": "%1", "pointDistance": 1, "projects": [{"name": "a", "frames": [%2]}]})";
            QDir(folder.qPath(".")).mkdir("scans");
            folder.write("scans/solution.json", manifest.arg(kind, each.frame).toStdString());
            folder.write("scans/scan.ply", each.points);
            folder.write("result.stl", "old");

            const Outcome outcome = runHost(folder, {"mesh", "scans", "-o", "result.stl"});
            EXPECT_EQ(outcome.status, each.status);
            EXPECT_THAT(outcome.errors, ElementsAre(HasSubstr(each.named)));
            // Opening the output before there is a mesh would have emptied the old file.
            EXPECT_EQ(folder.read("result.stl"), "old");
            EXPECT_EQ(entriesOf(folder), (QStringList{"result.stl", "scans"}));
        }
    }
}

// Everything wrong here can be told without running a step, so each case must end with status 2,
// one line of error and no output at all.
TEST(CommandLine, BadInputRunsNothingAndIsNamedInOneLine)
{
    const struct {
        QStringList arguments;
        const char* script;
        // Also fixes which fault is named when there are two: with the folder nowhere and the mode
        // ajar, the line has to speak of the mode.
        const char* named;
        /// Made first: "NAME/" a folder, "NAME>TARGET" a link to a file that holds "keep".
        QStringList made = {};
    } cases[] = {
        {{}, "", "command"},
        {{"dance"}, "", "dance"},
        {{"play"}, "", "SCRIPT"},
        {{"play", "-", "--loud"}, "", "loud"},
        {{"play", "missing.jsonl"}, "", "missing.jsonl"},
        {{"play", "-", "--solution", "nowhere"}, "", "nowhere"},
        {{"play", "-", "--state", "/dev/null/state"}, "", "/dev/null/state"},
        {{"mesh", "nowhere", "-o", "a.stl"}, "", "nowhere: there is no such folder"},
        {{"mesh", "nowhere", "-o", "a.stl", "--mode", "ajar"}, "", "mode"},
        {{"mesh", "nowhere", "-o", "a.stl", "--param", "isNeedSimplfy=true"},
         "",
         R"(isNeedSimplfy is no known key; the nearest is "isNeedSimplify")"},
        {{"mesh", "nowhere", "-o", "a.3MX"}, "", "a.3MX: the ending must be"},
        // Loads take an ending in lower or in upper case only.
        {{"mesh", "nowhere", "-o", "a.Obj"}, "", "a.Obj: the ending must be in lower or in upper case"},
        // A solution folder's scans are never written over, nor is anything else made in it.
        {{"mesh", ".", "-o", "a.stl"}, "", "a.stl: lies in the solution folder"},
        {{"mesh", "..", "-o", "a.stl"}, "", "a.stl: lies in the solution folder"},
        {{"mesh", ".", "-o", "../a.stl", "--state", "work"}, "", "--state work: lies in the solution folder"},
        {{"play", "-", "--solution", "..", "--state", "new/work"}, "", "--state new/work: lies in the solution folder"},
        {{"play", "-", "--solution", "."},
         R"({"topic": "MeshPost", "data": {"method": "save", "folderPath": "scan00/", "fileName": "0"}})",
         "step 0: scan00/0: lies in the solution folder"},
        {{"play", "-", "--solution", "."},
         "{\"writeShown\": \"../a.ply\"}\n"
         R"({"topic": "MeshPost", "data": {"method": "save", "folderPath": "new/../", "fileName": "a"}})",
         "step 1: new/../a: lies in the solution folder"},
        {{"play", "-", "--solution", "."}, R"({"writeShown": "a.ply"})", "step 0: a.ply: lies in the solution folder"},
        // Nor through a link, whichever of the files that a save writes it is.
        {{"mesh", "s", "-o", "a.stl"}, "", "a.stl: lies in the solution folder", {"a.stl>s/scan.stl"}},
        {{"mesh", "s", "-o", "a.OBJ"}, "", "a.OBJ: lies in the solution folder", {"a.mtl>s/scan.mtl"}},
        {{"play", "-", "--solution", "s"},
         R"({"topic": "MeshPost", "data": {"method": "save", "folderPath": "./", "fileName": "a", "format": "1011"}})",
         "step 0: ./a: lies in the solution folder",
         {"a.png>s/scan.png"}},
        {{"play", "-", "--solution", "s"},
         R"({"topic": "MeshPost", "data": {"method": "save", "folderPath": "", "fileName": "a", "format": "001"}})",
         "step 0: a: lies in the solution folder",
         {"a.stl>s/scan.stl"}},
        {{"play", "-", "--solution", "s"},
         R"({"writeShown": "a.ply"})",
         "step 0: a.ply: lies in the solution folder",
         {"a.ply>s/deep/scan.ply"}},
        // A folder cannot take the mesh.
        {{"mesh", "nowhere", "-o", "a.stl"}, "", "a.stl: is a folder", {"a.stl/"}},
        {{"sample", "sonar", "out"}, "", "KIND"},
        {{"play", "-"}, "{\"writeShown\": \"a.ply\"}\n{\"topic\":", "line 2"},
        {{"play", "-"}, R"({"topic": "MeshPost", "data": 3})", "data"},
        {{"play", "-"}, R"({"segment": "s", "int32": [0.5]})", "int32"},
        {{"play", "-"},
         R"({"topic": "MeshPost", "data": {}, "expct": "finishMesh"})",
         R"(expct is no known key; the nearest is "expect")"},
        {{"play", "-"}, R"({"segment": "s", "int32": [], "writeShown": "a.ply"})", "writeShown is no known key"},
        {{"play", "-"}, R"({"segmnt": "s", "int32": []})", R"(segmnt is no known key; the nearest is "segment")"},
        {{"play", "-"}, R"({"writeShwn": "a.ply"})", R"(writeShwn is no known key; the nearest is "writeShown")"},
        {{"play", "-"}, R"({"data": {}})", R"(a step is an object with "topic", "segment" or "writeShown")"},
    };
    for (const auto& each : cases) {
        const TempFolder folder;
        QStringList targets;
        for (const QString& made : each.made) {
            // a.stl>s/scan.stl splits into the link a.stl and the target s/scan.stl. a.stl/ has no
            // >, so its target is empty and it is made as a folder.
            const QString link = made.section('>', 0, 0);
            const QString target = made.section('>', 1);
            // For a link this makes the folder of its target, such as s or s/deep, which has to
            // exist before the file can be written.
            QDir(folder.qPath(".")).mkpath(target.isEmpty() ? link : QFileInfo(target).path());
            if (!target.isEmpty()) {
                folder.write(target.toStdString(), "keep");
                // The target stays relative and is resolved from the folder that holds the link.
                // That works because the links lie at the top, where s is too.
                ASSERT_TRUE(QFile::link(target, folder.qPath(link.toStdString())));
                targets << target;
            }
        }
        const Outcome outcome = runHost(folder, each.arguments, each.script);
        EXPECT_EQ(outcome.status, 2) << each.named;
        EXPECT_TRUE(outcome.output.isEmpty()) << each.named;
        EXPECT_THAT(outcome.errors, ElementsAre(HasSubstr(each.named)));
        for (const QString& target : targets)
            EXPECT_EQ(folder.read(target.toStdString()), "keep") << each.named;
    }
}

} // namespace
} // namespace VelmTest
