#pragma once

#include <QString>
#include <glog/logging.h>

#include <atomic>
#include <ostream>

/// While set, a message is written only when the verbosity equals its level, rather than reaches it.
extern std::atomic<bool> FLAGS_equal_level;

namespace VelmPostProcess {

inline bool isLogged(int level)
{
    return FLAGS_equal_level ? FLAGS_v == level : FLAGS_v >= level;
}

} // namespace VelmPostProcess

/// A verbose message of level 0, 1 or 2: `VELM_LOG(0) << "saved " << path;`. What follows the macro is not evaluated
/// when the level is off.
#define VELM_LOG(level) LOG_IF(INFO, ::VelmPostProcess::isLogged(level))

/// Writes UTF-8.
inline std::ostream& operator<<(std::ostream& stream, const QString& text)
{
    return stream << text.toStdString();
}
