// main() for tests that need a Qt event loop: the link waits in nested loops.
#include "TestHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const pyralo::test::TTestHome home;
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
