#include "platform/framework/VelmConfigSQLite.h"

#include "platform/framework/StateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

constexpr char driverName[] = "QSQLITE";

/// Where one key lives.
struct Location {
    QString file;
    QString quotedTable;
    QString key;
};

std::optional<Location> locate(const QString& key, VelmConfigStrategy* strategy)
{
    if (!strategy)
        return std::nullopt;
    QString file, password, table, prefix;
    strategy->getDBFile(file, password);
    strategy->getDBTableName(table);
    strategy->getDBTablePrefix(prefix);
    if (file.isEmpty() || table.isEmpty())
        return std::nullopt;
    // A name cannot be bound as a value can.
    return Location{CommonLib::StateFolder::resolve(file), '"' + table.replace('"', "\"\"") + '"', prefix + key};
}

/// A database, open for one operation: Qt's connections belong to a thread, and requests come and go with theirs. One
/// is open at a time, which spares this process's threads SQLite's retries on a locked file.
class Connection {
public:
    enum Access { Reading, Writing };

    Connection(const QString& file, Access access)
        : turn_(turnMutex()), database_(QSqlDatabase::addDatabase(driverName, name))
    {
        database_.setDatabaseName(file);
        if (access == Reading)
            database_.setConnectOptions("QSQLITE_OPEN_READONLY");
        else
            QDir().mkpath(QFileInfo(file).path());
        database_.open();
    }

    /// Closing rolls back a transaction that was not committed.
    ~Connection()
    {
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    /// False when the statement fails. `result` gets the first value that it selects, unless that is null.
    bool run(const QString& statement, const QVariantList& values = {}, QVariant* result = nullptr)
    {
        if (!database_.isOpen())
            return false;
        QSqlQuery query(database_);
        if (!query.prepare(statement))
            return false;
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            return false;
        if (result && query.next() && !query.isNull(0))
            *result = query.value(0);
        return true;
    }

private:
    static constexpr char name[] = "velm-config";

    static std::mutex& turnMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    std::lock_guard<std::mutex> turn_;
    QSqlDatabase database_;
};

/// The value as a kind that SQLite has; invalid when there is none for it.
QVariant storable(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Float:
    case QMetaType::Double:
        return qIsNaN(value.toDouble()) ? QVariant() : value.toDouble();
    // The driver would store Qt's null texts as NULL, which reads as missing.
    case QMetaType::QByteArray:
        return value.isNull() ? QByteArray("") : value;
    case QMetaType::QString:
        return value.isNull() ? QString("") : value;
    case QMetaType::QStringList:
        return {};
    default:
        return value.canConvert<QString>() ? value.toString() : QVariant();
    }
}

} // namespace

QVariant VelmConfigSQLite::read(const QString& key, VelmConfigStrategy* strategy)
{
    QVariant value;
    const auto at = locate(key, strategy);
    if (at && QFileInfo::exists(at->file)) {
        Connection(at->file, Connection::Reading)
            .run("SELECT value FROM " + at->quotedTable + " WHERE key = ?", {at->key}, &value);
    }
    return value;
}

ConfigResult VelmConfigSQLite::write(const QString& key, const QVariant& value, VelmConfigStrategy* strategy)
{
    return writeAll({{key, value}}, strategy);
}

ConfigResult VelmConfigSQLite::writeAll(const QVariantMap& values, VelmConfigStrategy* strategy)
{
    const auto at = locate({}, strategy);
    const auto fits = [](const QVariant& value) { return storable(value).isValid() == value.isValid(); };
    if (!at || !std::all_of(values.begin(), values.end(), fits))
        return ConfigFailed;

    Connection database(at->file, Connection::Writing);
    const QString& table = at->quotedTable;
    bool written = database.run("BEGIN IMMEDIATE") &&
                   database.run("CREATE TABLE IF NOT EXISTS " + table + " (key TEXT PRIMARY KEY, value)");
    for (auto entry = values.begin(); written && entry != values.end(); ++entry) {
        const QString key = at->key + entry.key();
        const QVariant stored = storable(entry.value());
        // Deleting first also serves a table of the host's that has no unique key.
        written =
            database.run("DELETE FROM " + table + " WHERE key = ?", {key}) &&
            (!stored.isValid() || database.run("INSERT INTO " + table + " (key, value) VALUES (?, ?)", {key, stored}));
    }
    return written && database.run("COMMIT") ? ConfigOk : ConfigFailed;
}

ConfigResult VelmConfigSQLite::execute(const QString& statement)
{
    Connection database(CommonLib::StateFolder::resolve(mainDatabase), Connection::Writing);
    return database.run(statement) ? ConfigOk : ConfigFailed;
}

bool VelmConfigSQLite::init()
{
    return QSqlDatabase::isDriverAvailable(driverName);
}

void VelmConfigSQLite::setConfigStrategy(QSharedPointer<VelmConfigStrategy> strategy)
{
    strategy_ = std::move(strategy);
}

QVariant VelmConfigSQLite::getValue(const QString& key, const QVariant& fallback) const
{
    const QVariant value = read(key, strategy_.data());
    return value.isValid() ? value : fallback;
}

ConfigResult VelmConfigSQLite::setValue(const QString& key, const QVariant& value)
{
    return write(key, value, strategy_.data());
}
