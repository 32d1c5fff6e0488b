// The settings window's way of logging in, with real Qt events offscreen: a known provider fills in
// and locks its addresses while Other keeps what was typed; OAuth2 with the protection None is
// refused on Save; what Save writes holds no client secret; "Sign in" signs in through a scripted
// browser against the tests' authorization server, for a provider not saved yet only once Save is
// pressed, and "Sign out" deletes the sign-in.
#include "driver/window_driver.h"

#include "controls/FlatChoice.h"
#include "platform/forms/label.h"
#include "send/SendWords.h"
#include "settings/SettingsStore.h"
#include "signin/OAuth2Providers.h"
#include "support/loopback_addresses.h"
#include "support/oauth_server.h"
#include "support/scripted_browser.h"
#include "support/test_ca.h"
#include "windows/formSettings.h"

#include <QFile>
#include <QSettings>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace driver;

namespace {

const QString kSender = QStringLiteral("ann@example.org");
const QString kClientSecret = QStringLiteral("cs-not-in-files-5");

enum Security { Automatic, Tls, StartTls, None };
enum Login { Password, Microsoft, Google, Other };

class SettingsOAuth2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
        window->txtServer->setText(loopback::withPort(loopback::kSettingsSignIn, 587));
        window->txtFrom->setText(kSender);
        click(window->cmdSettings);
        ASSERT_TRUE(waitFor([] { return formSettings::instance().exists() && formSettings::instance()->isActiveWindow(); }));
        settings = formSettings::instance().get();
        click(settings->cmdUseSender);
    }

    void TearDown() override { closeEverything(window); }

    void choose(FlatChoice* choice, int option)
    {
        const QPoint at = choice->mapTo(settings, choice->optionRect(option).center());
        QTest::mouseMove(settings->windowHandle(), at - QPoint(2, 2));
        QTest::mouseClick(settings->windowHandle(), Qt::LeftButton, {}, at);
    }

    void typeInto(TextBox* field, const QString& text)
    {
        click(editorOf(field));
        type(settings, text);
    }

    // Save, with the text of any box it opens (answered OK) in `boxText`.
    void save(QString* boxText)
    {
        QTimer::singleShot(0, [boxText] { closeNextBox(boxText); });
        click(settings->cmdSave);
    }

    static void closeNextBox(QString* text)
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (formSettings::instance().exists()) {
                QTimer::singleShot(10, [text] { closeNextBox(text); });
            }
            return;
        }
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    }

    QPointer<formMain> window;
    formSettings* settings = nullptr;
};

TEST_F(SettingsOAuth2Test, AKnownProviderFillsAndLocksItsAddressesAndOtherKeepsWhatWasTyped)
{
    EXPECT_TRUE(settings->lblSignedIn->Caption().isEmpty());
    for (const auto& [option, kind] : {std::pair{Microsoft, OAuth2Provider::Kind::Microsoft},
                                       std::pair{Google, OAuth2Provider::Kind::Google}}) {
        choose(settings->chcLogin, option);
        const OAuth2Provider& provider = OAuth2Providers::of(kind);
        EXPECT_EQ(settings->txtAuthorizationUrl->Text(), provider.authorizationUrl.toString());
        EXPECT_EQ(settings->txtTokenUrl->Text(), provider.tokenUrl.toString());
        EXPECT_EQ(settings->txtScope->Text(), provider.scope);
        EXPECT_FALSE(settings->txtAuthorizationUrl->Enabled());
        EXPECT_FALSE(settings->txtPassword->Enabled());
        EXPECT_TRUE(settings->txtClientId->Enabled());
        EXPECT_EQ(settings->lblSignedIn->Caption(), SendWords::kNotSignedIn);
    }
    EXPECT_EQ(settings->txtAuthorizationUrl->Text(),
              u"https://accounts.google.com/o/oauth2/v2/auth"_qs);

    choose(settings->chcLogin, Other);
    EXPECT_TRUE(settings->txtAuthorizationUrl->Text().isEmpty());
    EXPECT_TRUE(settings->txtAuthorizationUrl->Enabled());
    typeInto(settings->txtAuthorizationUrl, u"https://id.example.org/auth"_qs);
    choose(settings->chcLogin, Microsoft);
    EXPECT_EQ(settings->txtAuthorizationUrl->Text(),
              u"https://login.microsoftonline.com/common/oauth2/v2.0/authorize"_qs);
    choose(settings->chcLogin, Other);
    EXPECT_EQ(settings->txtAuthorizationUrl->Text(), u"https://id.example.org/auth"_qs);

    choose(settings->chcLogin, Password);
    EXPECT_TRUE(settings->txtPassword->Enabled());
    EXPECT_FALSE(settings->txtClientId->Enabled());
}

