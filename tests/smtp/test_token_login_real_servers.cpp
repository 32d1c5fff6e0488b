// Logging in with an OAuth2 access token to aiosmtpd, which takes the token only with OAUTHBEARER
// (checking the host and port it names) and XOAUTH2, and refuses a wrong one as providers do: a 334
// of base64 JSON, then 535 once the client answered it as its mechanism requires. The token
// appears in no status line, box or outcome. Skips only where aiosmtpd or openssl is missing.
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"
#include "support/tls_login_server_test.h"

#include <gtest/gtest.h>

namespace {

using Options = SmtpServerProcess::Options;
using Security = SendRequest::Security;
using Kind = SmtpOutcome::Kind;

const QString kUser = u"alice@example.org"_qs;
const QString kToken = u"ya29.A0+token/from=the/test"_qs;

struct Case
{
    const char* name;
    Options::Tls tls;
    Security security;
    QStringList excluded;
    QString token;
    Kind kind;
    QString tokenStatus;
};

class TokenLoginRealServer : public TlsLoginServerTest<Case>
{
protected:
    void SetUp() override { startServer(loopback::kTokenLoginAiosmtpd, kUser, kToken, true); }
};

TEST_P(TokenLoginRealServer, LoginThenMessage)
{
    const Case& c = GetParam();
    SessionRecorder host;
    host.security = c.security;
    host.user = kUser;
    host.password = c.token;
    host.secret = LoginSecret::BearerToken;
    host.send(loopback::withPort(loopback::kTokenLoginAiosmtpd));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000));

    ASSERT_EQ(host.outcomes.size(), 1);
    const SmtpOutcome& outcome = host.outcomes.constFirst();
    EXPECT_EQ(outcome.kind, c.kind) << outcome.reply.toStdString();
    EXPECT_EQ(outcome.tokenStatus, c.tokenStatus);
    for (const QString& text : host.statusLines + host.boxes + QStringList{outcome.reply}) {
        EXPECT_FALSE(text.contains(c.token)) << "a status line, box or outcome shows the token";
    }
    if (c.kind != Kind::Sent) {
        EXPECT_TRUE(outcome.reply.startsWith(u"535 "_qs)) << outcome.reply.toStdString();
        EXPECT_EQ(login.server->savedCount(), 0);
        return;
    }
    expectDeliveredUnder(kUser);
}

INSTANTIATE_TEST_SUITE_P(
    Aiosmtpd, TokenLoginRealServer,
    ::testing::Values(
        Case{"OAuthBearerOverStartTls", Options::Tls::StartTls, Security::StartTls, {}, kToken, Kind::Sent, QString()},
        Case{"XOAuth2OverImplicitTls", Options::Tls::Implicit, Security::Tls, {u"OAUTHBEARER"_qs}, kToken, Kind::Sent,
             QString()},
        Case{"OAuthBearerWrongToken", Options::Tls::StartTls, Security::StartTls, {}, u"ya29.revoked"_qs,
             Kind::TokenRefused, u"invalid_token"_qs},
        Case{"XOAuth2WrongToken", Options::Tls::StartTls, Security::StartTls, {u"OAUTHBEARER"_qs}, u"ya29.revoked"_qs,
             Kind::TokenRefused, u"401"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
