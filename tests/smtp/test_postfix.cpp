// The client against a real MTA: a private Postfix of the tests' own (tests/support/private_mta.h)
// with its own configuration, queue and Maildir, and Dovecot checking logins. One server takes mail
// without a login: in clear with the common reject_non_fqdn_helo_hostname, and over STARTTLS on 587
// and TLS on 465. The other takes mail on 587 and 465 only after a login. Postfix's own set-up needs
// root; without it this program skips and says so.
#include "support/loopback_addresses.h"
#include "support/private_mta.h"
#include "support/session_recorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Security = SendRequest::Security;

constexpr quint16 kStartTlsPort = 587;
constexpr quint16 kImplicitTlsPort = 465;
const QString kRecipient = u"bob@"_qs + PrivateMta::domain();

std::unique_ptr<PrivateMta> startServer(const char* address, bool login, QString* why)
{
    PrivateMtaOptions options;
    options.address = QString::fromLatin1(address);
    options.plainPort = login ? 0 : loopback::kPort;
    options.startTlsPort = kStartTlsPort;
    options.implicitTlsPort = kImplicitTlsPort;
    options.login = login;
    options.rejectBareHelo = true;
    return PrivateMta::start(options, why);
}

class PostfixTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite()
    {
        open.reset();
        withLogin.reset();
    }

    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a private Postfix needs root for its own set-up";
        }
    }

    // Starts the server on first use; fails the test when it does not start.
    static PrivateMta* server(std::unique_ptr<PrivateMta>& slot, const char* address, bool login)
    {
        if (!slot) {
            QString why;
            slot = startServer(address, login, &why);
            EXPECT_TRUE(slot) << why.toStdString();
        }
        return slot.get();
    }

    // Sends the standard message through `mta` and waits until the window would be ready again.
    void send(SessionRecorder& host, PrivateMta* mta, quint16 port, Security security)
    {
        host.security = security;
        // The server's certificate comes from a CA of its own, trusted as a self-hosting person would:
        // as the request's extra CA file, besides the system's store.
        host.caFile = mta->caCertificate();
        host.send(mta->address() + u':' + QString::number(port));
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
    }

    static std::unique_ptr<PrivateMta> open;
    static std::unique_ptr<PrivateMta> withLogin;
};

std::unique_ptr<PrivateMta> PostfixTest::open;
std::unique_ptr<PrivateMta> PostfixTest::withLogin;

// HELO with the address literal passes the rule that refused the sender's user part.
TEST_F(PostfixTest, PlainPathDeliversPastTheHeloRule)
{
    PrivateMta* mta = server(open, loopback::kPostfixOpen, false);
    ASSERT_TRUE(mta);
    SessionRecorder host;
    host.to = kRecipient;
    send(host, mta, loopback::kPort, Security::Automatic);
    EXPECT_EQ(host.boxes, QStringList());
    EXPECT_EQ(host.status, u"Status : Your e-mail is successfully sent."_qs);
    ASSERT_TRUE(mta->waitForMessages(1));
    EXPECT_TRUE(mta->message(1).contains("Subject:Hello"));
}

// Explicit modes on their ports, and Automatic on 465 and 587: the port-to-mode rule end to end.
TEST_F(PostfixTest, EncryptedModesDeliver)
{
    PrivateMta* mta = server(open, loopback::kPostfixOpen, false);
    ASSERT_TRUE(mta);
    const std::tuple<quint16, Security> rows[] = {
        {kImplicitTlsPort, Security::Tls},
        {kStartTlsPort, Security::StartTls},
        {kImplicitTlsPort, Security::Automatic},
        {kStartTlsPort, Security::Automatic},
    };
    int delivered = mta->messageCount();
    for (const auto& [port, security] : rows) {
        SCOPED_TRACE(port);
        SessionRecorder host;
        host.subject = u"Encrypted %1"_qs.arg(port);
        host.to = kRecipient;
        send(host, mta, port, security);
        EXPECT_EQ(host.boxes, QStringList());
        EXPECT_TRUE(host.statusLines.contains(u"Status : Starting encryption"_qs));
        ASSERT_TRUE(mta->waitForMessages(++delivered));
        // Postfix names the protocol in the Received header it adds: ESMTPS is ESMTP over TLS.
        EXPECT_TRUE(mta->message(delivered).contains("with ESMTPS ")) << mta->message(delivered).left(600).toStdString();
    }
}

// With a login on 587 and 465 (Automatic); a wrong password gets the refusal box.
TEST_F(PostfixTest, LoginThroughDovecot)
{
    PrivateMta* mta = server(withLogin, loopback::kPostfixLogin, true);
    ASSERT_TRUE(mta);
    const QString password = QString::fromUtf8(mta->password());
    int delivered = mta->messageCount();
    for (const quint16 port : {kStartTlsPort, kImplicitTlsPort}) {
        SCOPED_TRACE(port);
        SessionRecorder host;
        host.user = mta->user();
        host.password = password;
        host.to = u"carol@example.net"_qs; // relayed only after the login
        send(host, mta, port, Security::Automatic);
        EXPECT_EQ(host.boxes.size(), 0) << "a box after the login";
        EXPECT_TRUE(host.statusLines.contains(u"Status : Logging in"_qs));
        ASSERT_TRUE(mta->waitForMessages(++delivered));
    }

    SessionRecorder wrong;
    wrong.to = kRecipient;
    wrong.user = mta->user();
    wrong.password = password + u'x';
    send(wrong, mta, kStartTlsPort, Security::Automatic);
    ASSERT_EQ(wrong.boxes.size(), 1);
    EXPECT_TRUE(wrong.boxes.constFirst().startsWith(u"SMTP Error|The server refused the user name or password.\n\n535"_qs));

    // Without a login the relay rule refuses the recipient: the box shows Postfix's own words.
    SessionRecorder none;
    none.to = u"carol@example.net"_qs;
    send(none, mta, kStartTlsPort, Security::Automatic);
    ASSERT_EQ(none.boxes.size(), 1);
    EXPECT_TRUE(none.boxes.constFirst().startsWith(u"SMTP Error|SMTP Error : 554"_qs)) << none.boxes.constFirst().toStdString();

    for (const SessionRecorder* host : {&wrong, &none}) {
        for (const QString& text : host->statusLines + host->boxes) {
            EXPECT_FALSE(text.contains(password)) << "a status line or box shows the password";
        }
    }
    EXPECT_FALSE(mta->log().contains(mta->password()));
}

} // namespace
