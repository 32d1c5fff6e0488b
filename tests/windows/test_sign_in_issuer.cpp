// A refresh token and a client secret belong to the token server that issued them. Two recording
// authorization servers, A and B: a sign-in saved for A, then the settings changed to B (only the
// sign-in and token addresses, the client secret left empty), and a new run's Send Mail; and Sign in
// pressed in the settings window for B while A is saved. B's recorded request bodies hold none of
// A's secrets, and B's sign-in is not shown as done before B was ever asked. A refresh token stored
// under the login's key alone (before sign-ins named their token address) is never sent either.
#include "driver/window_driver.h"

#include "message/StringMessageSource.h"
#include "platform/forms/label.h"
#include "send/SendSession.h"
#include "send/SendWords.h"
#include "settings/Credentials.h"
#include "support/loopback_addresses.h"
#include "support/memory_keyring.h"
#include "support/recording_oauth_server.h"
#include "support/scripted_browser.h"
#include "support/test_ca.h"
#include "windows/formSettings.h"

#include <QTest>

#include <map>
#include <memory>

#include <gtest/gtest.h>

using namespace driver;

namespace {

constexpr quint16 kOAuthPort = 8443;
const QString kUser = u"ann@example.org"_qs;
const QString kServer = loopback::withPort(loopback::kIssuerKey, 587);
const QByteArray kClientSecretA = "cs-of-A+only/for=A";
const QByteArray kLegacyRefreshToken = "rt+stored/before=binding";

// A keyring kept in memory that outlives the Credentials using it, as the desktop's outlives a run.
class LastingKeyring : public Keyring
{
public:
    explicit LastingKeyring(std::shared_ptr<MemoryKeyring> entries)
        : m_entries(std::move(entries))
    {
    }
    void store(const QString& key, const SecretBytes& secret, Finished done) override
    {
        m_entries->store(key, secret, std::move(done));
    }
    void read(const QString& key, ReadFinished done) override { m_entries->read(key, std::move(done)); }
    void remove(const QString& key, Finished done) override { m_entries->remove(key, std::move(done)); }
    void probe(Finished done) override { m_entries->probe(std::move(done)); }

private:
    std::shared_ptr<MemoryKeyring> m_entries;
};

class SignInIssuerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ca = TestCa::shared(&why);
        if (ca == nullptr) {
            return;
        }
        const QString clientId = u"quillpost-test"_qs;
        a = RecordingOAuthServer::start(QString::fromLatin1(loopback::kIssuerA), kOAuthPort, *ca, clientId,
                                        &why)
                .release();
        if (a != nullptr) {
            b = RecordingOAuthServer::start(QString::fromLatin1(loopback::kIssuerB), kOAuthPort, *ca,
                                            clientId, &why)
                    .release();
        }
    }

    static void TearDownTestSuite()
    {
        delete b;
        b = nullptr;
        delete a;
        a = nullptr;
    }

    void SetUp() override
    {
        if (b == nullptr) {
            GTEST_SKIP() << why.toStdString();
        }
        browser = std::make_unique<ScriptedBrowser>(*ca);
    }

    void TearDown() override { closeEverything(window); }

    // Credentials of a new run, on the keyrings every run shares.
    std::unique_ptr<Credentials> newRun()
    {
        return std::make_unique<Credentials>([this](const QString& service) {
            std::shared_ptr<MemoryKeyring>& entries = keyrings[service];
            if (!entries) {
                entries = std::make_shared<MemoryKeyring>();
            }
            return std::make_unique<LastingKeyring>(entries);
        });
    }

    static ConnectionSettings settingsFor(const RecordingOAuthServer& server)
    {
        ConnectionSettings settings;
        settings.security = SendRequest::Security::StartTls;
        settings.user = kUser;
        settings.caFile = ca->caFile();
        settings.login = ConnectionSettings::Login::OtherOAuth2;
        settings.clientId = u"quillpost-test"_qs;
        settings.authorizationUrl = server.url(u"/authorize"_qs).toString();
        settings.tokenUrl = server.url(u"/token"_qs).toString();
        settings.scope = u"mail"_qs;
        return settings;
    }

    // The browser consents and follows the redirect back to the sign-in.
    void consent(const QUrl& url) { browser->get(browser->get(url).location); }

    // Signs in at A with A's client secret, as Sign in and Save in the settings window do.
    bool signInAtA(Credentials& credentials)
    {
        const ConnectionSettings settings = settingsFor(*a);
        credentials.save(settings, SecretBytes(), kServer, QString());
        credentials.setClientSecret(key(), SecretBytes(kClientSecretA));
        OAuth2SignIn signIn;
        signIn.setExtraCaCertificates(Credentials::tokenCaCertificates(settings));
        signIn.setOpener([this](const QUrl& url) {
            QTimer::singleShot(0, [this, url] { consent(url); });
            return true;
        });
        bool signedIn = false;
        QObject::connect(&signIn, &OAuth2SignIn::signedIn, [&] { signedIn = true; });
        signIn.signIn(credentials.oauth2Client(settings, key()));
        if (!QTest::qWaitFor([&] { return !signIn.isRunning(); }, 20000) || !signedIn) {
            return false;
        }
        const QDateTime expiry = signIn.expiry();
        credentials.holdTokens(key(), signIn.takeAccessToken(), expiry, signIn.takeRefreshToken());
        return true;
    }

    static QString key() { return Credentials::keyFor(kUser, kServer); }

    // Whether B's recorded requests hold any secret A saw or issued, or the one stored before.
    static bool bHoldsAnyOfAs()
    {
        QList<QByteArray> forbidden = a->secrets();
        EXPECT_TRUE(forbidden.contains(kClientSecretA)) << "A's secrets were not recorded";
        forbidden << kClientSecretA << kLegacyRefreshToken;
        const QList<QByteArray> seen = b->secrets();
        return std::any_of(forbidden.cbegin(), forbidden.cend(),
                           [&](const QByteArray& secret) { return seen.contains(secret); });
    }

    static inline const TestCa* ca = nullptr;
    static inline RecordingOAuthServer* a = nullptr;
    static inline RecordingOAuthServer* b = nullptr;
    static inline QString why;

    std::map<QString, std::shared_ptr<MemoryKeyring>> keyrings;
    std::unique_ptr<ScriptedBrowser> browser;
    QPointer<formMain> window;
};

