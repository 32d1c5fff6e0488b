// GoogleTest entry point for every test program: one QApplication lives for the whole run, as in the
// program itself, so widgets, timers and socket notifiers all work on the test's own thread.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
