// A send that signs in with OAuth2, through the real SendSession and Credentials (no keyring: the
// tokens are held for the run): the tests' authorization server (oauthlib, HTTPS with the tests'
// CA), a scripted browser that consents and follows the redirect, and aiosmtpd asking that server
// whether a token is active. The first send signs in through the browser, the next uses the token
// held, one near its expiry is renewed first, a token the server refuses is renewed once and sent on
// a new connection, a refused renewal opens the browser again, a second refusal is shown with the
// user and the server's status, and Cancel ends the send with nothing connected. Every row checks
// that no token or code is in a status line or box.
#include "message/StringMessageSource.h"
#include "send/SendSession.h"
#include "send/SendWords.h"
#include "settings/Credentials.h"
#include "support/loopback_addresses.h"
#include "support/oauth_lab.h"
#include "support/scripted_browser.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Phase = SendSession::Phase;
using Options = SmtpServerProcess::Options;

const QString kUser = u"alice@example.org"_qs;

class SendSessionOAuth2 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lab = OAuthLab::start(loopback::kSessionOAuthServer, loopback::kSessionTokenSmtp, kUser, &why);
        if (lab) {
            ca = lab->ca;
            oauth = lab->oauth.get();
            smtp = lab->smtp.get();
        }
    }

    static void TearDownTestSuite() { lab.reset(); }

    void SetUp() override
    {
        if (smtp == nullptr) {
            GTEST_SKIP() << why.toStdString();
        }
        browser = std::make_unique<ScriptedBrowser>(*ca);
        credentials.useForThisRun(lab->settings());
        // The browser consents a moment after it was opened, as a person does; with `consent`
        // false nobody ever finishes the sign-in.
        session.signIn().setOpener([this](const QUrl& url) {
            ++browserOpened;
            statusAtBrowser = session.status();
            if (consent) {
                QTimer::singleShot(0, &session, [this, url] { follow(url); });
            }
            return true;
        });
        QObject::connect(&session, &SendSession::statusChanged, [this](const QString& s) { statuses.append(s); });
        QObject::connect(&session, &SendSession::phaseChanged, [this](Phase p) { phases.append(p); });
        QObject::connect(&session, &SendSession::signInWanted, [this](const QString& p) { providers.append(p); });
        QObject::connect(&session, &SendSession::signInFailed, [this](const QString& w) { boxes.append(w); });
        QObject::connect(&session, &SendSession::finished, [this](const SmtpOutcome& outcome) {
            outcomes.append(outcome);
            if (!outcome.isSent()) {
                boxes.append(outcome.kind == SmtpOutcome::Kind::TokenRefused
                                 ? SendWords::signInRefused(outcome, kUser)
                                 : SendWords::errorBox(outcome, server));
            }
        });
    }

    void TearDown() override
    {
        keepTokens();
        for (const QString& text : statuses + boxes) {
            for (const QByteArray& secret : secrets) {
                EXPECT_FALSE(!secret.isEmpty() && text.contains(QString::fromUtf8(secret)))
                    << "a status line or box shows a secret";
            }
        }
    }

    void follow(const QUrl& url)
    {
        const ScriptedBrowser::Page page = browser->get(url);
        secrets.append(QUrlQuery(page.location).queryItemValue(u"code"_qs, QUrl::FullyDecoded).toUtf8());
        EXPECT_EQ(page.status, 302) << page.text.toStdString();
        const ScriptedBrowser::Page answer = browser->get(page.location);
        EXPECT_EQ(answer.status, 200) << answer.text.toStdString();
    }

    QString key() const { return Credentials::keyFor(kUser, server); }

    // The tokens held now, for the check that no text shows them.
    void keepTokens()
    {
        for (const SecretBytes& token : {credentials.accessTokenFor(key()), credentials.refreshTokenFor(key())}) {
            secrets.append(QByteArray(token.data(), qsizetype(token.size())));
        }
    }

    SendRequest request(SendRequest::Security security = SendRequest::Security::StartTls)
    {
        SendRequest::Problem problem;
        std::optional<SendRequest> built = SendRequest::build(
            {server, kUser, u"bob@example.net"_qs, u"Hello"_qs, security, kUser, ca->caFile(), {}, {}},
            std::make_unique<StringMessageSource>(u"Hi Bob"_qs), &problem);
        EXPECT_TRUE(built.has_value());
        return std::move(*built);
    }

    // One send to its end; false where it did not end in time.
    bool send(SendRequest::Security security = SendRequest::Security::StartTls)
    {
        statuses.clear();
        phases.clear();
        session.start(request(security), kUser);
        const bool ended = QTest::qWaitFor([this] { return session.phase() == Phase::Ready; }, 30000);
        keepTokens();
        if (!ended) {
            ADD_FAILURE() << "the send did not end; its status lines: " << statuses.join(u" | "_qs).toStdString();
            session.stop();
        }
        return ended;
    }

    static inline std::unique_ptr<OAuthLab> lab;
    static inline const TestCa* ca = nullptr;
    static inline OAuthServerProcess* oauth = nullptr;
    static inline SmtpServerProcess* smtp = nullptr;
    static inline QString why;

    QString server = loopback::withPort(loopback::kSessionTokenSmtp);
    std::unique_ptr<ScriptedBrowser> browser;
    Credentials credentials;
    SendSession session{credentials};
    bool consent = true;
    int browserOpened = 0;
    // The status line the person reads while the browser is up.
    QString statusAtBrowser;
    QStringList statuses;
    QList<Phase> phases;
    QStringList providers;
    QStringList boxes;
    QList<SmtpOutcome> outcomes;
    QList<QByteArray> secrets;
};

