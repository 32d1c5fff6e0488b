// The server check against scripted servers, for what no real server does on demand: a capability
// list that changes after TLS, certificates that fail their check, servers that never greet. The
// check runs on the program's own connection and TLS filter, as a send would.
#include "servercheck/ServerCheck.h"
#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"
#include "support/test_ca.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Certificate = TestCa::Certificate;

const QString kScripted = QString::fromLatin1(loopback::kCheckScripted);

const TestCa* trustedCa()
{
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    EXPECT_NE(ca, nullptr) << why.toStdString();
    if (ca) {
        ca->trustInThisProcess();
    }
    return ca;
}

// Runs a check to its end; false when it did not end within `timeoutMs`.
bool runCheck(ServerCheck& check, const QString& host, const QList<quint16>& ports, int timeoutMs = 20000)
{
    QSignalSpy finished(&check, &ServerCheck::finished);
    check.start(host, ports);
    return finished.wait(timeoutMs);
}

// The commands the server received, without their arguments.
QStringList verbs(const QByteArray& received)
{
    QStringList words;
    for (const QByteArray& line : received.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            words << QString::fromLatin1(line.trimmed().split(' ').constFirst());
        }
    }
    return words;
}

// A STARTTLS dialogue up to the handshake, the certificate given by the test.
QList<QByteArray> startTlsScript(QList<QByteArray> afterHandshake)
{
    QList<QByteArray> script{
        "S220 scripted ESMTP\r\n", "C", "S250-scripted\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n", "C",
        "S220 go ahead\r\n",       "T"};
    return script + afterHandshake;
}

} // namespace

// What the server offers in clear is not what it offers under TLS: both lists are reported, the
// send goes by the one under TLS, and the login offered in clear is named. Nothing but EHLO,
// STARTTLS, EHLO and QUIT reaches the server.
TEST(ServerCheck, ReportsTheCapabilitiesBeforeAndAfterTls)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    ScriptedSmtpServer server(startTlsScript(
        {"C",
         "S250-scripted\r\n250-AUTH XOAUTH2\r\n250-SIZE 25000000\r\n250-PIPELINING\r\n250-CHUNKING\r\n"
         "250-DSN\r\n250-8BITMIME\r\n250 REQUIRETLS\r\n",
         "C", "S221 bye\r\n", "X"}));
    server.useCertificate(ca->certificateFile(Certificate::Good), ca->keyFile(Certificate::Good));
    ASSERT_TRUE(server.listen(kScripted));

    ServerCheck check;
    ASSERT_TRUE(runCheck(check, kScripted, {loopback::kPort}));

    const ServerReport& report = check.report();
    ASSERT_EQ(report.ports.size(), 1);
    const PortReport& port = report.ports.constFirst();
    EXPECT_TRUE(port.works()) << report.text().toStdString();
    EXPECT_EQ(port.ending, PortReport::Ending::Completed);
    EXPECT_EQ(port.addressesTried, QStringList{kScripted});
    EXPECT_EQ(port.answeredBy, kScripted);
    EXPECT_EQ(port.greeting, u"220 scripted ESMTP"_qs);
    EXPECT_TRUE(port.startTlsOffered);
    EXPECT_EQ(port.inClear.authMechanisms, (QStringList{u"PLAIN"_qs, u"LOGIN"_qs}));
    EXPECT_EQ(port.underTls.authMechanisms, QStringList{u"XOAUTH2"_qs});
    EXPECT_TRUE(port.tlsVersion.startsWith(u"TLSv1."_qs)) << port.tlsVersion.toStdString();
    EXPECT_FALSE(port.tlsCipher.isEmpty());
    ASSERT_FALSE(port.chain.isEmpty());
    EXPECT_TRUE(port.nameMatches);
    EXPECT_TRUE(port.chainTrusted);
    EXPECT_TRUE(server.encrypted());
    EXPECT_EQ(verbs(server.received()), (QStringList{u"EHLO"_qs, u"STARTTLS"_qs, u"EHLO"_qs, u"QUIT"_qs}));

    const QString text = report.text();
    for (const QString& line :
         {u"  STARTTLS offered: yes"_qs, u"  Login methods: XOAUTH2"_qs, u"  Login offered in clear: yes"_qs,
          u"  SIZE: 25000000 bytes (25 MB)"_qs, u"  PIPELINING: yes"_qs, u"  CHUNKING: yes"_qs,
          u"  DSN: yes"_qs, u"  REQUIRETLS: yes"_qs, u"  SMTPUTF8: no"_qs, u"  Chain trusted: yes"_qs,
          u"  Name matches: yes"_qs, u"  Certificate check: passed"_qs, u"    AUTH PLAIN LOGIN"_qs,
          u"    AUTH XOAUTH2"_qs, u"  - The server offers only XOAUTH2: choose a sign-in with OAuth2."_qs,
          u"  - The server takes at most 25 MB."_qs, u"  - Use port 2525 with STARTTLS."_qs}) {
        EXPECT_TRUE(text.split(u'\n').contains(line)) << line.toStdString() << "\nin\n" << text.toStdString();
    }
    EXPECT_TRUE(text.contains(u"Port 2525 offers a login before encryption"_qs)) << text.toStdString();
}

