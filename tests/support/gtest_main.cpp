// GoogleTest entry point for every test program: one QApplication lives for the whole run, as in the
// program itself, so widgets, timers and socket notifiers all work on the test's own thread.
//
// A program that skipped a case and failed none exits with 77, which CTest reports as skipped
// (SKIP_RETURN_CODE). A failure always wins, so a skip can never hide one. Cases that may skip live
// in programs of their own, so a skipped program hides no case that ran.
//
// A program that needs its process prepared before the application object exists (a display of its
// own) registers that with before_application; what it sets up outlives the application object.
#include "before_application.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

constexpr int kSkippedExitCode = 77;

} // namespace

int main(int argc, char** argv)
{
    const auto resources = before_application::runAll();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.failed_test_count() == 0 && unit.skipped_test_count() > 0) {
        return kSkippedExitCode;
    }
    return result;
}
