/*
 * Makes the plug-in's objects by name from one table and keeps them in a process-wide registry,
 * which owns them. A creation request goes through createAndRegister(), which finds the table row,
 * refuses a name that is taken, and builds and stores the object under the registry's lock. The
 * free functions look objects up under the same lock and cast them to the class wanted; some make
 * a missing object through the same path. The pointers they return are borrowed and end with
 * resetPostProcessObjects().
 */
#include "VelmPostProcessFactory.h"

#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "Exchange/RenderController.h"
#include "Generate/GenerateControllers.h"
#include "Generate/Infrared/IrControllers.h"
#include "LaserScan/include/LaserMeshData.h"
#include "LaserScan/include/LaserMeshGenerateController.h"
#include "LaserScan/include/LaserMeshPostController.h"
#include "Optimization/PointCloudPostController.h"
#include "platform/framework/VelmBox.h"
#include "platform/projects/MessageTypes.h"
#include "platform/projects/VelmProjectsManager.h"

#include <map>
#include <mutex>
#include <utility>

using CommonLib::VelmQObject;

namespace VelmPostProcess {
namespace {

// Gives every class in the table the same plain function signature. The object is registered only
// after its create() returns, so a look-up of its own name from inside create() does not find it
// yet.
template <class T>
std::unique_ptr<VelmQObject> createNamedObject(const QVariantMap& params)
{
    auto object = std::make_unique<T>(nullptr);
    object->create(params);
    return object;
}

// One row of the table: the name that a request carries and the function that builds the object.
// Plain pointers let the table be constexpr.
struct ObjectClass {
    const char* name;
    std::unique_ptr<VelmQObject> (*create)(const QVariantMap& params);
};

/// Everything that the factory can make.
constexpr ObjectClass objectClasses[] = {
    // Data
    {ObjectName::dat, createNamedObject<PostProcessDat>},

    // Rendering
    {ObjectName::render, createNamedObject<RenderController>},
    {ObjectName::remoteRender, createNamedObject<RemoteRenderController>},
    {ObjectName::laserRender, createNamedObject<LaserRenderController>},

    // Generation
    {ObjectName::meshGenerate, createNamedObject<MeshGenerateController>},
    {ObjectName::textureMeshGenerate, createNamedObject<TextureMeshGenerateController>},
    {ObjectName::generalMeshGenerate, createNamedObject<GenenalMeshGenerateController>},
    {ObjectName::q7MeshGenerate, createNamedObject<MeshQ7GenerateController>},
    {ObjectName::jbQ7MeshGenerate, createNamedObject<JBMeshQ7GenerateController>},

    // Editing
    {ObjectName::meshPost, createNamedObject<MeshPostController>},
    {ObjectName::pointCloudPost, createNamedObject<PointCloudPostController>},

    // Infrared scans
    {ObjectName::irMeshGenerate, createNamedObject<IrMeshGenerateController>},
    {ObjectName::irKmMeshGenerate, createNamedObject<IrKMMeshGenerateController>},

    // Laser scans
    {ObjectName::laserDat, createNamedObject<LaserMeshData>},
    {ObjectName::laserMeshGenerate, createNamedObject<LaserMeshGenerateController>},
    {ObjectName::laserMeshPost, createNamedObject<LaserMeshPostController>},
};

struct Registry {
    /// Held over the making of an object, whose constructor may itself look others up.
    std::recursive_mutex mutex;
    // Owns the objects. The pointers that the look-ups return carry no ownership and must not be
    // deleted.
    std::map<QString, std::unique_ptr<VelmQObject>> objects;
};

/// Never destroyed: a request thread may outlive main().
Registry& registry()
{
    static auto* const instance = new Registry;
    return *instance;
}

// Null means either that no row has the name or that the name is taken; just the second case is
// logged at level 1. Use queryOrCreatePostProcessObject() to get the existing object instead.
VelmQObject* createAndRegister(const QVariantMap& params)
{
    const QString name = params.value("object").toString();
    VELM_LOG(0) << "PostProcess, create begin, " << name;
    for (const ObjectClass& objectClass : objectClasses) {
        if (name != objectClass.name)
            continue;
        // Held from the check to the insertion, so that two threads asking for one name cannot
        // both build it. The look-up on the next line locks the mutex again on the same thread,
        // which needs it to be recursive.
        const std::lock_guard lock(registry().mutex);
        if (const QObject* const existing = queryPostProcessObject(name)) {
            VELM_LOG(1) << "name: " << name << " Object: " << existing;
            return nullptr;
        }
        return registry().objects.emplace(name, objectClass.create(params)).first->second.get();
    }
    return nullptr;
}

// The order of the names is the priority. A name whose object is not a PostProcessController is
// passed over like one that is missing.
PostProcessController* firstRegistered(std::initializer_list<const char*> names)
{
    for (const char* const name : names) {
        if (auto* const controller = getPostProcessObject<PostProcessController>(name))
            return controller;
    }
    return nullptr;
}

} // namespace

VelmPostProcessFactory::VelmPostProcessFactory(QObject* parent) : VelmFactory(parent)

{
    VelmProjects::registerMessageTypes();
    registerErrorNames();
}

VelmQObject* VelmPostProcessFactory::createObject(const QString&, const QVariantMap& params)
{
    return createAndRegister(params);
}

// The lock covers the search, not the use of the result: calls on the returned object need their
// own synchronisation.
QObject* queryPostProcessObject(const QString& name)
{
    const std::lock_guard lock(registry().mutex);
    const auto found = registry().objects.find(name);
    return found != registry().objects.end() ? found->second.get() : nullptr;
}

QObject* queryOrCreatePostProcessObject(const QString& name)
{
    // Keeps the look-up and the creation one step. Without it another thread could register the
    // name in between, and createAndRegister() would then return null rather than that object.
    const std::lock_guard lock(registry().mutex);
    QObject* const existing = queryPostProcessObject(name);
    return existing ? existing : createAndRegister({{"object", name}});
}

PostProcessController* getMeshPostController()
{
    return firstRegistered({ObjectName::meshPost, ObjectName::laserMeshPost, ObjectName::pointCloudPost});
}

PostProcessController* getMeshGenerateController()
{
    return firstRegistered({ObjectName::meshGenerate, ObjectName::q7MeshGenerate, ObjectName::pointCloudPost});
}

PostProcessController* getController(int number)
{
    constexpr const char* names[] = {ObjectName::meshPost, ObjectName::meshGenerate, ObjectName::irMeshGenerate,
                                     ObjectName::irKmMeshGenerate};
    // Numbers start at 1 and the array at 0, so 1 reads names[0] and 4 reads names[3]; 0 and 5
    // give null.
    if (number < 1 || number > static_cast<int>(std::size(names)))
        return nullptr;
    return getPostProcessObject<PostProcessController>(names[number - 1]);
}

// The first call may build the object, with the registry locked meanwhile; later calls just find
// it.
VelmQObject* getConfigObj()
{
    return getOrCreatePostProcessObject<VelmQObject>(ObjectName::dat);
}

VelmProjectsManager* getMultiPrjManager(VelmQObject* object)
{
    return object ? object->box()->find<VelmProjectsManager>("VelmProjectsManager") : nullptr;
}

// When the name is taken, the registered object stays and the one passed in is destroyed, since
// this function took ownership of it.
bool registerPostProcessObject(const QString& name, std::unique_ptr<VelmQObject> object)
{
    const std::lock_guard lock(registry().mutex);
    return registry().objects.emplace(name, std::move(object)).second;
}

void resetPostProcessObjects()
{
    // The objects taken out are destroyed at the end of the exchange statement, while this lock is
    // still held. Their destructors may look names up on this thread, but must not wait for
    // another thread that needs the registry.
    const std::lock_guard lock(registry().mutex);
    // Taken out first, so that a destructor that looks an object up finds none.
    std::exchange(registry().objects, {});
}

} // namespace VelmPostProcess
