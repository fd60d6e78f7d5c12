#include "platform/formats/MeshFile.h"
#include "tests/support/MeshChecks.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace VelmTest {
namespace {

TEST(Examples, TidyAndCutGivesASolidThatStandsOnTheFloor)
{
    const QString examples = VELM_SOURCE_DIR "/examples/";
    const QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(examples + "tent.obj", folder.filePath("tent.obj")));

    QProcess host;
    host.setWorkingDirectory(folder.path());
    host.start(QCoreApplication::applicationDirPath() + "/velm-host", {"play", examples + "tidy-and-cut.jsonl"});
    ASSERT_TRUE(host.waitForFinished(120'000));
    ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();

    BaseTriMesh solid;
    ASSERT_EQ(VelmAlgorithm::read_mesh(folder.filePath("tent-solid.stl").toStdString(), solid), 0);
    expectClosed(solid);
    EXPECT_EQ(topologyOf(solid).pieces, 1);
    EXPECT_NEAR(solid.bounds().min.z(), 0, 1e-4);
    EXPECT_NEAR(solid.bounds().max.z(), 20, 1e-4);
    EXPECT_TRUE(QFile::exists(folder.filePath("tent-solid.3mf")));
}

} // namespace
} // namespace VelmTest
