// Signing in with OAuth2 against the tests' authorization server (oauthlib, HTTPS with the tests'
// CA): a scripted browser follows the sign-in address, consents or declines, and follows the
// redirect to the sign-in's loopback listener. A good sign-in then a refresh (the refresh tokens
// hold "+", "/" and "="), a rotated-out refresh token, a wrong state, a second answer, an answer
// after the time limit, a declined sign-in, a wrong client ID, and a token service that cannot be
// trusted or reached. Every row checks that no secret is in the words the sign-in gives, nor in
// the browser's page; nothing here prints a token.
#include "signin/OAuth2SignIn.h"
#include "support/loopback_addresses.h"
#include "support/oauth_server.h"
#include "support/scripted_browser.h"
#include "support/test_ca.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Failure = OAuth2SignIn::Failure;

constexpr quint16 kServerPort = 8443;
const QString kUser = u"alice@example.org"_qs;

using Page = ScriptedBrowser::Page;

class OAuth2SignInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ca = TestCa::shared(&why);
        if (ca != nullptr) {
            server = OAuthServerProcess::start(QString::fromLatin1(loopback::kOAuthServer), kServerPort, *ca, &why)
                         .release();
        }
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        if (server == nullptr) {
            GTEST_SKIP() << why.toStdString();
        }
        browser = std::make_unique<ScriptedBrowser>(*ca);
        signIn.setExtraCaCertificates(QSslCertificate::fromPath(ca->caFile()));
        signIn.setOpener([this](const QUrl& url) {
            opened = url;
            return true;
        });
        QObject::connect(&signIn, &OAuth2SignIn::failed, [this](Failure failure, const QString& text) {
            failures.append(failure);
            words.append(text);
        });
        QObject::connect(&signIn, &OAuth2SignIn::signedIn, [this] { ++signedIn; });
    }

    void TearDown() override
    {
        // Whatever a row saw, no secret is in the words given or the pages shown.
        for (const QString& text : words + pages) {
            for (const QByteArray& secret : secrets) {
                EXPECT_FALSE(!secret.isEmpty() && text.contains(QString::fromUtf8(secret)))
                    << "a text shows a secret";
            }
        }
    }

    static OAuth2SignIn::Client client(const QString& clientId = QString::fromLatin1(OAuthServerProcess::kClientId))
    {
        OAuth2SignIn::Client c;
        c.authorizationUrl = server->url(u"/authorize"_qs);
        c.tokenUrl = server->url(u"/token"_qs);
        c.scope = u"mail"_qs;
        c.clientId = clientId;
        c.user = kUser;
        return c;
    }

    // The browser at the provider: the redirect it is sent on, with the code kept as a secret.
    QUrl consent(const QString& extra = QString())
    {
        QUrl url = opened;
        if (!extra.isEmpty()) {
            url.setQuery(url.query(QUrl::FullyEncoded) + u'&' + extra, QUrl::StrictMode);
        }
        const Page page = browser->get(url);
        EXPECT_EQ(page.status, 302) << page.text.toStdString();
        secrets.append(QUrlQuery(page.location).queryItemValue(u"code"_qs, QUrl::FullyDecoded).toUtf8());
        return page.location;
    }

    Page deliver(const QUrl& redirect)
    {
        Page page = browser->get(redirect);
        pages.append(page.text);
        return page;
    }

    // The tokens after signedIn(), kept for the secret check.
    std::pair<QByteArray, QByteArray> takeTokens()
    {
        SecretBytes access = signIn.takeAccessToken();
        SecretBytes refresh = signIn.takeRefreshToken();
        std::pair<QByteArray, QByteArray> tokens{QByteArray(access.data(), qsizetype(access.size())),
                                                 QByteArray(refresh.data(), qsizetype(refresh.size()))};
        secrets << tokens.first << tokens.second;
        return tokens;
    }

    // A browser sign-in that succeeds; the refresh token it gave.
    QByteArray signInOnce()
    {
        signIn.signIn(client());
        const Page page = deliver(consent());
        EXPECT_EQ(signedIn, 1);
        EXPECT_TRUE(page.text.contains(u"Quillpost is signed in; you may close this tab."_qs));
        return takeTokens().second;
    }

    bool waitForEnd(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !signIn.isRunning(); }, timeoutMs);
    }

    static inline const TestCa* ca = nullptr;
    static inline OAuthServerProcess* server = nullptr;
    static inline QString why;

    std::unique_ptr<ScriptedBrowser> browser;
    OAuth2SignIn signIn;
    QUrl opened;
    int signedIn = 0;
    QList<Failure> failures;
    QStringList words;
    QStringList pages;
    QList<QByteArray> secrets;
};

