// A token from the tests' authorization server logs in to a real MTA: the private Postfix with
// Dovecot's oauth2 passdb, which asks the authorization server's introspection address about each
// token. STARTTLS on 587 offers both token mechanisms (OAUTHBEARER is chosen); TLS on 465 offers
// XOAUTH2 alone. A token the server revoked is refused with the 334 JSON and then 535. No token is
// in a status line, a box, or Postfix's and Dovecot's logs. Postfix's own set-up needs root;
// without it this program skips and says so.
#include "common/SecretBytes.h"
#include "support/loopback_addresses.h"
#include "support/oauth_server.h"
#include "support/private_mta.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr quint16 kAuthorizationPort = 8443;
constexpr quint16 kStartTlsPort = 587;
constexpr quint16 kImplicitTlsPort = 465;
const QString kUser = u"alice@example.org"_qs;

// Signs in through the scripted browser; the access token, or empty.
QByteArray signIn(const OAuthServerProcess& server, const TestCa& ca)
{
    const SecretBytes token = signInThroughBrowser(server, ca, kUser);
    return QByteArray(token.data(), qsizetype(token.size()));
}

void revoke(const OAuthServerProcess& server, const TestCa& ca, const QByteArray& token)
{
    QNetworkAccessManager network;
    QNetworkRequest request(server.url(u"/revoke"_qs));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(ca.caFile()));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(network.post(request, "token=" + QUrl::toPercentEncoding(token)));
    QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
}

TEST(TokenPostfix, TokenLogsInWithBothMechanismsAndDelivers)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a private Postfix needs root for its own set-up";
    }
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    ASSERT_NE(ca, nullptr) << why.toStdString();
    const auto authorization = OAuthServerProcess::start(QString::fromLatin1(loopback::kOAuthServerForMta),
                                                         kAuthorizationPort, *ca, &why);
    if (!authorization) {
        GTEST_SKIP() << why.toStdString();
    }
    PrivateMtaOptions options;
    options.address = QString::fromLatin1(loopback::kPostfixOAuth2);
    options.startTlsPort = kStartTlsPort;
    options.implicitTlsPort = kImplicitTlsPort;
    options.user = kUser;
    options.oauth2IntrospectionUrl = authorization->url(u"/introspect"_qs).toString();
    options.oauth2CaFile = ca->caFile();
    options.implicitTlsMechanisms = u"xoauth2"_qs;
    const auto mta = PrivateMta::start(options, &why);
    ASSERT_TRUE(mta) << why.toStdString();

    const QByteArray token = signIn(*authorization, *ca);
    ASSERT_FALSE(token.isEmpty());
    const auto send = [&](SessionRecorder& host, quint16 port) {
        host.user = kUser;
        host.password = QString::fromUtf8(token);
        host.secret = LoginSecret::BearerToken;
        host.to = u"carol@example.net"_qs; // relayed only after the login
        host.caFile = mta->caCertificate();
        host.send(mta->address() + u':' + QString::number(port));
        EXPECT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000));
        for (const QString& text : host.statusLines + host.boxes) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(token))) << "a status line or box shows the token";
        }
    };

    int delivered = mta->messageCount();
    for (const quint16 port : {kStartTlsPort, kImplicitTlsPort}) {
        SCOPED_TRACE(port);
        SessionRecorder host;
        send(host, port);
        ASSERT_EQ(host.outcomes.size(), 1);
        ASSERT_EQ(host.outcomes.constFirst().kind, SmtpOutcome::Kind::Sent)
            << host.outcomes.constFirst().reply.toStdString() << QByteArray(mta->log()).replace(token, "<token>").right(3000).toStdString();
        ASSERT_TRUE(mta->waitForMessages(++delivered));
    }
    const QByteArray log = mta->log();
    EXPECT_TRUE(log.contains("sasl_method=OAUTHBEARER, sasl_username=" + kUser.toUtf8()));
    EXPECT_TRUE(log.contains("sasl_method=XOAUTH2, sasl_username=" + kUser.toUtf8()));

    // Revoked, the token is refused in the mechanism's own way, then with 535.
    revoke(*authorization, *ca, token);
    SessionRecorder refused;
    send(refused, kStartTlsPort);
    ASSERT_EQ(refused.outcomes.size(), 1);
    const SmtpOutcome& outcome = refused.outcomes.constFirst();
    EXPECT_EQ(outcome.kind, SmtpOutcome::Kind::TokenRefused) << outcome.reply.toStdString();
    EXPECT_FALSE(outcome.tokenStatus.isEmpty());
    EXPECT_EQ(mta->messageCount(), delivered);

    EXPECT_FALSE(mta->log().contains(token)) << "Postfix's or Dovecot's log shows the token";
}

} // namespace