TEST_F(SignInIssuerTest, SavedSignInNeverGoesToAnotherTokenServer)
{
    {
        const std::unique_ptr<Credentials> first = newRun();
        ASSERT_TRUE(signInAtA(*first));
        // Settings again: only the addresses change, the client secret is left empty, Save.
        first->save(settingsFor(*b), SecretBytes(), kServer, QString());
        EXPECT_FALSE(first->hasRefreshToken(key()));
        EXPECT_FALSE(first->hasFreshAccessToken(key()));
    }
    // A refresh token of unknown origin, stored as a run from before sign-ins named their token
    // address stored one.
    keyrings[Keyring::kRefreshTokenService]->store(key(), SecretBytes(kLegacyRefreshToken),
                                                   [](Keyring::Answer) {});

    // A new run: its settings window says nobody is signed in at B.
    const std::unique_ptr<Credentials> second = newRun();
    second->load();
    ASSERT_EQ(second->settings().tokenUrl, b->url(u"/token"_qs).toString());
    window = openComposeWindow();
    formSettings::instance()->openFor(window, *second, kServer, kUser);
    ASSERT_TRUE(waitFor([] { return formSettings::instance()->isActiveWindow(); }));
    QTest::qWait(1000); // the keyring's answer about a stored sign-in
    EXPECT_EQ(formSettings::instance()->lblSignedIn->Caption().toStdString(),
              SendWords::kNotSignedIn.toStdString());
    click(formSettings::instance()->cmdCancel);

    // Send Mail: the browser opens for B, nothing is renewed with a secret of A's.
    SendSession session(*second);
    int browserOpened = 0;
    QStringList statuses;
    QObject::connect(&session, &SendSession::statusChanged,
                     [&](const QString& status) { statuses << status; });
    session.signIn().setOpener([&](const QUrl&) {
        ++browserOpened;
        return true;
    });
    SendRequest::Problem problem;
    std::optional<SendRequest> request =
        SendRequest::build({kServer,
                            kUser,
                            u"bob@example.net"_qs,
                            u"Hello"_qs,
                            SendRequest::Security::StartTls,
                            kUser,
                            ca->caFile(),
                            {},
                            {}},
                           std::make_unique<StringMessageSource>(u"Hi Bob"_qs), &problem);
    ASSERT_TRUE(request.has_value());
    session.start(std::move(*request), kUser);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return session.phase() == SendSession::Phase::SigningIn
                || session.phase() == SendSession::Phase::Ready;
        },
        20000));
    session.stop();
    EXPECT_EQ(browserOpened, 1);
    EXPECT_FALSE(statuses.contains(SendWords::kRenewingSignIn)) << statuses.join(u" | "_qs).toStdString();
    EXPECT_FALSE(bHoldsAnyOfAs()) << "B received a secret of A's";
}

TEST_F(SignInIssuerTest, SignInForAnotherTokenServerThanTheSavedOneTakesNoSavedClientSecret)
{
    window = openComposeWindow();
    Credentials& credentials = window->credentials();
    ASSERT_TRUE(signInAtA(credentials));

    formSettings::instance()->openFor(window, credentials, kServer, kUser);
    ASSERT_TRUE(waitFor([] { return formSettings::instance()->isActiveWindow(); }));
    formSettings* settings = formSettings::instance().get();
    ASSERT_TRUE(waitFor([&] { return settings->lblSignedIn->Caption() == SendWords::signedInAs(kUser); }));
    // B's addresses typed over A's, the client secret left empty, and Sign in.
    settings->txtAuthorizationUrl->setText(b->url(u"/authorize"_qs).toString());
    settings->txtTokenUrl->setText(b->url(u"/token"_qs).toString());
    bool opened = false;
    settings->signIn().setOpener([this, &opened](const QUrl& url) {
        opened = true;
        QTimer::singleShot(0, [this, url] { consent(url); });
        return true;
    });
    click(settings->cmdSignIn);
    ASSERT_TRUE(waitFor([&] { return opened && !settings->signIn().isRunning(); }, 20000));
    EXPECT_EQ(settings->lblSignedIn->Caption().toStdString(), SendWords::signedInAs(kUser).toStdString());
    EXPECT_FALSE(b->secrets().isEmpty()) << "B was not asked";
    EXPECT_FALSE(bHoldsAnyOfAs()) << "B received a secret of A's";
    click(settings->cmdCancel);
}

} // namespace