TEST_F(SendSessionOAuth2, SignsInOnceThenUsesTheHeldTokenAndRenewsOneNearItsEnd)
{
    const int before = smtp->savedCount();
    ASSERT_TRUE(send());
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes.constLast().isSent()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(browserOpened, 1);
    EXPECT_EQ(providers, QStringList{QString::fromLatin1(loopback::kSessionOAuthServer)});
    // The browser signs in before anything is connected.
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses.at(0), SendWords::kReadingSignIn);
    EXPECT_EQ(statuses.at(1), SendWords::kSigningIn);
    EXPECT_LT(phases.indexOf(Phase::SigningIn), phases.indexOf(Phase::Sending));
    ASSERT_TRUE(smtp->waitForMessages(before + 1));
    EXPECT_EQ(smtp->info(before + 1)[u"login"_qs].toString(), kUser);

    // The token held has most of its hour left: no browser, no renewal.
    ASSERT_TRUE(send());
    EXPECT_TRUE(outcomes.constLast().isSent());
    EXPECT_EQ(browserOpened, 1);
    EXPECT_FALSE(statuses.contains(SendWords::kRenewingSignIn));
    EXPECT_FALSE(statuses.contains(SendWords::kReadingSignIn));

    // Less than a minute left: renewed with the refresh token before connecting.
    credentials.holdTokens(key(), credentials.accessTokenFor(key()), QDateTime::currentDateTimeUtc().addSecs(30),
                           SecretBytes());
    ASSERT_TRUE(send());
    EXPECT_TRUE(outcomes.constLast().isSent()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(browserOpened, 1);
    EXPECT_TRUE(statuses.contains(SendWords::kRenewingSignIn));
    EXPECT_LT(phases.indexOf(Phase::RenewingSignIn), phases.indexOf(Phase::Sending));
    EXPECT_TRUE(smtp->waitForMessages(before + 3));
}

TEST_F(SendSessionOAuth2, TokenTheServerRefusesIsRenewedOnceAndSentAgain)
{
    ASSERT_TRUE(send());
    ASSERT_TRUE(outcomes.constLast().isSent());
    const int before = smtp->savedCount();
    // A token the authorization server never issued, with an hour left: the server refuses it.
    const QByteArray stale = "ya29.never+issued/by=the+server";
    secrets.append(stale);
    credentials.holdTokens(key(), SecretBytes(stale), QDateTime::currentDateTimeUtc().addSecs(3600), SecretBytes());
    outcomes.clear();
    ASSERT_TRUE(send());
    // The refusal is no outcome of its own: the send goes on with a renewed token.
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes.constFirst().isSent()) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(statuses.contains(SendWords::kRenewingSignIn));
    EXPECT_EQ(browserOpened, 1);
    EXPECT_EQ(phases.count(Phase::Sending), 2);
    EXPECT_TRUE(smtp->waitForMessages(before + 1));
}

