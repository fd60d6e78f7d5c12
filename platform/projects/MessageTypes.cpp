/*
 * Registers with Qt's type system the value types that messages carry, and the lists of them, so
 * that they can be found by name at run time.
 */
#include "platform/projects/MessageTypes.h"

namespace VelmProjects {

void registerMessageTypes()
{
    using namespace VelmAlgorithm;
    qRegisterMetaType<CalibParam>();
    qRegisterMetaType<matrix6X4>();
    qRegisterMetaType<std::vector<std::shared_ptr<void>>>();
    // The string given here is a name that look-ups can use, and it need not match the C++
    // spelling of the type.
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    qRegisterMetaType<std::vector<QUuid>>("std::vector<QUuid>");
    qRegisterMetaType<std::vector<QVariantList>>("std::vector<QVariantList>");
    qRegisterMetaType<std::vector<MarkerPtCloud>>("std::vector<VelmAlgorithm::MarkerPtCloud>");
    qRegisterMetaType<std::vector<std::vector<MarkerPtCloud>>>(
        "std::vector<std::vector<VelmAlgorithm::MarkerPtCloud>>");
    qRegisterMetaType<std::vector<std::pair<float, float>>>("std::vector<std_pair_float_float>");
}

} // namespace VelmProjects