TEST_F(OAuth2SignInTest, GoodSignInThenRefreshWithPlusSlashAndEquals)
{
    signIn.signIn(client());
    // The sign-in address: PKCE S256, a state, the user as a hint, the loopback literal's redirect.
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(u"code_challenge_method"_qs), u"S256"_qs);
    EXPECT_EQ(query.queryItemValue(u"code_challenge"_qs).size(), 43);
    EXPECT_GE(query.queryItemValue(u"state"_qs).size(), 43);
    EXPECT_EQ(query.queryItemValue(u"login_hint"_qs, QUrl::FullyDecoded), kUser);
    EXPECT_EQ(query.queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded), signIn.redirectUri());
    EXPECT_TRUE(signIn.redirectUri().startsWith(u"http://127.0.0.1:"_qs)) << signIn.redirectUri().toStdString();

    const Page page = deliver(consent());
    ASSERT_EQ(signedIn, 1) << words.join(u'\n').toStdString();
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.text.contains(u"Quillpost is signed in; you may close this tab."_qs));
    const QDateTime expiry = signIn.expiry();
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(expiry), 3600, 60);
    const auto [access, refresh] = takeTokens();
    EXPECT_FALSE(access.isEmpty());
    EXPECT_TRUE(refresh.contains('+') && refresh.contains('/') && refresh.contains('='));

    // The refresh sends the token percent-encoded: otherwise "+" would arrive as a space.
    signIn.refresh(client(), SecretBytes(refresh));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(signedIn, 2) << words.join(u'\n').toStdString();
    const auto [newAccess, newRefresh] = takeTokens();
    EXPECT_FALSE(newAccess.isEmpty());
    EXPECT_NE(newAccess, access);
    EXPECT_NE(newRefresh, refresh); // rotated
    EXPECT_TRUE(newRefresh.contains('+') && newRefresh.contains('/') && newRefresh.contains('='));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(OAuth2SignInTest, RevokedRefreshTokenIsInvalidGrantInWords)
{
    const QByteArray refresh = signInOnce();
    signIn.refresh(client(), SecretBytes(refresh));
    ASSERT_TRUE(waitForEnd());
    takeTokens();
    // The first refresh token was rotated out, so the server has revoked it.
    signIn.refresh(client(), SecretBytes(refresh));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(failures, QList<Failure>{Failure::Refused});
    EXPECT_EQ(words.constFirst(), u"The sign-in is no longer valid (invalid_grant); sign in again."_qs);
    EXPECT_TRUE(signIn.takeRefreshToken().isEmpty());
}

TEST_F(OAuth2SignInTest, WrongStateIsRefusedAndChangesNothing)
{
    signIn.signIn(client());
    const QUrl redirect = consent();
    QUrl forged = redirect;
    QUrlQuery query(forged);
    query.removeQueryItem(u"state"_qs);
    query.addQueryItem(u"state"_qs, u"not-the-state"_qs);
    forged.setQuery(query);
    const Page refused = deliver(forged);
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.text.contains(u"does not belong to the sign-in"_qs));
    EXPECT_TRUE(signIn.isRunning());
    EXPECT_EQ(signedIn, 0);
    EXPECT_TRUE(failures.isEmpty());

    // The right answer still works afterwards.
    const Page page = deliver(redirect);
    EXPECT_EQ(signedIn, 1) << words.join(u'\n').toStdString();
    EXPECT_TRUE(page.text.contains(u"Quillpost is signed in"_qs));
    takeTokens();
}

