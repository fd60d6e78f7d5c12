#pragma once

#include <QObject>

namespace VelmPostProcess {
Q_NAMESPACE

/// What the plug-in stores as the host's last error. The EC_PP codes are EC_PPOK plus an algorithm's result.
enum ErrorCode : unsigned int {
    EM_PostProcess = 0x0A000000,
    EC_Success = 0x0A000000,
    EC_InvalidParameter = 0x0A000001,
    EC_RequestNoSupport = 0x0A000002,
    EC_RequestNoThread = 0x0A000003,
    EC_NoMesh = 0x0A000004,
    EC_NoRangeData = 0x0A000005,
    EC_OutOfMemory = 0x0A000006,
    EC_NoSpaceLeft = 0x0A000007,
    EC_PPOK = 0x0A000010,
    EC_PPFinished = 0x0A000011,
    EC_PPIllegalInput = 0x0A000012,
    EC_PPRunningError = 0x0A000013,
    EC_PPFatalError = 0x0A000014,
    EC_PPCancelled = 0x0A000016,
    EC_PPNotEnoughMemory = 0x0A000017,
    EC_PPMultiplyRegions = 0x0A00001A,
    EC_PPCUDAVersionError = 0x0A00001B,
    EC_PPDeprecated = 0x0A00001C,
    EC_PPEmptyData = 0x0A00001D,
    OpenP3Failure = 0x0A00001E,
    OpenAscFailure = 0x0A00001F,
};
Q_ENUM_NS(ErrorCode)
Q_DECLARE_FLAGS(ErrorCodes, ErrorCode)
Q_FLAG_NS(ErrorCodes)

/// Stores the process-wide last error, which the plug-in never reads back or clears.
void setLastError(unsigned code);

/// Stores EC_PPOK plus an algorithm's result, unless that is 0. Returns the result.
int reportEngineFailure(int result);

/// Tells the host's error registry the names of the codes.
void registerErrorNames();

} // namespace VelmPostProcess
