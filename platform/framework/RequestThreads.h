#pragma once

#include <chrono>
#include <functional>

/// The threads on which plug-ins do what a message asked for: one QThread a job, with no pool, queue or limit. They are
/// kept here so that a host can wait for them, and so that they are freed without an event loop.
namespace CommonLib::RequestThreads {

/// Runs `job` on a new thread. False, with the job not run, when no thread could be made. What the job throws is
/// logged and goes no further.
[[nodiscard]] bool start(std::function<void()> job);

/// The jobs that have been started and have not ended.
int running();

/// Returns when no job is left, counting those started meanwhile. Not to be called by a job, nor by the thread that
/// answers chunk notices.
void waitForAll();
/// As above, but gives up and returns false after `limit`.
[[nodiscard]] bool waitForAll(std::chrono::milliseconds limit);

/// While false, `start` fails: for a host that is shutting down.
void setAccepting(bool accepting);

} // namespace CommonLib::RequestThreads