TEST_F(SettingsOAuth2Test, OAuth2WithNoneIsRefusedOnSaveAndNoSecretReachesTheFile)
{
    // None with a login asks nothing while OAuth2 is chosen: Save refuses it instead.
    choose(settings->chcLogin, Microsoft);
    choose(settings->chcSecurity, None);
    EXPECT_EQ(settings->chcSecurity->current(), int(None));
    typeInto(settings->txtClientId, u"00000000-aaaa-bbbb-cccc-000000000000"_qs);
    typeInto(settings->txtClientSecret, kClientSecret);
    QString boxText;
    save(&boxText);
    EXPECT_EQ(boxText, SendWords::kOAuth2NeedsEncryption);
    ASSERT_TRUE(formSettings::instance().exists());
    EXPECT_EQ(window->connectionSettings().login, ConnectionSettings::Login::Password);

    choose(settings->chcSecurity, StartTls);
    boxText.clear();
    save(&boxText);
    ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));
    EXPECT_TRUE(boxText.isEmpty()) << boxText.toStdString();
    const ConnectionSettings saved = window->connectionSettings();
    EXPECT_EQ(saved.login, ConnectionSettings::Login::Microsoft);
    EXPECT_EQ(saved.security, SendRequest::Security::StartTls);
    EXPECT_EQ(saved.clientId, u"00000000-aaaa-bbbb-cccc-000000000000"_qs);
    // A known provider's addresses come from its row, never from the file.
    EXPECT_TRUE(saved.authorizationUrl.isEmpty());

    QSettings file(SettingsStore::fileName(), QSettings::IniFormat);
    EXPECT_EQ(file.value("connection/login").toString(), u"microsoft"_qs);
    QFile raw(SettingsStore::fileName());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains(kClientSecret.toUtf8())) << "the client secret is in the settings file";
    // With no keyring it is held for the run, for the sign-in.
    const QString key = Credentials::keyFor(kSender, window->txtServer->Text());
    const SecretBytes held = window->credentials().oauth2Client(saved, key).clientSecret;
    EXPECT_EQ(QByteArrayView(held.data(), qsizetype(held.size())), QByteArrayView(kClientSecret.toUtf8()));
}

TEST_F(SettingsOAuth2Test, SignInShowsWhoIsSignedInTakesEffectOnSaveAndSignOutDeletesIt)
{
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    std::unique_ptr<OAuthServerProcess> server;
    if (ca != nullptr) {
        server = OAuthServerProcess::start(QString::fromLatin1(loopback::kSettingsSignIn), 8443, *ca, &why);
    }
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    ScriptedBrowser browser(*ca);
    QList<QByteArray> secrets;
    const auto fillOtherAndSignIn = [&] {
        settings->signIn().setOpener([&](const QUrl& url) {
            QTimer::singleShot(0, [&, url] {
                const ScriptedBrowser::Page page = browser.get(url);
                secrets.append(QUrlQuery(page.location).queryItemValue(u"code"_qs, QUrl::FullyDecoded).toUtf8());
                browser.get(page.location);
            });
            return true;
        });
        choose(settings->chcLogin, Other);
        typeInto(settings->txtClientId, QString::fromLatin1(OAuthServerProcess::kClientId));
        typeInto(settings->txtAuthorizationUrl, server->url(u"/authorize"_qs).toString());
        typeInto(settings->txtTokenUrl, server->url(u"/token"_qs).toString());
        typeInto(settings->txtScope, u"mail"_qs);
        settings->txtCaFile->setText(ca->caFile());
        EXPECT_EQ(settings->lblSignedIn->Caption(), SendWords::kNotSignedIn);
        click(settings->cmdSignIn);
        return waitFor([&] { return settings->lblSignedIn->Caption() == SendWords::signedInAs(kSender); }, 20000);
    };
    const auto reopen = [&] {
        click(window->cmdSettings);
        const bool open = waitFor([] { return formSettings::instance().exists() && formSettings::instance()->isActiveWindow(); });
        settings = open ? formSettings::instance().get() : nullptr;
        return open;
    };
    const QString key = Credentials::keyFor(kSender, window->txtServer->Text());
    Credentials& credentials = window->credentials();

    // A sign-in for a provider not saved yet waits for Save: Cancel leaves nothing held or stored.
    ASSERT_TRUE(fillOtherAndSignIn()) << settings->lblSignedIn->Caption().toStdString();
    EXPECT_FALSE(credentials.hasRefreshToken(key));
    click(settings->cmdCancel);
    ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));
    EXPECT_FALSE(credentials.hasRefreshToken(key));
    EXPECT_TRUE(credentials.accessTokenFor(key).isEmpty());

    ASSERT_TRUE(reopen());
    click(settings->cmdUseSender);
    ASSERT_TRUE(fillOtherAndSignIn()) << settings->lblSignedIn->Caption().toStdString();
    QString boxText;
    save(&boxText);
    ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); })) << boxText.toStdString();
    ASSERT_TRUE(credentials.hasRefreshToken(key));
    EXPECT_TRUE(credentials.hasFreshAccessToken(key));
    for (const SecretBytes& token : {credentials.accessTokenFor(key), credentials.refreshTokenFor(key)}) {
        secrets.append(QByteArray(token.data(), qsizetype(token.size())));
    }

    // Another provider shown: the saved one's sign-in is not its, and Sign out there keeps it.
    ASSERT_TRUE(reopen());
    EXPECT_TRUE(waitFor([&] { return settings->lblSignedIn->Caption() == SendWords::signedInAs(kSender); }));
    choose(settings->chcLogin, Microsoft);
    EXPECT_EQ(settings->lblSignedIn->Caption(), SendWords::kNotSignedIn);
    click(settings->cmdSignOut);
    EXPECT_TRUE(credentials.hasRefreshToken(key));
    choose(settings->chcLogin, Other);
    EXPECT_EQ(settings->lblSignedIn->Caption(), SendWords::signedInAs(kSender));

    click(settings->cmdSignOut);
    EXPECT_EQ(settings->lblSignedIn->Caption(), SendWords::kNotSignedIn);
    EXPECT_FALSE(credentials.hasRefreshToken(key));
    EXPECT_TRUE(credentials.accessTokenFor(key).isEmpty());
    for (const QByteArray& secret : secrets) {
        EXPECT_FALSE(secret.isEmpty() || window->lblStatus->Caption().contains(QString::fromUtf8(secret)));
    }
}

} // namespace
