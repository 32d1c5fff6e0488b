// The server check against real servers: the private Postfix of the tests' own on 465 (TLS from the
// first byte), 587 (STARTTLS) and 25, all three checked at once as a person's check with no port
// is; and aiosmtpd with STARTTLS, a login and SMTPUTF8 for the report's rows.
#include "servercheck/ServerCheck.h"
#include "support/loopback_addresses.h"
#include "support/private_mta.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const PortReport* portOf(const ServerReport& report, quint16 number)
{
    for (const PortReport& port : report.ports) {
        if (port.port == number) {
            return &port;
        }
    }
    return nullptr;
}

bool runCheck(ServerCheck& check, const QString& host, const QList<quint16>& ports = {})
{
    QSignalSpy finished(&check, &ServerCheck::finished);
    check.start(host, ports);
    return finished.wait(30000);
}

} // namespace

TEST(ServerCheckRealServers, PostfixOnItsThreePortsAtOnce)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a private Postfix needs root for its own set-up";
    }
    PrivateMtaOptions options;
    options.address = QString::fromLatin1(loopback::kCheckPostfix);
    options.plainPort = 25;
    options.startTlsPort = 587;
    options.implicitTlsPort = 465;
    options.login = true;
    QString why;
    const std::unique_ptr<PrivateMta> mta = PrivateMta::start(options, &why);
    ASSERT_TRUE(mta) << why.toStdString();

    ServerCheck check;
    // The server's certificate comes from a CA of its own, trusted as a send's CA file would be.
    check.setCaFile(mta->caCertificate());
    ASSERT_TRUE(runCheck(check, mta->address()));
    const ServerReport& report = check.report();
    const QString text = report.text();
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(report.sendCouldWork());
    ASSERT_EQ(report.ports.size(), 3);

    const PortReport* implicit = portOf(report, 465);
    ASSERT_NE(implicit, nullptr);
    EXPECT_TRUE(implicit->implicitTls);
    EXPECT_TRUE(implicit->works());
    EXPECT_TRUE(implicit->greeting.startsWith(u"220 "_qs));
    EXPECT_TRUE(implicit->ehloInClear.isEmpty());
    EXPECT_TRUE(implicit->tlsVersion.startsWith(u"TLSv1."_qs));
    ASSERT_FALSE(implicit->chain.isEmpty());
    EXPECT_TRUE(implicit->nameMatches);
    EXPECT_TRUE(implicit->chainTrusted);
    EXPECT_FALSE(implicit->underTls.authMechanisms.isEmpty());
    EXPECT_EQ(implicit->underTls.sizeLimit, options.messageSizeLimit);

    const PortReport* submission = portOf(report, 587);
    ASSERT_NE(submission, nullptr);
    EXPECT_TRUE(submission->works());
    EXPECT_TRUE(submission->startTlsOffered);
    EXPECT_TRUE(submission->tlsOpen);
    EXPECT_FALSE(submission->ehloInClear.isEmpty());
    EXPECT_FALSE(submission->ehloUnderTls.isEmpty());
    // Postfix with encryption required keeps its login methods until TLS runs.
    EXPECT_TRUE(submission->inClear.authMechanisms.isEmpty());
    EXPECT_FALSE(submission->underTls.authMechanisms.isEmpty());
    EXPECT_TRUE(submission->underTls.pipelining);

    const PortReport* relay = portOf(report, 25);
    ASSERT_NE(relay, nullptr);
    EXPECT_TRUE(relay->greeted());
    EXPECT_TRUE(relay->ehloAnswered);

    EXPECT_TRUE(text.contains(u"  - Use port 465 with TLS."_qs));
    EXPECT_TRUE(text.contains(u"  - The server takes at most 10.2 MB."_qs));
}

TEST(ServerCheckRealServers, AiosmtpdWithStartTlsAndALogin)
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
    ca->trustInThisProcess();
    SmtpServerProcess::Options options;
    options.tls = SmtpServerProcess::Options::Tls::StartTls;
    options.certificateFile = ca->certificateFile(TestCa::Certificate::Good);
    options.keyFile = ca->keyFile(TestCa::Certificate::Good);
    options.user = u"alice"_qs;
    options.password = u"never-sent-by-a-check"_qs;
    options.smtpUtf8 = true;
    const QString address = QString::fromLatin1(loopback::kCheckAiosmtpd);
    const auto server =
        SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, address, loopback::kPort, options, &why);
    ASSERT_TRUE(server) << why.toStdString();

    ServerCheck check;
    ASSERT_TRUE(runCheck(check, address, {loopback::kPort}));
    const ServerReport& report = check.report();
    const QString text = report.text();
    SCOPED_TRACE(text.toStdString());
    const PortReport& port = report.ports.constFirst();
    EXPECT_TRUE(port.works());
    EXPECT_TRUE(port.startTlsOffered);
    EXPECT_TRUE(port.inClear.authMechanisms.isEmpty());
    EXPECT_TRUE(port.underTls.authMechanisms.contains(u"PLAIN"_qs));
    EXPECT_TRUE(port.underTls.smtpUtf8);
    EXPECT_TRUE(port.underTls.eightBitMime);
    EXPECT_TRUE(text.contains(u"  Login offered in clear: no\n"_qs));
    EXPECT_TRUE(text.contains(u"  SMTPUTF8: yes\n"_qs));
    EXPECT_FALSE(text.contains(options.password));
    EXPECT_EQ(server->savedCount(), 0);
}