// A certificate that fails its check stops the check as it stops a send, and the report still shows
// the chain and says which part failed: the name, the dates or the trust.
TEST(ServerCheck, ACertificateThatFailsItsCheckIsDescribedAndStops)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    struct Row
    {
        Certificate certificate;
        bool nameMatches;
        bool chainTrusted;
        QString reason;
    };
    const Row rows[] = {
        {Certificate::Expired, true, true, u"certificate has expired"_qs},
        {Certificate::OtherName, false, true, u"IP address mismatch"_qs},
        {Certificate::UnknownCa, true, false, u"unable to get local issuer certificate"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(TestCa::name(row.certificate).toStdString());
        ScriptedSmtpServer server(startTlsScript({"C", "S250 scripted\r\n", "C", "S221 bye\r\n"}));
        server.useCertificate(ca->certificateFile(row.certificate), ca->keyFile(row.certificate));
        ASSERT_TRUE(server.listen(kScripted));

        ServerCheck check;
        ASSERT_TRUE(runCheck(check, kScripted, {loopback::kPort}));
        const ServerReport& report = check.report();
        const PortReport& port = report.ports.constFirst();
        EXPECT_FALSE(port.works());
        EXPECT_FALSE(report.sendCouldWork());
        EXPECT_EQ(port.ending, PortReport::Ending::TlsFailed);
        EXPECT_EQ(port.certificateProblem, row.reason);
        ASSERT_FALSE(port.chain.isEmpty());
        EXPECT_EQ(port.nameMatches, row.nameMatches);
        EXPECT_EQ(port.chainTrusted, row.chainTrusted);
        // Nothing went over the connection the check did not trust.
        EXPECT_EQ(verbs(server.received()), (QStringList{u"EHLO"_qs, u"STARTTLS"_qs}));
        EXPECT_TRUE(report.text().contains(
            u"Port 2525: the certificate failed its check (%1): a send there will stop."_qs.arg(row.reason)))
            << report.text().toStdString();
    }
}

// Servers that take the connection and never greet: each port gives up after the greeting's limit,
// and the ports are checked at once, so three of them take about as long as one.
TEST(ServerCheck, SilentServersEndAtTheGreetingsLimitAllAtOnce)
{
    const QString address = QString::fromLatin1(loopback::kCheckSilent);
    const QList<quint16> ports{2525, 2526, 2527};
    std::vector<std::unique_ptr<ScriptedSmtpServer>> servers;
    for (const quint16 port : ports) {
        servers.push_back(std::make_unique<ScriptedSmtpServer>(QList<QByteArray>{"C"}));
        ASSERT_TRUE(servers.back()->listen(address, port));
    }
    SmtpTimeLimits limits;
    limits.set(SmtpWait::Greeting, std::chrono::milliseconds(1500));
    ServerCheck check;
    check.setTimeLimits(limits);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(runCheck(check, address, ports, 10000));
    // One after another would take 4.5 s.
    EXPECT_LT(clock.elapsed(), 3000);

    const ServerReport& report = check.report();
    ASSERT_EQ(report.ports.size(), 3);
    for (const PortReport& port : report.ports) {
        EXPECT_EQ(port.ending, PortReport::Ending::TimedOut) << port.port;
        EXPECT_EQ(port.answeredBy, address);
        EXPECT_EQ(port.problem, u"no answer: the greeting did not come within 1.5 s"_qs);
    }
    EXPECT_FALSE(report.sendCouldWork());
    EXPECT_FALSE(report.hostUnknown());
    for (const auto& server : servers) {
        EXPECT_TRUE(server->received().isEmpty());
    }
}

// What a send would need, from the findings alone.
TEST(ServerReport, SaysWhatASendWouldNeed)
{
    const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    PortReport port;
    port.port = 587;
    port.greeting = u"220 ready"_qs;
    port.ehloAnswered = true;
    port.startTlsOffered = true;
    port.tlsTried = true;
    port.tlsOpen = true;
    port.nameMatches = true;
    port.chainTrusted = true;
    port.chain = {{u"CN=smtp.office365.com"_qs, u"CN=Some CA"_qs, now.addDays(-60), now.addDays(3)}};
    port.underTls.authMechanisms = {u"XOAUTH2"_qs};
    port.underTls.size = true;
    port.underTls.sizeLimit = 37748736;
    ServerReport report{u"smtp.office365.com"_qs, now, {port}};

    EXPECT_EQ(
        report.advice(),
        (QStringList{u"Use port 587 with STARTTLS."_qs,
                     u"The server offers only XOAUTH2: choose Microsoft account (OAuth2)."_qs,
                     u"The certificate expires in 3 days."_qs, u"The server takes at most 37.7 MB."_qs}));
    EXPECT_TRUE(report.text().contains(
        u"Valid from 2026-10-15 12:00 UTC until 2026-12-17 12:00 UTC (3 days left)"_qs))
        << report.text().toStdString();

    // STARTTLS offered but not started is no working port, however well the rest went.
    report.ports.first().tlsOpen = false;
    EXPECT_FALSE(report.sendCouldWork());
}
