#include "platform/framework/VelmBox.h"

namespace CommonLib {

VelmBox* VelmBox::instance()
{
    static auto* const box = new VelmBox;
    return box;
}

void VelmBox::addObject(const QString& name, VelmQObject* object)
{
    if (object)
        object->setBox(this);
    const std::lock_guard lock(mutex_);
    objects_[name] = object;
}

void VelmBox::removeObject(const QString& name)
{
    const std::lock_guard lock(mutex_);
    objects_.erase(name);
}

void VelmBox::clear()
{
    const std::lock_guard lock(mutex_);
    objects_.clear();
}

bool VelmBox::queryObject(const QString& name, VelmQObject*& object) const
{
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(name);
    if (found == objects_.end() || !found->second)
        return false;
    object = found->second;
    return true;
}

} // namespace CommonLib
