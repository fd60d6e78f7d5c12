#include "host/CommandLine.h"
#include "host/EndingSignals.h"

#include <QCoreApplication>

#include <csignal>

#if defined(__SANITIZE_THREAD__)
#include <tbb/global_control.h>
#endif

int main(int argc, char* argv[])
{
#ifdef Q_OS_UNIX
    // A closed pipe or a file size limit is then a failed write, which is reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    VelmHost::handleEndingSignals();
#endif
    const QCoreApplication application(argc, argv);
#if defined(__SANITIZE_THREAD__)
    // As in the tests: TBB is not built with the sanitizer, which would take every hand-over between its workers for a
    // race. On one thread its loops run on the caller; the plug-in's own threads stay as they are.
    const tbb::global_control oneWorker(tbb::global_control::max_allowed_parallelism, 1);
#endif
    return VelmHost::runCommandLine(QCoreApplication::arguments());
}
