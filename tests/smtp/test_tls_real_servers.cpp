// The client over TLS against a real server: aiosmtpd requiring STARTTLS, and aiosmtpd speaking TLS
// from the first byte, each with a certificate of the tests' own CA. The message must arrive whole
// and exact, and the server must have taken it over TLS. Skips only where aiosmtpd or openssl is
// missing.
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using Options = SmtpServerProcess::Options;
using Security = SendRequest::Security;

const QString kAddress = QString::fromLatin1(loopback::kTlsRealServers);

struct Case
{
    const char* name;
    Options::Tls tls;
    Security security;
};

class TlsRealServer : public ::testing::TestWithParam<Case>
{
};

TEST_P(TlsRealServer, MessageArrivesWholeOverTls)
{
    const Case& c = GetParam();
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    if (ca == nullptr) {
        GTEST_SKIP() << why.toStdString();
    }
    ca->trustInThisProcess();
    Options options = tlsOptions(*ca, c.tls);
    const auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, kAddress, loopback::kPort,
                                                 options, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    SessionRecorder host;
    host.security = c.security;
    host.subject = u"Over TLS"_qs;
    // Long lines, a lone dot and text beyond ASCII: quoted-printable through the TLS filter.
    host.message = u"First line\r\n.\r\n"_qs + QString(3000, u'x') + u"\r\nGr\u00FC\u00DFe\r\n"_qs;

    const QString typed = loopback::withPort(loopback::kTlsRealServers);
    host.send(typed);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
    EXPECT_EQ(host.boxes, QStringList());
    EXPECT_EQ(host.status, u"Status : Your e-mail is successfully sent."_qs);
    EXPECT_TRUE(host.statusLines.contains(u"Status : Starting encryption"_qs));

    ASSERT_TRUE(server->waitForMessages(1));
    const QJsonObject info = server->info(1);
    EXPECT_FALSE(info[u"tls"_qs].isNull()) << "the message came in clear";
    EXPECT_TRUE(info[u"helo"_qs].toString().startsWith(u'[')) << info[u"helo"_qs].toString().toStdString();
    EXPECT_EQ(info[u"mail_from"_qs].toString(), u"alice@example.org"_qs);
    EXPECT_EQ(info[u"rcpt_tos"_qs].toArray(), QJsonArray{u"bob@example.net"_qs});
    EXPECT_EQ(info[u"subject"_qs].toString(), u"Over TLS"_qs);
    EXPECT_EQ(server->body(1).toStdString(), host.message.toUtf8().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Aiosmtpd, TlsRealServer,
                         ::testing::Values(Case{"StartTlsRequired", Options::Tls::StartTls, Security::StartTls},
                                           Case{"ImplicitTls", Options::Tls::Implicit, Security::Tls}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
