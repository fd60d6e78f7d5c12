#include "platform/framework/VelmQObject.h"

#include "platform/framework/AbstractSerializableObject.h"
#include "platform/framework/MessageBus.h"
#include "platform/framework/VelmBox.h"
#include "platform/framework/VelmConfigSQLite.h"
#include "platform/framework/VelmFactory.h"

#include <cmath>
#include <limits>
#include <type_traits>

AbstractSerializableObject::~AbstractSerializableObject() = default;

namespace CommonLib {
namespace {

template <class Number>
int takeNumber(const QVariant& stored, Number& value)
{
    bool isNumber = false;
    double number = stored.toDouble(&isNumber);
    if constexpr (std::is_integral_v<Number>)
        number = std::round(number);
    using Limits = std::numeric_limits<Number>;
    if (!isNumber || !(number >= Limits::lowest() && number <= Limits::max()))
        return ConfigMissing;
    value = static_cast<Number>(number);
    return ConfigOk;
}

} // namespace

VelmFactory::~VelmFactory() = default;

VelmQObject::VelmQObject(QObject* parent) : QObject(parent) {}

int VelmQObject::start()
{
    return 0;
}

int VelmQObject::stop()
{
    return 0;
}

int VelmQObject::getConfig(QString key, int& value, VelmConfigStrategy* strategy)
{
    return takeNumber(getConfig(key, strategy), value);
}

int VelmQObject::getConfig(QString key, float& value, VelmConfigStrategy* strategy)
{
    return takeNumber(getConfig(key, strategy), value);
}

int VelmQObject::getConfig(QString key, double& value, VelmConfigStrategy* strategy)
{
    return takeNumber(getConfig(key, strategy), value);
}

int VelmQObject::getConfig(QString key, bool& value, VelmConfigStrategy* strategy)
{
    const QVariant stored = getConfig(key, strategy);
    const QString word = stored.toString().toLower();
    double number = word == "true";
    if (word != "true" && word != "false" && takeNumber(stored, number) != ConfigOk)
        return ConfigMissing;
    value = number != 0;
    return ConfigOk;
}

int VelmQObject::getConfig(QString key, QString& value, VelmConfigStrategy* strategy)
{
    const QVariant stored = getConfig(key, strategy);
    if (!stored.isValid())
        return ConfigMissing;
    value = stored.toString();
    return ConfigOk;
}

QVariant VelmQObject::getConfig(const QString& key, VelmConfigStrategy* strategy)
{
    return VelmConfigSQLite::read(key, strategy);
}

int VelmQObject::setConfig(QString key, int value, VelmConfigStrategy* strategy)
{
    return setConfig(key, QVariant(value), strategy);
}

int VelmQObject::setConfig(QString key, float value, VelmConfigStrategy* strategy)
{
    return setConfig(key, QVariant(value), strategy);
}

int VelmQObject::setConfig(QString key, double value, VelmConfigStrategy* strategy)
{
    return setConfig(key, QVariant(value), strategy);
}

int VelmQObject::setConfig(QString key, bool value, VelmConfigStrategy* strategy)
{
    return setConfig(key, QVariant(value), strategy);
}

int VelmQObject::setConfig(QString key, QString value, VelmConfigStrategy* strategy)
{
    return setConfig(key, QVariant(value), strategy);
}

int VelmQObject::setConfig(QString key, QVariant value, VelmConfigStrategy* strategy)
{
    return VelmConfigSQLite::write(key, value, strategy);
}

int VelmQObject::setConfigs(const QVariantMap& values, VelmConfigStrategy* strategy)
{
    return VelmConfigSQLite::writeAll(values, strategy);
}

int VelmQObject::execQuery(QString statement)
{
    return VelmConfigSQLite::execute(statement);
}

VelmBox* VelmQObject::box()
{
    VelmBox* const own = box_;
    return own ? own : VelmBox::instance();
}

void VelmQObject::setBox(VelmBox* box)
{
    box_ = box;
}

int VelmQObject::onSubscribeData(QString, QString, QString, QVariantMap, std::shared_ptr<AbstractSerializableObject>)
{
    return 0;
}

int VelmQObject::publish(QString topic, QString source, QString target, QVariantMap data, bool queued,
                         std::shared_ptr<AbstractSerializableObject> payload)
{
    MessageBus::instance().publish(
        {std::move(topic), std::move(data), std::move(payload), this, std::move(source), std::move(target), queued});
    return 0;
}

} // namespace CommonLib
