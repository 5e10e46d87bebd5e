// Test main: isolates the home folder, starts Qt (widgets for GUI test programs),
// runs GoogleTest, then removes the private home.
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace tenrod;
#ifdef TENROD_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    tenrod::test::isolateHome();
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        TestApplication app(argc, argv);
        TestApplication::setApplicationName(QStringLiteral("Tenrod"));
        result = RUN_ALL_TESTS();
    }
    if (qEnvironmentVariableIsEmpty("TENROD_KEEP_TEST_HOME"))
        QDir(tenrod::test::homeFolder()).removeRecursively();
    return result;
}
