/*
 * Passes error codes and their names to the host's error tool.
 */
#include "Core/ErrorCode.h"

#include "platform/framework/VelmErrorCodeTool.h"

#include <QMetaEnum>

namespace VelmPostProcess {

void setLastError(unsigned code)
{
    VelmErrorCodeTool::getInstance()->setLastError(code);
}

int reportEngineFailure(int result)
{
    // Result 2 is stored as 0x0A000012, EC_PPIllegalInput; result 0 leaves an earlier error
    // standing.
    if (result != 0)
        setLastError(EC_PPOK + static_cast<unsigned>(result));
    return result;
}

void registerErrorNames()
{
    const QMetaEnum codes = QMetaEnum::fromType<ErrorCode>();
    // Reflection picks up new enumerators by itself.
    for (int i = 0; i < codes.keyCount(); ++i)
        VelmErrorCodeTool::getInstance()->registerName(static_cast<unsigned>(codes.value(i)), codes.key(i));
}

} // namespace VelmPostProcess
