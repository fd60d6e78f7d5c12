/*
 * Loads the plug-in's factory once for the process and keeps every object it has made and started
 * in a map, so later requests for a name get the same object. The logs of glog and Qt are switched
 * here together.
 */
#include "host/Plugin.h"

#include "host/HostError.h"
#include "platform/framework/VelmFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <glog/logging.h>

#include <map>

namespace VelmHost {
namespace {

CommonLib::VelmFactory* loadFactory()
{
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + '/' + VELM_PLUGIN_FROM_BIN);
    // The loader may go out of scope: Qt keeps the library loaded unless unload() is called.
    QPluginLoader loader(path);
    // Null both when the library cannot be loaded and when its root object is no VelmFactory.
    auto* factory = qobject_cast<CommonLib::VelmFactory*>(loader.instance());
    if (!factory)
        throw HostError(QString("cannot load the plug-in %1: %2").arg(path, loader.errorString()));
    return factory;
}

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

CommonLib::VelmQObject* pluginObject(const QString& objectName)
{
    static CommonLib::VelmFactory* const factory = loadFactory();
    // The factory hands each object out only once.
    static std::map<QString, CommonLib::VelmQObject*> objects;

    if (const auto found = objects.find(objectName); found != objects.end())
        return found->second;

    CommonLib::VelmQObject* object = factory->createObject(objectName, {{"object", objectName}});
    if (!object || object->start() != 0)
        throw HostError(QString("the plug-in does not provide \"%1\"").arg(objectName));
    return objects[objectName] = object;
}

void showPluginLog(bool shown)
{
    constexpr int kEveryLevel = 2;
    FLAGS_logtostderr = true;
    FLAGS_v = shown ? kEveryLevel : -1;
    FLAGS_minloglevel = shown ? google::GLOG_INFO : google::GLOG_FATAL;
    // glog must not be initialised twice, and a later session comes through here again.
    if (!google::IsGoogleLoggingInitialized())
        google::InitGoogleLogging("velm-host");
    qInstallMessageHandler(shown ? nullptr : dropMessage);
}

} // namespace VelmHost
