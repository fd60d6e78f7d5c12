#pragma once

#include "platform/framework/VelmConfigStrategy.h"

#include <QSharedPointer>
#include <QVariant>

enum ConfigResult : int {
    ConfigOk = 0,
    ConfigMissing = 1, ///< no such key, or a value of no use as the type asked for
    ConfigFailed = 2,  ///< no strategy, a value that cannot be stored, or a database that cannot be written
};

/// The configuration store: SQLite files whose tables have the columns "key" and "value". Numbers, text and bytes keep
/// their kind, and a bool is stored as 0 or 1. A missing or damaged database reads as empty; only a write creates one.
/// Nothing is cached. Safe from any thread.
class VelmConfigSQLite {
public:
    /// The application's main database.
    static constexpr char mainDatabase[] = "../Resources/res/config.db";

    /// Invalid when the key is missing or the strategy null.
    static QVariant read(const QString& key, VelmConfigStrategy* strategy);
    /// Lists and maps are refused. An invalid variant makes the key read as missing.
    static ConfigResult write(const QString& key, const QVariant& value, VelmConfigStrategy* strategy);
    /// Writes all or none, and waits for the disk once rather than once a key.
    static ConfigResult writeAll(const QVariantMap& values, VelmConfigStrategy* strategy);
    /// Runs one statement on the main database.
    static ConfigResult execute(const QString& statement);

    // An instance is the same store seen through one strategy.

    /// Whether the SQLite driver is there.
    bool init();
    void setConfigStrategy(QSharedPointer<VelmConfigStrategy> strategy);
    QVariant getValue(const QString& key, const QVariant& fallback = {}) const;
    ConfigResult setValue(const QString& key, const QVariant& value);

private:
    QSharedPointer<VelmConfigStrategy> strategy_;
};
