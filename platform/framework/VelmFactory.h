#pragma once

#include "platform/framework/VelmQObject.h"

namespace CommonLib {

/// The root object of a plug-in. A host gets at it with `qobject_cast<VelmFactory*>(loader.instance())`.
class VelmFactory : public QObject {
public:
    using QObject::QObject;
    ~VelmFactory() override;

    /// Null when nothing was made. The object stays the plug-in's.
    virtual VelmQObject* createObject(const QString& name, const QVariantMap& params) = 0;
};

} // namespace CommonLib

Q_DECLARE_INTERFACE(CommonLib::VelmFactory, "example.velm.CommonLib.VelmQFactory")
