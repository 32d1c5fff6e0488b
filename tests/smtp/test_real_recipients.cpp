// Several recipients and international addresses against real servers on loopback: every recipient
// gets the mail or none does, and what the servers record is what was typed. Skips only where
// aiosmtpd, smtp-sink or openssl is missing.
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using Kind = SmtpServerProcess::Kind;
using Options = SmtpServerProcess::Options;

const QString kSent = u"Status : Your e-mail is successfully sent."_qs;

QJsonArray jsonArray(const QStringList& texts)
{
    return QJsonArray::fromStringList(texts);
}

// Sends from a fresh host and waits for the end; the host keeps its boxes and status lines.
void sendTo(SessionRecorder& host, const char* address)
{
    host.send(loopback::withPort(address));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
}

class ThreeRecipients : public ::testing::TestWithParam<Kind>
{
};

TEST_P(ThreeRecipients, EveryOneInTheEnvelopeAndTheHeader)
{
    const char* address =
        GetParam() == Kind::Aiosmtpd ? loopback::kRecipientsAiosmtpd : loopback::kRecipientsSink;
    QString why;
    const auto server =
        SmtpServerProcess::start(GetParam(), QString::fromLatin1(address), loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    SessionRecorder host;
    host.to =
        uR"("Smith, Ann" <ann@example.net>; bob@example.net, Carl <carl@)"_qs + u"b\u00FCcher.example>,"_qs;
    sendTo(host, address);
    EXPECT_EQ(host.boxes, QStringList());
    EXPECT_EQ(host.status, kSent);

    ASSERT_TRUE(server->waitForMessages(1));
    const QJsonObject info = server->info(1);
    EXPECT_EQ(info[u"rcpt_tos"_qs].toArray(),
              jsonArray({u"ann@example.net"_qs, u"bob@example.net"_qs, u"carl@xn--bcher-kva.example"_qs}));
    EXPECT_EQ(info[u"to"_qs].toString(),
              uR"("Smith, Ann" <ann@example.net>, bob@example.net, Carl <carl@xn--bcher-kva.example>)"_qs);
    EXPECT_EQ(info[u"defects"_qs].toArray(), QJsonArray());
}

INSTANTIATE_TEST_SUITE_P(Servers, ThreeRecipients, ::testing::Values(Kind::Aiosmtpd, Kind::SmtpSink),
                         [](const auto& info) {
                             return info.param == Kind::Aiosmtpd ? "aiosmtpd" : "smtp_sink";
                         });

// aiosmtpd refuses some recipients: the box lists each with the server's reply and nobody gets the
// mail.
TEST(RefusedRecipients, NothingDeliveredAndEveryRefusalListed)
{
    const std::pair<QStringList, QStringList> rows[] = {
        {{u"nobody@example.net"_qs}, {u"nobody@example.net"_qs}},
        {{u"ann@example.net"_qs, u"carl@example.net"_qs}, {u"ann@example.net"_qs, u"carl@example.net"_qs}},
    };
    for (const auto& [refused, listed] : rows) {
        SCOPED_TRACE(refused.join(u' ').toStdString());
        Options options;
        options.refusedRecipients = refused;
        QString why;
        const auto server =
            SmtpServerProcess::start(Kind::Aiosmtpd, QString::fromLatin1(loopback::kRecipientsAiosmtpd),
                                     loopback::kPort, options, &why);
        if (!server) {
            GTEST_SKIP() << why.toStdString();
        }
        SessionRecorder host;
        host.to = u"ann@example.net, nobody@example.net, carl@example.net"_qs;
        sendTo(host, loopback::kRecipientsAiosmtpd);
        QStringList lines;
        for (const QString& address : listed) {
            lines.append(address + u": 550 5.1.1 <"_qs + address + u">: Recipient address rejected"_qs);
        }
        EXPECT_EQ(host.boxes,
                  QStringList{
                      SessionRecorder::withLog(u"SMTP Error|The server refused these recipients, so the e-mail was "
                                         u"sent to no one:\n"_qs
                                         + lines.join(u'\n'))});
        // QUIT has been answered, so the server has seen the whole session: no DATA came.
        EXPECT_EQ(server->savedCount(), 0);
    }
}

// A local part beyond ASCII over STARTTLS goes to aiosmtpd with SMTPUTF8 on and is refused by one
// with it off.
TEST(InternationalAddresses, DeliveredWhereSmtpUtf8IsOffered)
{
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    if (ca == nullptr) {
        GTEST_SKIP() << why.toStdString();
    }
    ca->trustInThisProcess();
    for (const bool smtpUtf8 : {true, false}) {
        SCOPED_TRACE(smtpUtf8 ? "SMTPUTF8 on" : "SMTPUTF8 off");
        Options options;
        options.tls = Options::Tls::StartTls;
        options.certificateFile = ca->certificateFile(TestCa::Certificate::Good);
        options.keyFile = ca->keyFile(TestCa::Certificate::Good);
        options.smtpUtf8 = smtpUtf8;
        const auto server = SmtpServerProcess::start(
            Kind::Aiosmtpd, QString::fromLatin1(loopback::kRecipientsTls), loopback::kPort, options, &why);
        if (!server) {
            GTEST_SKIP() << why.toStdString();
        }
        SessionRecorder host;
        host.security = SendRequest::Security::StartTls;
        host.from = u"\u00C5sa <\u00E5sa@example.org>"_qs;
        host.to = u"J\u00FCrgen <j\u00FCrgen@b\u00FCcher.example>, bob@example.net"_qs;
        sendTo(host, loopback::kRecipientsTls);
        if (!smtpUtf8) {
            EXPECT_EQ(host.boxes,
                      QStringList{SessionRecorder::withLog(
                          u"SMTP Error|The server does not accept international addresses (SMTPUTF8)."_qs)});
            EXPECT_EQ(server->savedCount(), 0);
            continue;
        }
        EXPECT_EQ(host.boxes, QStringList());
        EXPECT_EQ(host.status, kSent);
        ASSERT_TRUE(server->waitForMessages(1));
        const QJsonObject info = server->info(1);
        EXPECT_EQ(info[u"mail_from"_qs].toString(), u"\u00E5sa@example.org"_qs);
        EXPECT_EQ(info[u"mail_options"_qs].toArray(), jsonArray({u"SMTPUTF8"_qs}));
        EXPECT_EQ(info[u"rcpt_tos"_qs].toArray(),
                  jsonArray({u"j\u00FCrgen@xn--bcher-kva.example"_qs, u"bob@example.net"_qs}));
        EXPECT_EQ(info[u"to"_qs].toString(),
                  u"J\u00FCrgen <j\u00FCrgen@xn--bcher-kva.example>, bob@example.net"_qs);
        EXPECT_EQ(info[u"from"_qs].toString(), u"\u00C5sa <\u00E5sa@example.org>"_qs);
    }
}

} // namespace
