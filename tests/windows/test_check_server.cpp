// "Check server" in the real settings window, opened from the real compose window offscreen: a
// check of aiosmtpd with STARTTLS trusted through the settings' CA file opens the report window with
// the server's greeting and capabilities, whose Copy and "Save…" take the whole report; Stop ends a
// check of a server that never greets with nothing shown after; a server field that names no server
// says so and checks nothing.
#include "driver/window_driver.h"

#include "servercheck/ServerCheck.h"
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"
#include "windows/formServerReport.h"
#include "windows/formSettings.h"

#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace driver;
using namespace std::chrono_literals;

namespace {

class CheckServerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        formServerReport::setSavePathChooser(nullptr);
        closeEverything(window);
    }

    // The compose window with `server` typed, and its settings window open.
    bool open(const QString& server)
    {
        window = openComposeWindow();
        window->txtServer->setText(server);
        click(window->cmdSettings);
        if (!waitFor([] {
                return formSettings::instance().exists() && formSettings::instance()->isActiveWindow();
            })) {
            ADD_FAILURE() << "the settings window did not open";
            return false;
        }
        settings = formSettings::instance().get();
        return true;
    }

    static bool reportOpen()
    {
        return formServerReport::instance().exists() && formServerReport::instance()->isVisible();
    }

    QPointer<formMain> window;
    formSettings* settings = nullptr;
};

TEST_F(CheckServerTest, TheReportWindowShowsTheGreetingAndCapabilitiesAndCopyAndSaveTakeIt)
{
    for (const QString& missing :
         {SmtpServerProcess::unavailable(SmtpServerProcess::Kind::Aiosmtpd), TestCa::unavailable()}) {
        if (!missing.isEmpty()) {
            GTEST_SKIP() << missing.toStdString();
        }
    }
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    ASSERT_NE(ca, nullptr) << why.toStdString();
    SmtpServerProcess::Options options = tlsOptions(*ca, SmtpServerProcess::Options::Tls::StartTls);
    options.user = u"alice"_qs;
    options.password = u"never-sent-by-a-check"_qs;
    const QString address = QString::fromLatin1(loopback::kCheckWindowAiosmtpd);
    const auto server =
        SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, address, loopback::kPort, options, &why);
    ASSERT_TRUE(server) << why.toStdString();

    ASSERT_TRUE(open(loopback::withPort(loopback::kCheckWindowAiosmtpd)));
    // The CA is trusted only through the file named here, as a send would trust it.
    settings->txtCaFile->setText(ca->caFile());
    EXPECT_FALSE(settings->lblCheck->isVisible());
    click(settings->cmdCheck);
    EXPECT_EQ(settings->cmdCheck->Caption(), u"Stop"_qs);
    EXPECT_TRUE(settings->lblCheck->isVisible());
    EXPECT_EQ(settings->lblCheck->Caption(), u"Checking %1 on port 2525\u2026"_qs.arg(address));
    ASSERT_TRUE(waitFor(reportOpen, 20000)) << settings->lblCheck->Caption().toStdString();
    EXPECT_EQ(settings->cmdCheck->Caption(), u"Check server"_qs);
    EXPECT_EQ(settings->lblCheck->Caption(), u"Checked %1: a send could work"_qs.arg(address));

    formServerReport* report = formServerReport::instance().get();
    EXPECT_TRUE(waitFor([report] { return report->isActiveWindow(); }));
    const ServerReport& checked = settings->serverCheck().report();
    ASSERT_EQ(checked.ports.size(), 1);
    const PortReport& port = checked.ports.constFirst();
    const QString text = report->reportText();
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(text, checked.text());
    EXPECT_TRUE(port.greeting.startsWith(u"220 "_qs));
    const QStringList lines = text.split(u'\n');
    for (const QString& line :
         {u"  Greeting: "_qs + port.greeting, u"  EHLO in clear:"_qs, u"  EHLO under TLS:"_qs,
          u"  STARTTLS offered: yes"_qs, u"  Chain trusted: yes"_qs, u"  Login offered in clear: no"_qs,
          u"  8BITMIME: yes"_qs}) {
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    }
    EXPECT_TRUE(text.contains(u"    STARTTLS\n"_qs));
    EXPECT_FALSE(text.contains(options.password));
    // The window's parts, as the Log window has them.
    EXPECT_EQ(report->FormControl1->Caption(), u"Quillpost Server Check"_qs);
    EXPECT_TRUE(report->txtReport->isReadOnly());
    EXPECT_EQ(report->txtReport->accessibleName(), u"Server check report"_qs);
    EXPECT_EQ(QApplication::focusWidget(), report->txtReport);

    QGuiApplication::clipboard()->clear();
    click(report->cmdCopy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"report.txt"_qs);
    formServerReport::setSavePathChooser([&](QWidget*) { return path; });
    click(report->cmdSave);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), text);

    // Escape closes the report; nothing was saved, logged in to or sent.
    QTest::keyClick(report->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return !reportOpen(); }));
    EXPECT_TRUE(formSettings::instance().exists());
    EXPECT_EQ(window->connectionSettings(), ConnectionSettings());
    EXPECT_EQ(server->savedCount(), 0);
}

// Stop ends a check of a server that never greets: the button is Check again, the line says so and
// nothing comes after, not even once the greeting's wait is over.
TEST_F(CheckServerTest, StopEndsACheckOfASilentServerWithNothingShown)
{
    QTcpServer silent;
    ASSERT_TRUE(
        silent.listen(QHostAddress(QString::fromLatin1(loopback::kCheckWindowSilent)), loopback::kPort));
    ASSERT_TRUE(open(loopback::withPort(loopback::kCheckWindowSilent)));
    SmtpTimeLimits limits;
    limits.set(SmtpWait::Greeting, 1500ms);
    settings->serverCheck().setTimeLimits(limits);

    click(settings->cmdCheck);
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }));
    ASSERT_TRUE(settings->serverCheck().running());
    click(settings->cmdCheck);
    EXPECT_FALSE(settings->serverCheck().running());
    EXPECT_EQ(settings->cmdCheck->Caption(), u"Check server"_qs);
    EXPECT_EQ(settings->lblCheck->Caption(), u"Check stopped"_qs);
    QTest::qWait(2500); // past the greeting's wait
    EXPECT_FALSE(reportOpen());
    EXPECT_EQ(settings->lblCheck->Caption(), u"Check stopped"_qs);
}

// A server field that names no server says so and checks nothing.
TEST_F(CheckServerTest, AServerFieldThatNamesNoServerSaysSoAndChecksNothing)
{
    const struct
    {
        QString server;
        QString words;
    } cases[] = {
        {QString(), u"Type the SMTP server in the compose window first"_qs},
        {u"   "_qs, u"Type the SMTP server in the compose window first"_qs},
        {u"mail.example.org:99999"_qs, u"The server's port is not a number from 1 to 65535"_qs},
        {u"mail example org"_qs, u"The server field names no server to check"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        ASSERT_TRUE(open(c.server));
        click(settings->cmdCheck);
        EXPECT_EQ(settings->lblCheck->Caption(), c.words);
        EXPECT_TRUE(settings->lblCheck->isVisible());
        EXPECT_FALSE(settings->serverCheck().running());
        EXPECT_EQ(settings->cmdCheck->Caption(), u"Check server"_qs);
        EXPECT_FALSE(reportOpen());
        closeEverything(window);
    }
}

} // namespace
