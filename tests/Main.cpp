#include <QCoreApplication>

#include <gmock/gmock.h>

// Threads, the SQL driver and the image codecs all want an application object.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    const QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
