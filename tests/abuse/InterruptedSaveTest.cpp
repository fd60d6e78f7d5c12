// A limit on the size of files interrupts a save at a known point: by failing the write, as a full disk would, or by a
// signal that ends the process there and then.

#include "Files/Writer.h"
#include "platform/formats/MeshFile.h"
#include "tests/support/Shapes.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QProcess>
#include <gmock/gmock.h>

#include <csignal>

#include <sys/resource.h>

namespace {

using namespace VelmTest;
using testing::HasSubstr;
using VelmPostProcess::Writer;

/// In bytes: more than the host's configuration needs, and less than the file of any format.
constexpr rlim_t kSizeLimit = 100 << 10;

const std::string kEndings[] = {"asc", "stl", "obj", "ply", "p3", "3mf", "las", "mtl", "png"};

/// A folder with an earlier file of every format.
class InterruptedSave : public testing::Test {
protected:
    InterruptedSave()
    {
        for (const std::string& ending : kEndings)
            folder.write("out." + ending, "earlier");
    }

    void expectEarlierFilesAreWhole() const
    {
        for (const std::string& ending : kEndings)
            EXPECT_EQ(folder.read("out." + ending), "earlier") << ending;
    }

    /// With the writer that a "save" uses for that ending.
    int write(const std::string& name)
    {
        const QString path = folder.qPath(name);
        if (path.endsWith(".asc"))
            return Writer::getInst()->writeMeshAsASC(path, &mesh);
        if (path.endsWith(".ply"))
            return Writer::getInst()->writeMeshAsPLY(path, &mesh);
        if (path.endsWith(".p3"))
            return Writer::getInst()->writeP3(path, mesh.vCoords, {}, {});
        return write_mesh(path.toStdString(), mesh);
    }

    QStringList unfinishedFiles() const { return folder.names().filter(".tmp"); }

    TempFolder folder;
    BaseTriMesh mesh = withTexture(withNoise(sphere(10, 5), 0.01F));
};

TEST_F(InterruptedSave, AFullDiskIsReportedAndKeepsTheEarlierFiles)
{
    ASSERT_EQ(write("in.obj"), 0);
    ASSERT_EQ(write("in.p3"), 0);
    const std::pair<const char*, const char*> saves[] = {{"in.obj", "10111011"}, {"in.p3", "00000100"}};
    for (const auto& [source, formats] : saves) {
        const QString step = R"({"topic": "MeshPost", "data": {"controller": "$$meshPost", %1}})";
        const QString load = QString(R"("method": "load", "filePath": "%1")").arg(source);
        const QString save = QString(R"("method": "save", "fileName": "out", "format": "%1")").arg(formats);
        folder.write("script", (step.arg(load) + '\n' + step.arg(save)).toStdString());

        QProcess host;
        host.setWorkingDirectory(folder.qPath("."));
        host.start("sh", {"-c", QString("ulimit -f %1; exec \"$0\" play script").arg(kSizeLimit / 512),
                          QCoreApplication::applicationDirPath() + "/velm-host"});
        ASSERT_TRUE(host.waitForFinished(240'000));

        const QString output = host.readAllStandardOutput();
        EXPECT_THAT(output.toStdString(), HasSubstr(R"("method":"finish)")) << "nothing was loaded";
        EXPECT_THAT(output.split('\n').filter("saveMeshFinished").join(' ').toStdString(),
                    testing::AllOf(HasSubstr(R"("code":1)"), HasSubstr(R"("saveFiles":[])")));
    }
    expectEarlierFilesAreWhole();
    EXPECT_EQ(unfinishedFiles(), QStringList());
}

/// Under this name it runs before the other tests, while the process has one thread and may fork.
using InterruptedSaveDeathTest = InterruptedSave;

TEST_F(InterruptedSaveDeathTest, AKillKeepsTheEarlierFiles)
{
    const auto writeUntilKilled = [this](const std::string& name) {
        std::signal(SIGXFSZ, [](int) { std::raise(SIGKILL); });
        const rlimit limit{kSizeLimit, kSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        write(name);
    };
    // Each save also removes what the one killed before it left.
    for (const char* name : {"out.asc", "out.stl", "out.obj", "out.ply", "out.p3", "out.3mf", "out.las"}) {
        const QStringList before = unfinishedFiles();
        EXPECT_EXIT(writeUntilKilled(name), testing::KilledBySignal(SIGKILL), "") << name;
        const QStringList after = unfinishedFiles();
        EXPECT_FALSE(after.isEmpty()) << name;
        for (const QString& earlier : before)
            EXPECT_FALSE(after.contains(earlier)) << name;
    }
    expectEarlierFilesAreWhole();
}

} // namespace
