// GoogleTest entry point for every test program: one QApplication lives for the whole run, as in the
// program itself, so widgets, timers and socket notifiers all work on the test's own thread.
//
// A program that skipped a case and failed none exits with 77, which CTest reports as skipped
// (SKIP_RETURN_CODE). A failure always wins, so a skip can never hide one. Cases that may skip live
// in programs of their own, so a skipped program hides no case that ran.
//
// A program that needs its process prepared before the application object exists (a display of its
// own) registers that with before_application; what it sets up outlives the application object.
//
// The test files of one folder are linked into one program, and CTest runs it once per file with
// QP_TEST_FILE naming the file (e.g. test_draft.cpp): that run holds only the file's cases and its
// own set-ups, as when every file was a program of its own. Children that a case starts inherit the
// variable, so they stay within the same file.
#include "before_application.h"
#include "test_paths.h"

#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kSkippedExitCode = 77;

// Empties the program's own settings folder before every case, so each case starts as on a fresh
// install whatever an earlier case saved.
class FreshSettings : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshSettings(QString folder)
        : m_folder(std::move(folder))
    {
    }

    void OnTestStart(const ::testing::TestInfo&) override
    {
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
    }

private:
    QString m_folder;
};

// Where the settings of this run live. CTest names a folder of the program's own in
// QP_TEST_CONFIG_HOME (and XDG_CONFIG_HOME): this process owns it and empties it per case; the
// marker is dropped so a child test process started by a case keeps what the case saved. A program
// started by hand with no folder of the build's gets a temporary one, so a person's own settings
// are never touched. Returns the folder this process owns, or an empty string for a child.
QString claimSettingsFolder(std::unique_ptr<QTemporaryDir>& temporary)
{
    const QString named = qEnvironmentVariable("QP_TEST_CONFIG_HOME");
    if (!named.isEmpty()) {
        qputenv("XDG_CONFIG_HOME", named.toLocal8Bit());
        qunsetenv("QP_TEST_CONFIG_HOME");
        return named;
    }
    const QString current = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!current.isEmpty() && QDir(current).absolutePath().startsWith(test_paths::build("/"))) {
        return QString();
    }
    temporary = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", temporary->path().toLocal8Bit());
    return temporary->path();
}

// Narrows the filter given on the command line to the cases defined in `file`. A suite whose cases
// all lie in one file is named as a whole ("Suite.*"), so the filter stays short; with no filter of
// the command line's, the file's own suites are the filter, and otherwise the other files' suites are
// added to its negative patterns. Returns false when the file holds no case.
bool keepOnlyCasesOf(const std::string& file)
{
    std::string own;
    std::string others;
    const auto add = [](std::string& patterns, const std::string& pattern) {
        patterns += (patterns.empty() ? "" : ":") + pattern;
    };
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        const std::string name = suite.name();
        int inFile = 0;
        for (int j = 0; j < suite.total_test_count(); ++j) {
            inFile += before_application::sameFile(suite.GetTestInfo(j)->file(), file) ? 1 : 0;
        }
        if (inFile == suite.total_test_count() || inFile == 0) {
            add(inFile > 0 ? own : others, name + ".*");
            continue;
        }
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(j);
            add(before_application::sameFile(info.file(), file) ? own : others, name + "." + info.name());
        }
    }
    if (own.empty()) {
        return false;
    }
    // gtest's filter is POSITIVE[-NEGATIVE]; the first '-' starts the negative patterns.
    const std::string given = GTEST_FLAG_GET(filter);
    const auto dash = given.find('-');
    const std::string positive = dash == std::string::npos ? given : given.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : given.substr(dash + 1);
    if (positive.empty() || positive == "*") {
        GTEST_FLAG_SET(filter, own + (negative.empty() ? "" : "-" + negative));
    } else if (!others.empty()) {
        GTEST_FLAG_SET(filter, positive + "-" + negative + (negative.empty() ? "" : ":") + others);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QTemporaryDir> temporarySettings;
    const QString settingsFolder = claimSettingsFolder(temporarySettings);
    const std::string onlyFile = qEnvironmentVariable("QP_TEST_FILE").toStdString();
    const auto resources = before_application::runAll(onlyFile);
    QApplication app(argc, argv);
    SettingsStore::nameApplication();
    ::testing::InitGoogleTest(&argc, argv);
    if (!onlyFile.empty() && !keepOnlyCasesOf(onlyFile)) {
        fprintf(stderr, "QP_TEST_FILE names %s, which holds no case of this program.\n", onlyFile.c_str());
        return 1;
    }
    if (!settingsFolder.isEmpty()) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings(settingsFolder));
    }
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.failed_test_count() == 0 && unit.skipped_test_count() > 0) {
        return kSkippedExitCode;
    }
    return result;
}
