#pragma once

#include <QString>

#include <atomic>
#include <map>
#include <mutex>

namespace CommonLib {
/// What a host's service returns: 0 for success.
using VelmErrorCode = int;
} // namespace CommonLib

/// The process-wide last error: plug-ins set it, the host reads and clears it. Safe from any thread.
class VelmErrorCodeTool {
public:
    static VelmErrorCodeTool* getInstance();

    void setLastError(unsigned code) { lastError_ = code; }
    /// 0 when none was set since the last `clearLastError`.
    unsigned getLastError() const { return lastError_; }
    void clearLastError() { lastError_ = 0; }

    /// A plug-in names its codes when it is loaded. The first name of a code stays.
    void registerName(unsigned code, const QString& name);
    /// Such as "EC_OutOfMemory"; "0x0A000015" for a code without a name.
    QString nameOf(unsigned code) const;

private:
    VelmErrorCodeTool() = default;

    std::atomic<unsigned> lastError_{0};
    mutable std::mutex mutex_;
    std::map<unsigned, QString> names_;
};
