#pragma once

// Process-wide settings of the algorithms. Any thread may use them.

#include <atomic>
#include <mutex>
#include <string>

namespace VelmAlgorithm {

/// Records how many threads the caller would like the algorithms to use. It is only carried: they share one pool, the
/// size of the machine, and give the same result on any number of threads.
void set_omp_num_threads(int count);
int get_omp_num_threads();

/// Where and whether the algorithms may leave their inputs for diagnosis.
class DataArchiveConfig {
public:
    void set_store_path(const std::string& utf8Folder);
    void set_enable(bool enable);
    void set_time_stamp(bool timeStamp);

    std::string store_path() const;
    bool is_enable() const;
    bool is_time_stamp() const;

private:
    mutable std::mutex mutex_;
    std::string folder_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> timeStamp_{false};
};

/// The algorithms' own log file.
class LogConfig {
public:
    /// Lines of a lower severity are dropped; 0 is information, 1 a warning, 2 an error.
    void set_log_min_output_severity(int severity);

    /// From now on lines go to "<name>.log" in `folder`, which is made if need be. The file starts anew unless
    /// `append`. False, and no log, when it cannot be written.
    bool start_new_log(const std::string& folder, const std::string& name, bool append);

    /// Adds a line; nothing happens before a log is started.
    void write(int severity, const std::string& line);

private:
    std::mutex mutex_;
    std::string path_;
    int minSeverity_ = 0;
};

extern DataArchiveConfig gDAConfig;
extern LogConfig gGlobalLogConfig;

} // namespace VelmAlgorithm
