#pragma once

#include "platform/framework/VelmQObject.h"

#include <QPointer>

#include <map>
#include <mutex>

namespace CommonLib {

/// The host's container of named services, such as "VelmProjectsManager". It borrows the objects and forgets one that
/// is destroyed. Safe from any thread.
class VelmBox {
public:
    /// The container of every object that was not given another.
    static VelmBox* instance();

    /// Replaces an earlier object of that name, and makes this the object's own container.
    void addObject(const QString& name, VelmQObject* object);
    void removeObject(const QString& name);
    void clear();

    /// False, with `object` left alone, when the name is unknown.
    bool queryObject(const QString& name, VelmQObject*& object) const;

    /// Null when the name is unknown or the object is no `T`.
    template <class T = VelmQObject>
    T* find(const QString& name) const
    {
        VelmQObject* object = nullptr;
        queryObject(name, object);
        return dynamic_cast<T*>(object);
    }

private:
    mutable std::mutex mutex_;
    std::map<QString, QPointer<VelmQObject>> objects_;
};

} // namespace CommonLib
