// quillpost --check-server run as a person runs it, with no display at all: the report on standard
// output and the exit code a script can go by.
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_paths.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct ProgramRun
{
    int exitCode = -1;
    QString output;
    QString errors;
};

ProgramRun runProgram(const QStringList& arguments)
{
    QProcess quillpost;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(display));
    }
    quillpost.setProcessEnvironment(environment);
    quillpost.start(test_paths::build("/quillpost"), arguments);
    ProgramRun run;
    if (!quillpost.waitForFinished(60000) || quillpost.exitStatus() != QProcess::NormalExit) {
        quillpost.kill();
        quillpost.waitForFinished();
        return run;
    }
    run.exitCode = quillpost.exitCode();
    run.output = QString::fromUtf8(quillpost.readAllStandardOutput());
    run.errors = QString::fromUtf8(quillpost.readAllStandardError());
    return run;
}

} // namespace

TEST(CheckServerCommand, ExitCodesSayWhetherASendCouldWork)
{
    const QString missing = SmtpServerProcess::unavailable(SmtpServerProcess::Kind::Aiosmtpd);
    if (!missing.isEmpty()) {
        GTEST_SKIP() << missing.toStdString();
    }
    QString why;
    const auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, loopback::kCheckCommand,
                                                 loopback::kPort, &why);
    ASSERT_TRUE(server) << why.toStdString();

    struct Row
    {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString inOutput;
    };
    const Row rows[] = {
        {"a server that takes mail",
         {u"--check-server"_qs, loopback::withPort(loopback::kCheckCommand)},
         0,
         u"  Result: a send could work here\n"_qs},
        {"nothing listens",
         {u"--check-server"_qs, loopback::withPort(loopback::kCheckCommand, 2526)},
         69,
         u"  Result: no connection: Connection refused\n"_qs},
        {"a name with no address",
         {u"--check-server"_qs, u"nowhere.invalid"_qs},
         68,
         u"Port 465 (TLS from the first byte)\n"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramRun run = runProgram(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.output.toStdString() << run.errors.toStdString();
        EXPECT_TRUE(run.output.contains(row.inOutput)) << run.output.toStdString();
    }
    // The check said EHLO and QUIT and sent nothing.
    EXPECT_EQ(server->savedCount(), 0);
}

TEST(CheckServerCommand, UsageErrorsEndWith64)
{
    const QStringList rows[] = {
        {u"--check-server"_qs},
        {u"--check-server"_qs, u"bad name!"_qs},
        {u"--check-server"_qs, u"example.org:70000"_qs},
        {u"--check-server"_qs, u"example.org"_qs, u"--to"_qs, u"bob@example.org"_qs},
        {u"--check-server"_qs, u"example.org"_qs, u"mailto:bob@example.org"_qs},
    };
    for (const QStringList& arguments : rows) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ProgramRun run = runProgram(arguments);
        EXPECT_EQ(run.exitCode, 64) << run.errors.toStdString();
        EXPECT_TRUE(run.output.isEmpty());
        EXPECT_TRUE(run.errors.contains(u"quillpost --help"_qs)) << run.errors.toStdString();
    }
}
