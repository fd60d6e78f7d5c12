#include <QCoreApplication>

#include <gmock/gmock.h>

#if defined(__SANITIZE_THREAD__)
#include <tbb/global_control.h>
#endif

// Threads, the SQL driver and the image codecs all want an application object.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    const QCoreApplication application(argc, argv);
#if defined(__SANITIZE_THREAD__)
    // TBB is not built with the sanitizer, which would take every hand-over between its workers for a race. On one
    // thread its loops run on the caller; the plug-in's own threads stay as they are.
    const tbb::global_control oneWorker(tbb::global_control::max_allowed_parallelism, 1);
#endif
    return RUN_ALL_TESTS();
}
