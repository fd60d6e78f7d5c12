#include "host/CommandLine.h"
#include "host/EndingSignals.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char* argv[])
{
#ifdef Q_OS_UNIX
    // A closed pipe or a file size limit is then a failed write, which is reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    VelmHost::handleEndingSignals();
#endif
    const QCoreApplication application(argc, argv);
    return VelmHost::runCommandLine(QCoreApplication::arguments());
}
