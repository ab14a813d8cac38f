// Test entry point for launcher tests: the services need a Qt application object and an
// event loop, so one QApplication lives for the whole test program.
#include "tests/support/x11/program_display.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Declared first: the X server outlives the application's connection to it.
    const auto display = testsupport::startProgramDisplay();
    if (display && !display->ready())
        return 1;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
