#pragma once

#include "Core/Names.h"
#include "platform/framework/VelmFactory.h"

#include <memory>

class VelmProjectsManager;

namespace VelmPostProcess {

class PostProcessController;

/// The plug-in's root object. It has no state: what it makes goes into one process-wide registry.
class VelmPostProcessFactory : public CommonLib::VelmFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "example.velm.VelmPostProcessPlugin")
    Q_INTERFACES(CommonLib::VelmFactory)
    Q_CLASSINFO("name", "PostProcessController")
    Q_CLASSINFO("name", "PostProcessMesh")

public:
    explicit VelmPostProcessFactory(QObject* parent = nullptr);

    /// Makes and registers the object that `params` names as "object" (see ObjectName); `name` is not used. Null for
    /// an unknown name, and for one that is registered already.
    CommonLib::VelmQObject* createObject(const QString& name, const QVariantMap& params) override;
};

// The registry, safe from any thread. Its objects live until the process ends. Every look-up gives null for a name
// that is not registered, or whose object is of another class.

QObject* queryPostProcessObject(const QString& name);
/// Has the factory make the object when it is missing. Of several threads that do so at once, all get the same one.
QObject* queryOrCreatePostProcessObject(const QString& name);

template <class T>
T* getPostProcessObject(const QString& name)
{
    return dynamic_cast<T*>(queryPostProcessObject(name));
}

template <class T>
T* getOrCreatePostProcessObject(const QString& name)
{
    return dynamic_cast<T*>(queryOrCreatePostProcessObject(name));
}

/// The first registered of the mesh, laser and point-cloud post controllers. Chunk notices leave through it.
PostProcessController* getMeshPostController();
/// The first registered of the mesh and Q7 generation controllers and the point-cloud post controller. The workers'
/// progress leaves through it.
PostProcessController* getMeshGenerateController();
/// 1 mesh post, 2 mesh generation, 3 infrared generation, 4 KM infrared generation.
PostProcessController* getController(int number);

/// What code that is no host object reads its settings through: "PostProcessDatObj", made if need be.
CommonLib::VelmQObject* getConfigObj();

/// The "VelmProjectsManager" of the object's container; null when either is missing.
VelmProjectsManager* getMultiPrjManager(CommonLib::VelmQObject* object);

/// For tests: registers a stand-in. False when the name is taken.
bool registerPostProcessObject(const QString& name, std::unique_ptr<CommonLib::VelmQObject> object);
/// For tests: destroys every registered object. No request may be running.
void resetPostProcessObjects();

} // namespace VelmPostProcess
