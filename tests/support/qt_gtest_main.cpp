// Test entry point for launcher tests: the services need a Qt application object and an
// event loop, so one QApplication lives for the whole test program.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