TEST_F(SendSessionOAuth2, RefusedRenewalSignsInThroughTheBrowserAgain)
{
    ASSERT_TRUE(send());
    ASSERT_TRUE(outcomes.constLast().isSent());
    // A refresh token the provider does not know (invalid_grant), and no access token.
    const QByteArray unknown = "rt+unknown/to=the+server";
    secrets.append(unknown);
    credentials.signOut(key());
    credentials.holdTokens(key(), SecretBytes(), QDateTime(), SecretBytes(unknown));
    ASSERT_TRUE(send());
    EXPECT_TRUE(outcomes.constLast().isSent()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(browserOpened, 2);
    const qsizetype renewing = statuses.indexOf(SendWords::kRenewingSignIn);
    ASSERT_GE(renewing, 0);
    // The line says why the browser opens although a sign-in was saved.
    EXPECT_GT(statuses.indexOf(SendWords::kSavedSignInRefused), renewing);
    EXPECT_EQ(statusAtBrowser, SendWords::kSavedSignInRefused);
    const SecretBytes held = credentials.refreshTokenFor(key());
    EXPECT_NE(QByteArrayView(held.data(), qsizetype(held.size())), QByteArrayView(unknown));
}

TEST_F(SendSessionOAuth2, RefusedAfterRenewalIsShownWithTheUserAndSignInAgainOpensTheBrowser)
{
    // A server that takes one fixed token only: every token the provider issues is refused.
    QString whyNot;
    Options options = tlsOptions(*ca, Options::Tls::StartTls);
    options.user = kUser;
    options.password = u"ya29.only-this-one"_qs;
    options.passwordIsToken = true;
    const auto fixed = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd,
                                                QString::fromLatin1(loopback::kSessionTokenFixed), loopback::kPort,
                                                options, &whyNot);
    if (!fixed) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    server = loopback::withPort(loopback::kSessionTokenFixed);
    // The window's box answers "Sign in again" to the first refusal, Cancel to the next.
    session.setRequestMaker([this] { return std::optional<SendRequest>(request()); });
    QObject::connect(&session, &SendSession::questionAsked, [this](const SendSession::Question& question) {
        session.questionAnswered(question.kind == SendSession::Question::Kind::SignInAgain
                                 && outcomes.size() == 1);
    });
    ASSERT_TRUE(send());
    ASSERT_TRUE(QTest::qWaitFor([this] { return outcomes.size() == 2 && session.phase() == Phase::Ready; }, 30000));
    keepTokens();
    for (const SmtpOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.kind, SmtpOutcome::Kind::TokenRefused) << outcome.reply.toStdString();
    }
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes.constFirst().startsWith(
        u"The server refused the sign-in for alice@example.org (status invalid_token, scope mail)."_qs))
        << boxes.constFirst().toStdString();
    // Sign in, renewed once, refused; "Sign in again": the browser, renewed once, refused.
    EXPECT_EQ(browserOpened, 2);
    EXPECT_EQ(fixed->savedCount(), 0);
}

