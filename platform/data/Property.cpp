/*
 * Copies a property by cloning its live value, which copying the pointer would share.
 */
#include "platform/data/Property.h"

namespace VelmAlgorithm {

Property::Property(const Property& other) : compressed(other.compressed), archive(other.archive)
{
    if (other.value)
        value.reset(other.value->clone());
}

} // namespace VelmAlgorithm
