#pragma once

#include "platform/framework/VelmConfigStrategy.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class AbstractSerializableObject;

namespace CommonLib {
class VelmBox;
class VelmQObject;
} // namespace CommonLib

Q_DECLARE_INTERFACE(CommonLib::VelmQObject, "example.velm.CommonLib.VelmQObject")

namespace CommonLib {

/// Access to the configuration store (see VelmConfigSQLite.h), from any thread. The strategy says where a key lives.
/// The `int` results are `ConfigResult` values, 0 on success.
class VelmConfigAccess {
public:
    virtual ~VelmConfigAccess() = default;

    /// The typed reads leave `value` alone when the key is missing or holds nothing of that type, so callers preset
    /// it with their default.
    virtual int getConfig(QString key, int& value, VelmConfigStrategy* strategy) = 0;
    virtual int getConfig(QString key, float& value, VelmConfigStrategy* strategy) = 0;
    virtual int getConfig(QString key, double& value, VelmConfigStrategy* strategy) = 0;
    virtual int getConfig(QString key, bool& value, VelmConfigStrategy* strategy) = 0;
    virtual int getConfig(QString key, QString& value, VelmConfigStrategy* strategy) = 0;
    /// Invalid for a missing key. A stored bool reads back as the number 0 or 1.
    virtual QVariant getConfig(const QString& key, VelmConfigStrategy* strategy) = 0;

    /// Mind that a bare string literal would choose the `bool` form: wrap it in a QString.
    virtual int setConfig(QString key, int value, VelmConfigStrategy* strategy) = 0;
    virtual int setConfig(QString key, float value, VelmConfigStrategy* strategy) = 0;
    virtual int setConfig(QString key, double value, VelmConfigStrategy* strategy) = 0;
    virtual int setConfig(QString key, bool value, VelmConfigStrategy* strategy) = 0;
    virtual int setConfig(QString key, QString value, VelmConfigStrategy* strategy) = 0;
    virtual int setConfig(QString key, QVariant value, VelmConfigStrategy* strategy) = 0;
    /// Several keys at once: all or none, and much faster than one by one.
    virtual int setConfigs(const QVariantMap& values, VelmConfigStrategy* strategy) = 0;

    /// Runs one SQL statement on the application's main database. Never build the statement from outside input.
    virtual int execQuery(QString statement) = 0;
};

/// Base of every object that lives in a host. The bus and the configuration store are process-wide, so publishing
/// and configuration work whether or not the host has given the object a container.
class VelmQObject : public QObject, public VelmConfigAccess {
    Q_OBJECT
    Q_INTERFACES(CommonLib::VelmQObject)

public:
    explicit VelmQObject(QObject* parent = nullptr);

    /// Called by the host once its objects exist, and before it shuts down. 0 means success.
    virtual int start();
    virtual int stop();

    int getConfig(QString key, int& value, VelmConfigStrategy* strategy) override;
    int getConfig(QString key, float& value, VelmConfigStrategy* strategy) override;
    int getConfig(QString key, double& value, VelmConfigStrategy* strategy) override;
    int getConfig(QString key, bool& value, VelmConfigStrategy* strategy) override;
    int getConfig(QString key, QString& value, VelmConfigStrategy* strategy) override;
    QVariant getConfig(const QString& key, VelmConfigStrategy* strategy) override;
    int setConfig(QString key, int value, VelmConfigStrategy* strategy) override;
    int setConfig(QString key, float value, VelmConfigStrategy* strategy) override;
    int setConfig(QString key, double value, VelmConfigStrategy* strategy) override;
    int setConfig(QString key, bool value, VelmConfigStrategy* strategy) override;
    int setConfig(QString key, QString value, VelmConfigStrategy* strategy) override;
    int setConfig(QString key, QVariant value, VelmConfigStrategy* strategy) override;
    int setConfigs(const QVariantMap& values, VelmConfigStrategy* strategy) override;
    int execQuery(QString statement) override;

    /// Never null: the container given to `setBox`, or else the process-wide `VelmBox::instance()`.
    virtual VelmBox* box();
    /// The container is borrowed; null returns the object to the process-wide one.
    virtual void setBox(VelmBox* box);

    /// The bus entry, called on the thread that published the message. The base ignores every message.
    virtual int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                                std::shared_ptr<AbstractSerializableObject> payload);

    /// Hands a message to the bus (see MessageBus.h) and returns 0 when every receiver has seen it. Answers and notices
    /// for the host have an empty topic. `source`, `target` and `queued` are carried for the receivers; the bus itself
    /// always delivers at once.
    int publish(QString topic, QString source, QString target, QVariantMap data, bool queued,
                std::shared_ptr<AbstractSerializableObject> payload);

private:
    std::atomic<VelmBox*> box_{nullptr};
};

} // namespace CommonLib