TEST_F(OAuth2SignInTest, SecondAnswerFindsNoListener)
{
    signIn.signIn(client());
    const QUrl redirect = consent();
    deliver(redirect);
    ASSERT_EQ(signedIn, 1);
    takeTokens();
    const Page again = deliver(redirect);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(signedIn, 1);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(OAuth2SignInTest, AnswerAfterTheTimeLimitFindsTheSignInEnded)
{
    signIn.setTimeLimit(std::chrono::seconds(1));
    signIn.signIn(client());
    const QUrl redirect = consent();
    ASSERT_TRUE(waitForEnd(5000));
    ASSERT_EQ(failures, QList<Failure>{Failure::TimedOut});
    EXPECT_EQ(words.constFirst(), u"Nobody finished the sign-in in the browser within 1 second; try again."_qs);
    const Page late = deliver(redirect);
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(signedIn, 0);
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(OAuth2SignInTest, AccessDeniedEndsTheSignInInWords)
{
    signIn.signIn(client());
    const Page page = deliver(consent(u"deny=1"_qs));
    ASSERT_EQ(failures, QList<Failure>{Failure::Declined});
    EXPECT_EQ(words.constFirst(), u"The sign-in was not completed in the browser (access_denied: The user declined.)."_qs);
    EXPECT_TRUE(page.text.contains(u"Quillpost is not signed in."_qs));
    EXPECT_EQ(signedIn, 0);
    EXPECT_TRUE(signIn.takeAccessToken().isEmpty());
}

TEST_F(OAuth2SignInTest, WrongClientIdGetsTheProvidersErrorInWords)
{
    const QByteArray refresh = signInOnce();
    signIn.refresh(client(u"someone-else"_qs), SecretBytes(refresh));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(failures, QList<Failure>{Failure::BadClient});
    EXPECT_EQ(words.constFirst(),
              u"The provider does not accept this client ID or secret (invalid_client); check them in the settings."_qs);
}

TEST_F(OAuth2SignInTest, UntrustedOrUnreachableTokenServiceInWords)
{
    OAuth2SignIn untrusting;
    QList<Failure> seen;
    QStringList said;
    QObject::connect(&untrusting, &OAuth2SignIn::failed, [&](Failure failure, const QString& text) {
        seen.append(failure);
        said.append(text);
    });
    secrets.append("rt+a/b=");
    untrusting.refresh(client(), SecretBytes(QByteArrayView("rt+a/b=")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !untrusting.isRunning(); }, 20000));
    OAuth2SignIn::Client nowhere = client();
    nowhere.tokenUrl.setPort(1); // nothing listens there
    signIn.refresh(std::move(nowhere), SecretBytes(QByteArrayView("rt+a/b=")));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(seen, QList<Failure>{Failure::Unreachable});
    EXPECT_TRUE(said.constFirst().startsWith(u"The certificate of 127.0.0.162 was not accepted: "_qs))
        << said.constFirst().toStdString();
    ASSERT_EQ(failures, QList<Failure>{Failure::Unreachable});
    EXPECT_TRUE(words.constFirst().startsWith(u"The token service at 127.0.0.162 could not be reached: "_qs))
        << words.constFirst().toStdString();
    words += said;
}

TEST_F(OAuth2SignInTest, ProvidersWordsAreScrubbedBeforeTheyAreCut)
{
    // A client secret that a provider's description quotes right where the words are cut: cut
    // first, its first part would be left for the box.
    OAuth2SignIn::Client quoted = client();
    const QByteArray secret = "cs-straddles+the/cut=" + QByteArray(30, 'Q');
    quoted.clientSecret = SecretBytes(secret);
    secrets.append(secret);
    signIn.signIn(std::move(quoted));
    QUrl answer(signIn.redirectUri());
    const QByteArray description = QByteArray(290, 'x') + ' ' + secret;
    answer.setQuery(u"state="_qs + QUrlQuery(opened).queryItemValue(u"state"_qs)
                        + u"&error=invalid_request&error_description="_qs
                        + QString::fromLatin1(QUrl::toPercentEncoding(description)),
                    QUrl::StrictMode);
    deliver(answer);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(failures, QList<Failure>{Failure::Declined});
    for (const QString& text : words + pages) {
        EXPECT_FALSE(text.contains(QString::fromLatin1(secret.left(8)))) << "a text shows part of the secret";
    }
}

TEST_F(OAuth2SignInTest, LocalhostRedirectIsHeardOnBothLoopbackAddresses)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0)) {
        GTEST_SKIP() << "::1 cannot be bound here: " << probe.errorString().toStdString();
    }
    probe.close();
    OAuth2SignIn::Client local = client();
    local.redirectHost = u"localhost"_qs;
    signIn.signIn(std::move(local));
    const QUrl redirectUri(signIn.redirectUri());
    ASSERT_EQ(redirectUri.host(), u"localhost"_qs);
    // No other program can take the address the browser may pick for "localhost".
    QTcpServer squatter;
    EXPECT_FALSE(squatter.listen(QHostAddress::LocalHostIPv6, quint16(redirectUri.port())));

    QUrl redirect = consent();
    ASSERT_EQ(redirect.host(), u"localhost"_qs);
    redirect.setHost(u"::1"_qs);
    const Page page = deliver(redirect);
    EXPECT_EQ(page.status, 200);
    ASSERT_EQ(signedIn, 1) << words.join(u'\n').toStdString();
    takeTokens();
}

TEST_F(OAuth2SignInTest, SilentConnectionsAreClosedAndTheirNumberCapped)
{
    signIn.signIn(client());
    const quint16 port = quint16(QUrl(signIn.redirectUri()).port());
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 12; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket->waitForConnected(2000));
        silent.push_back(std::move(socket));
    }
    const auto closed = [&] {
        return std::count_if(silent.cbegin(), silent.cend(), [](const std::unique_ptr<QTcpSocket>& socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    // Past the cap, closed at once; the rest once they have been silent for a few seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed() >= 4; }, 1000)) << closed() << " closed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed() == 12; }, 8000)) << closed() << " closed";
    // The browser's answer still gets through.
    deliver(consent());
    EXPECT_EQ(signedIn, 1) << words.join(u'\n').toStdString();
    takeTokens();
}

} // namespace
