#pragma once

#include <QString>

/// Tells the configuration store where a component's keys live. Each operation writes its answer into its arguments
/// and returns a status.
class VelmConfigStrategy {
public:
    static constexpr int statusOk = 0x31000001;

    virtual ~VelmConfigStrategy();

    /// A relative path is resolved through StateFolder. The password is only carried: the store does not encrypt.
    virtual int getDBFile(QString& path, QString& password) = 0;
    /// Empty unless overridden.
    virtual int getXmlFile(QString& file);
    virtual int getDBTableName(QString& table) = 0;
    /// Put before every key.
    virtual int getDBTablePrefix(QString& prefix) = 0;
};

/// A strategy of three given names, with which a host reaches a plug-in's keys. An empty file or table name leaves
/// the caller's as it is.
class FixedConfigStrategy : public VelmConfigStrategy {
public:
    FixedConfigStrategy(QString file, QString table, QString prefix);

    /// The password is the deployment's: the environment variable VELM_CONFIG_PASSWORD, empty when that is unset.
    int getDBFile(QString& path, QString& password) override;
    int getDBTableName(QString& table) override;
    int getDBTablePrefix(QString& prefix) override;

protected:
    QString file_;
    QString table_;
    QString prefix_;
};