// The authorization server stops calling this token active, as it does for a revoked one.
void revoke(const OAuthServerProcess& server, const TestCa& ca, const SecretBytes& token)
{
    QNetworkAccessManager network;
    QNetworkRequest request(server.url(u"/revoke"_qs));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(ca.caFile()));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    const QByteArray bytes(token.data(), qsizetype(token.size()));
    std::unique_ptr<QNetworkReply> reply(network.post(request, "token=" + QUrl::toPercentEncoding(bytes)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
}

TEST_F(SendSessionOAuth2, SignInAgainSendsTheAttachedFilesAndLogsItsOwnTry)
{
    ASSERT_TRUE(send());
    ASSERT_TRUE(outcomes.constLast().isSent());
    const int before = smtp->savedCount();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"notes.txt"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("attached-line-7f3a\n");
    file.close();
    session.setAttachments({path});
    // The window builds the request afresh from its fields, the files not in it: the session adds them.
    session.setRequestMaker([this] { return std::optional<SendRequest>(request()); });
    // The held token is one the server never issued, and the renewed one is revoked as it goes out:
    // refused twice, the person is asked and signs in again in the browser.
    const QByteArray stale = "ya29.never+issued/by=the+server";
    secrets.append(stale);
    credentials.holdTokens(key(), SecretBytes(stale), QDateTime::currentDateTimeUtc().addSecs(3600), SecretBytes());
    int connections = 0;
    QObject::connect(&session, &SendSession::phaseChanged, [this, &connections](Phase phase) {
        if (phase == Phase::Sending && ++connections == 2) {
            revoke(*oauth, *ca, credentials.accessTokenFor(key()));
        }
    });
    int questions = 0;
    QObject::connect(&session, &SendSession::questionAsked, [this, &questions](const SendSession::Question& question) {
        ++questions;
        session.questionAnswered(question.kind == SendSession::Question::Kind::SignInAgain);
    });
    const qsizetype logged = session.transcripts().count();
    outcomes.clear();
    ASSERT_TRUE(send());
    ASSERT_TRUE(QTest::qWaitFor([this] { return outcomes.size() == 2 && session.phase() == Phase::Ready; }, 30000));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(outcomes.constFirst().kind, SmtpOutcome::Kind::TokenRefused) << outcomes.constFirst().reply.toStdString();
    ASSERT_TRUE(outcomes.constLast().isSent()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(browserOpened, 2);
    ASSERT_TRUE(smtp->waitForMessages(before + 1));
    const QByteArray delivered = smtp->raw(before + 1);
    EXPECT_TRUE(delivered.contains("notes.txt"));
    EXPECT_TRUE(delivered.contains("attached-line-7f3a")
                || delivered.contains(QByteArray("attached-line-7f3a").toBase64()));
    // The Log: the refused try, then the one after signing in again, which ends sent.
    ASSERT_EQ(session.transcripts().count(), logged + 2);
    const Transcript& second = session.transcripts().at(0);
    EXPECT_FALSE(second.entries().isEmpty());
    ASSERT_FALSE(second.ending().isEmpty());
    EXPECT_EQ(second.ending().constFirst().text, SendWords::kSent);
}

TEST_F(SendSessionOAuth2, CancelWhileTheBrowserSignsInEndsTheSendWithNothingConnected)
{
    consent = false;
    QObject::connect(&session, &SendSession::signInWanted, [this] {
        QTimer::singleShot(50, &session, [this] { session.signInCancelled(); });
    });
    ASSERT_TRUE(send());
    EXPECT_EQ(browserOpened, 1);
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_FALSE(phases.contains(Phase::Sending));
    EXPECT_EQ(session.status(), SendWords::kReady);
    EXPECT_FALSE(session.signIn().isRunning());
}

TEST_F(SendSessionOAuth2, SignInThatCannotGiveATokenEndsInWords)
{
    struct Row
    {
        const char* name;
        SendRequest::Security security;
        QString clientId;
        QString box; // the start of the box
    };
    const Row rows[] = {
        {"None", SendRequest::Security::None, QString::fromLatin1(OAuthServerProcess::kClientId),
         SendWords::kOAuth2NeedsEncryption},
        {"NoClientId", SendRequest::Security::StartTls, QString(), u"A client ID is needed"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectionSettings settings = credentials.settings();
        settings.clientId = row.clientId;
        credentials.useForThisRun(settings);
        boxes.clear();
        ASSERT_TRUE(send(row.security));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.constFirst().startsWith(row.box)) << boxes.constFirst().toStdString();
        EXPECT_EQ(session.status(), SendWords::kSignInFailed);
        EXPECT_FALSE(phases.contains(Phase::Sending));
        EXPECT_TRUE(outcomes.isEmpty());
    }
    EXPECT_EQ(browserOpened, 0);
}

// A password and a token never meet: a new way of logging in, saved, takes the other's secrets.
TEST(CredentialsLoginWay, SavingAnotherWayOfLoggingInDropsTheOthersSecrets)
{
    const QString server = u"mail.example.org:587"_qs;
    const QString key = Credentials::keyFor(kUser, server);
    Credentials credentials;
    ConnectionSettings password;
    password.user = kUser;
    credentials.save(password, SecretBytes("a password"), server, QString());
    ASSERT_TRUE(credentials.hasPassword(key));

    ConnectionSettings microsoft = password;
    microsoft.login = ConnectionSettings::Login::Microsoft;
    microsoft.clientId = u"client"_qs;
    credentials.save(microsoft, SecretBytes(), server, QString());
    EXPECT_FALSE(credentials.hasPassword(key));
    credentials.holdTokens(key, SecretBytes("access"), QDateTime::currentDateTimeUtc().addSecs(3600),
                           SecretBytes("refresh"));
    credentials.setClientSecret(key, SecretBytes("client secret"));
    // The same way saved again keeps the sign-in.
    credentials.save(microsoft, SecretBytes(), server, QString());
    EXPECT_TRUE(credentials.hasRefreshToken(key));
    EXPECT_TRUE(credentials.hasFreshAccessToken(key));

    // Another provider: the token was Microsoft's, and goes with its client secret.
    ConnectionSettings google = microsoft;
    google.login = ConnectionSettings::Login::Google;
    credentials.save(google, SecretBytes(), server, QString());
    EXPECT_FALSE(credentials.hasRefreshToken(key));
    EXPECT_FALSE(credentials.hasFreshAccessToken(key));
    EXPECT_TRUE(credentials.oauth2Client(google, key).clientSecret.isEmpty());

    credentials.holdTokens(key, SecretBytes("access"), QDateTime::currentDateTimeUtc().addSecs(3600),
                           SecretBytes("refresh"));
    credentials.save(password, SecretBytes(), server, QString());
    EXPECT_FALSE(credentials.hasRefreshToken(key));
    EXPECT_TRUE(credentials.accessTokenFor(key).isEmpty());
}

} // namespace
