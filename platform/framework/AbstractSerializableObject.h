#pragma once

#include "platform/framework/VelmQObject.h"

/// A message's payload: bulk data that the receiver pulls piece by piece into buffers of its own.
class AbstractSerializableObject : public CommonLib::VelmQObject {
public:
    using VelmQObject::VelmQObject;
    ~AbstractSerializableObject() override;

    /// Writes the next piece into the `length` bytes at `buffer`. The result codes are the payload's own.
    virtual int serializeData(char* buffer, int length) = 0;
    virtual int deserializeData(char* buffer, int length) = 0;
};
