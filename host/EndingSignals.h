#pragma once

#include <QString>

#include <string>

namespace VelmHost {

/// Makes an interrupt, a termination or a hang-up remove the folders given to RemovedOnSignal, and the temporary files
/// of unfinished saves, before the process ends by that signal, as it would have without. Call first in main(), before
/// any thread starts: the signals are blocked in every thread and one thread of its own waits for them, so that the
/// removal need not be safe in a signal handler.
void handleEndingSignals();

/// Until it ends, an ending signal removes the folder and everything in it. It also marks the folder as this process's,
/// so that removeAbandonedFolders() in a later process removes it should a signal that cannot be caught end this one.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const QString& folder);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    std::string folder_;
};

/// Removes the folders in `parent` whose names begin with `prefix` and which RemovedOnSignal marked for processes that
/// no longer run. Folders of others, and those without the mark, stay.
void removeAbandonedFolders(const QString& parent, const QString& prefix);

} // namespace VelmHost
