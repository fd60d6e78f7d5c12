/*
 * Takes the velm-host command out of an example's comment, runs it in a temporary copy of the
 * examples and checks the solid that comes out, so that the comment, the README and the example
 * cannot drift apart unnoticed.
 */
#include "platform/formats/MeshFile.h"
#include "tests/support/MeshChecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace VelmTest {
namespace {

const QString kSource = VELM_SOURCE_DIR "/";

QString textOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

/// The example's own command, as its comment shows it, run in a copy of the project's folder.
TEST(Examples, TidyAndCutRunsAsItSaysAndGivesASolidThatStandsOnTheFloor)
{
    const QString script = "examples/tidy-and-cut.jsonl";
    // Captures the program and its arguments apart: the README must show both, but the test starts
    // the host built beside it.
    const QRegularExpressionMatch command =
        QRegularExpression("^#\\s+(build/bin/velm-host) (.*)$", QRegularExpression::MultilineOption)
            .match(textOf(kSource + script));
    ASSERT_TRUE(command.hasMatch());
    EXPECT_TRUE(textOf(kSource + "README.md").contains(command.captured(1) + ' ' + command.captured(2)));

    const QTemporaryDir project;
    const QDir folder(project.path());
    // The results go into build, so the copy needs that folder as well.
    ASSERT_TRUE(folder.mkdir("examples") && folder.mkdir("build"));
    const QStringList examples = QDir(kSource + "examples").entryList(QDir::Files);
    for (const QString& name : examples)
        ASSERT_TRUE(QFile::copy(kSource + "examples/" + name, folder.filePath("examples/" + name)));

    QProcess host;
    host.setWorkingDirectory(folder.path());
    // No shell reads the command, so it is cut at each space; quotes or doubled spaces in the
    // example would give wrong arguments.
    host.start(QCoreApplication::applicationDirPath() + "/velm-host", command.captured(2).split(' '));
    ASSERT_TRUE(host.waitForFinished(120'000));
    ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();

    BaseTriMesh solid;
    ASSERT_EQ(VelmAlgorithm::read_mesh(folder.filePath("build/tent-solid.stl").toStdString(), solid), 0);
    expectClosed(solid);
    EXPECT_EQ(topologyOf(solid).pieces, 1);
    EXPECT_NEAR(solid.bounds().min.z(), 0, 1e-4);
    EXPECT_NEAR(solid.bounds().max.z(), 20, 1e-4);
    EXPECT_TRUE(QFile::exists(folder.filePath("build/tent-solid.3mf")));
    // A file that the run added to examples would show here.
    EXPECT_EQ(QDir(folder.filePath("examples")).entryList(QDir::Files), examples);
}

} // namespace
} // namespace VelmTest
