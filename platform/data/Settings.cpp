/*
 * Holds the process-wide settings, which any thread may read or change. Single values that stand
 * alone are atomic, while strings, and the log's path with its threshold, are guarded by a mutex
 * in their object. Log lines are dropped until a log has been started.
 */
#include "platform/data/Settings.h"

#include <atomic>
#include <filesystem>
#include <fstream>

namespace VelmAlgorithm {
namespace {

std::atomic<int> wantedThreads{0};

} // namespace

DataArchiveConfig gDAConfig;
LogConfig gGlobalLogConfig;

void set_omp_num_threads(int count)
{
    wantedThreads = count;
}

int get_omp_num_threads()
{
    return wantedThreads;
}

void DataArchiveConfig::set_store_path(const std::string& utf8Folder)
{
    const std::lock_guard lock(mutex_);
    folder_ = utf8Folder;
}

void DataArchiveConfig::set_enable(bool enable)
{
    enabled_ = enable;
}

void DataArchiveConfig::set_time_stamp(bool timeStamp)
{
    timeStamp_ = timeStamp;
}

std::string DataArchiveConfig::store_path() const
{
    const std::lock_guard lock(mutex_);
    // The copy is made under the lock, so a later change of folder cannot touch it.
    return folder_;
}

bool DataArchiveConfig::is_enable() const
{
    return enabled_;
}

bool DataArchiveConfig::is_time_stamp() const
{
    return timeStamp_;
}

void LogConfig::set_log_min_output_severity(int severity)
{
    const std::lock_guard lock(mutex_);
    minSeverity_ = severity;
}

bool LogConfig::start_new_log(const std::string& folder, const std::string& name, bool append)
{
    const std::lock_guard lock(mutex_);
    // The error is not looked at because opening the file below shows whether the folder is
    // usable.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::u8path(folder), ignored);
    const std::string path = folder + '/' + name + ".log";
    const bool writable = std::ofstream(std::filesystem::u8path(path), append ? std::ios::app : std::ios::trunc).good();
    // A failed start also ends the previous log, as an empty path turns write() off.
    path_ = writable ? path : std::string();
    return writable;
}

void LogConfig::write(int severity, const std::string& line)
{
    const std::lock_guard lock(mutex_);
    // The file is opened and closed for each line, so nothing stays buffered between calls.
    if (!path_.empty() && severity >= minSeverity_)
        std::ofstream(std::filesystem::u8path(path_), std::ios::app) << line << '\n';
}

} // namespace VelmAlgorithm
