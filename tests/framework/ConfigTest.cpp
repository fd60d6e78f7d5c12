/*
 * Checks the settings kept in an SQLite file, and how relative paths resolve against the state
 * folder. The fixture points the process-wide StateFolder at a temporary directory of its own, so
 * no test sees the values of another. Reads and writes go through object, with strategy choosing
 * the database, the table and a prefix for the keys.
 */
#include "platform/framework/StateFolder.h"
#include "platform/framework/VelmConfigSQLite.h"
#include "platform/framework/VelmQObject.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace CommonLib;

namespace {

class Config : public testing::Test {
protected:
    // Members are built before this body runs, so the directory already exists.
    Config() { StateFolder::set(folder.path()); }
    // This body runs before the members are destroyed, so StateFolder lets go of the directory
    // before it is deleted.
    ~Config() override { StateFolder::set({}); }

    QString databaseFile() const { return folder.filePath("Resources/res/config.db"); }

    QTemporaryDir folder;
    // The last argument is put before each key: "depth" is stored as "H3.depth".
    FixedConfigStrategy strategy{VelmConfigSQLite::mainDatabase, "postprocess", "H3."};
    VelmQObject object;
};

TEST_F(Config, ValuesKeepTheirKind)
{
    // SQLite has neither booleans nor single precision, so true returns as the 64-bit integer 1
    // and 0.1F as its widened double. The text "007" must not turn into 7, and a null string
    // returns as an empty one while a null variant stays null.
    const std::pair<QVariant, QVariant> writtenAndRead[] = {
        {-7, -7LL},
        {true, 1LL},
        {0.1, 0.1},
        {0.1F, double{0.1F}},
        {QString("007"), QString("007")},
        {QString::fromUtf8("größe"), QString::fromUtf8("größe")},
        {QString(), QString("")},
        {QByteArray("a\0b", 3), QByteArray("a\0b", 3)},
        {QVariant(), QVariant()},
    };
    for (const auto& [written, expected] : writtenAndRead) {
        SCOPED_TRACE(written.toString().toStdString());
        ASSERT_EQ(object.setConfig("key", written, &strategy), ConfigOk);
        const QVariant read = object.getConfig("key", &strategy);
        // Comparing variants may convert between types, so the type is checked separately.
        EXPECT_EQ(read.type(), expected.type());
        EXPECT_TRUE(read == expected);
    }
    EXPECT_TRUE(QFile::exists(databaseFile()));
}

TEST_F(Config, TypedReadsKeepTheDefaultUnlessTheValueIsOfUse)
{
    int number = 5;
    bool flag = true;
    QString text = "default";
    EXPECT_EQ(object.getConfig("key", text, &strategy), ConfigMissing);
    EXPECT_EQ(object.getConfig("key", number, nullptr), ConfigMissing);
    // Reading a missing value must not create the database.
    EXPECT_FALSE(QFile::exists(databaseFile()));

    object.setConfig("key", QString("many"), &strategy);
    EXPECT_EQ(object.getConfig("key", number, &strategy), ConfigMissing);
    EXPECT_EQ(object.getConfig("key", flag, &strategy), ConfigMissing);
    // Too large for an int, so the value counts as missing instead of being cut down.
    object.setConfig("key", 1e12, &strategy);
    EXPECT_EQ(object.getConfig("key", number, &strategy), ConfigMissing);
    EXPECT_TRUE(number == 5 && flag && text == "default");

    object.setConfig("key", QString("12"), &strategy);
    object.getConfig("key", number, &strategy);
    EXPECT_EQ(number, 12);
    object.setConfig("key", QString("False"), &strategy);
    object.getConfig("key", flag, &strategy);
    EXPECT_FALSE(flag);
}

TEST_F(Config, NamesAndValuesCannotChangeTheStatement)
{
    object.setConfig("kept", 1, &strategy);
    // Holds both kinds of quote, the end of a statement, a comment and a placeholder. It serves as
    // table, prefix, key and value at once.
    const QString hostile = "x'\"; DROP TABLE postprocess; --?";
    FixedConfigStrategy other(VelmConfigSQLite::mainDatabase, hostile, hostile);

    ASSERT_EQ(object.setConfig(hostile, hostile, &other), ConfigOk);
    EXPECT_TRUE(object.getConfig(hostile, &other) == hostile);
    EXPECT_FALSE(object.getConfig("kept", &other).isValid());
    // The first table still answers, so the DROP inside the text was never run.
    EXPECT_TRUE(object.getConfig("kept", &strategy) == 1);
}

TEST_F(Config, ServesATableOfTheHostsAndKeepsAValueWhoseReplacementFails)
{
    // The table has no unique key, so replacing a row cannot rely on a conflict between keys. The
    // check refuses 10 and above.
    ASSERT_EQ(object.execQuery("CREATE TABLE postprocess (key, value CHECK (value < 10))"), ConfigOk);
    ASSERT_EQ(object.execQuery("INSERT INTO postprocess VALUES ('H3.depth', 3)"), ConfigOk);
    EXPECT_TRUE(object.getConfig("depth", &strategy) == 3);

    EXPECT_EQ(object.setConfig("depth", 4, &strategy), ConfigOk);
    // If the old row were removed and not restored when the new one is refused, the 4 would be
    // lost.
    EXPECT_EQ(object.setConfig("depth", 99, &strategy), ConfigFailed);
    EXPECT_EQ(object.setConfig("depth", QVariant(QVariantList{1, 2}), &strategy), ConfigFailed);
    EXPECT_TRUE(object.getConfig("depth", &strategy) == 4);
}

TEST_F(Config, DamagedDatabaseReadsAsEmptyAndRefusesWrites)
{
    // Creates the file, whose content is then replaced by bytes without an SQLite header.
    object.setConfig("key", 1, &strategy);
    QFile file(databaseFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'x'));
    file.close();

    EXPECT_FALSE(object.getConfig("key", &strategy).isValid());
    EXPECT_EQ(object.setConfig("key", 2, &strategy), ConfigFailed);
}

TEST_F(Config, ThreadsReadWhatTheyWrote)
{
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id) {
        // The key is captured by value because id changes while the threads run. The threads use
        // separate keys but one file, so their writes compete for its lock and must still succeed.
        threads.emplace_back([this, key = QString::number(id)] {
            for (int value = 0; value < 5; ++value) {
                EXPECT_EQ(object.setConfig(key, value, &strategy), ConfigOk);
                EXPECT_TRUE(object.getConfig(key, &strategy) == value);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST_F(Config, WorkingFilesLandInTheStateFolder)
{
    // Paths beginning with "./" move to the work folder below the state folder, a closing slash is
    // kept, and absolute paths stay as they are.
    EXPECT_TRUE(StateFolder::resolve("./post.p3") == folder.filePath("work/post.p3"));
    EXPECT_TRUE(StateFolder::resolve("./res/") == folder.filePath("work/res/"));
    EXPECT_TRUE(StateFolder::resolve("/scans/a.ply") == "/scans/a.ply");

    // Creates the database, so that the next line offers an existing file as a folder. The refusal
    // must keep the folder set before.
    object.setConfig("key", 1, &strategy);
    EXPECT_FALSE(StateFolder::set(databaseFile()));
    EXPECT_TRUE(StateFolder::get() == folder.path());

    // Without a state folder, relative paths go back to the current directory.
    StateFolder::set({});
    EXPECT_TRUE(StateFolder::resolve("./post.p3") == QDir::current().filePath("post.p3"));
}

} // namespace
