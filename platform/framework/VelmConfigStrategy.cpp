#include "platform/framework/VelmConfigStrategy.h"

#include <utility>

VelmConfigStrategy::~VelmConfigStrategy() = default;

int VelmConfigStrategy::getXmlFile(QString& file)
{
    file.clear();
    return statusOk;
}

FixedConfigStrategy::FixedConfigStrategy(QString file, QString table, QString prefix)
    : file_(std::move(file)), table_(std::move(table)), prefix_(std::move(prefix))
{
}

int FixedConfigStrategy::getDBFile(QString& path, QString& password)
{
    if (!file_.isEmpty())
        path = file_;
    password = qEnvironmentVariable("VELM_CONFIG_PASSWORD");
    return statusOk;
}

int FixedConfigStrategy::getDBTableName(QString& table)
{
    if (!table_.isEmpty())
        table = table_;
    return statusOk;
}

int FixedConfigStrategy::getDBTablePrefix(QString& prefix)
{
    prefix = prefix_;
    return statusOk;
}
