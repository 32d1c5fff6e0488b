// Logging in to aiosmtpd, which takes mail only after a login over TLS: STARTTLS with PLAIN,
// implicit TLS with LOGIN alone, and a wrong password. The message arrives whole with the login it
// came under; the password appears in no status line or box. Skips only where aiosmtpd or openssl
// is missing.
#include "send/SendWords.h"
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"
#include "support/tls_login_server_test.h"

#include <gtest/gtest.h>

namespace {

using Options = SmtpServerProcess::Options;
using Security = SendRequest::Security;

const QString kUser = u"alice"_qs;
const QString kPassword = u"correct horse 42"_qs;

struct Case
{
    const char* name;
    Options::Tls tls;
    Security security;
    QStringList excluded;
    QString password;
    bool delivered;
};

class LoginRealServer : public TlsLoginServerTest<Case>
{
protected:
    void SetUp() override { startServer(loopback::kLoginRealServers, kUser, kPassword, false); }
};

TEST_P(LoginRealServer, LoginThenMessage)
{
    const Case& c = GetParam();
    SessionRecorder host;
    host.security = c.security;
    host.user = c.password.isEmpty() ? QString() : kUser;
    host.password = c.password;
    host.send(loopback::withPort(loopback::kLoginRealServers));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000));

    EXPECT_EQ(host.statusLines.contains(u"Status : Logging in"_qs), !c.password.isEmpty());
    for (const QString& text : host.statusLines + host.boxes) {
        if (!c.password.isEmpty()) {
            EXPECT_FALSE(text.contains(c.password)) << "a status line or box shows the password";
            EXPECT_FALSE(text.contains(QString::fromLatin1(c.password.toUtf8().toBase64())));
        }
    }
    if (c.password.isEmpty()) {
        // No login at all: aiosmtpd refuses the sender with 530, and the box says what it wants.
        ASSERT_EQ(host.boxes.size(), 1);
        EXPECT_TRUE(host.boxes.constFirst().startsWith(u"SMTP Error|SMTP Error : 530"_qs));
        EXPECT_TRUE(host.boxes.constFirst().endsWith(u"\nThe server wants a login."_qs + SendWords::kSeeLog));
        return;
    }
    if (!c.delivered) {
        ASSERT_EQ(host.boxes.size(), 1);
        EXPECT_TRUE(host.boxes.constFirst().startsWith(
            u"SMTP Error|The server refused the user name or password.\n\n535 "_qs));
        return;
    }
    EXPECT_EQ(host.status, u"Status : Your e-mail is successfully sent."_qs);
    expectDeliveredUnder(kUser);
}

INSTANTIATE_TEST_SUITE_P(
    Aiosmtpd, LoginRealServer,
    ::testing::Values(Case{"StartTlsPlain", Options::Tls::StartTls, Security::StartTls, {}, kPassword, true},
                      Case{"ImplicitTlsLoginOnly", Options::Tls::Implicit, Security::Tls, {u"PLAIN"_qs}, kPassword,
                           true},
                      Case{"WrongPassword", Options::Tls::StartTls, Security::StartTls, {}, u"wrong"_qs, false},
                      Case{"NoLogin", Options::Tls::StartTls, Security::StartTls, {}, QString(), false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
