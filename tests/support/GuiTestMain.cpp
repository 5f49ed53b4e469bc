// main() for widget tests: a QApplication (offscreen in CTest) and GoogleTest.
#include "TestHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs outside CTest's environment, often without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Raw downloads, station records and settings go to the program's own
    // folders (rather than Qt's test mode, whose folders all test programs share).
    const pyralo::test::TTestHome home;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
