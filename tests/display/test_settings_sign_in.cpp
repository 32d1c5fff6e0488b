// The settings window's OAuth2 rows used as a person uses them, on a real X display with the keys
// and the pointer going through the X server (xdotool), and the real keyring: gnome-keyring's
// Secret Service on a session bus of the program's own, looked at from outside with secret-tool.
// A known provider fills in and locks its addresses; OAuth2 with the protection None is refused on
// Save; the client secret saved is in the keyring and not in the settings file; "Sign in" through a
// scripted browser against the tests' authorization server keeps the refresh token in the keyring,
// "Sign out" removes it, and saving the password login again removes the token and the secret.
#include "display_driver.h"

#include "controls/FlatChoice.h"
#include "send/SendWords.h"
#include "settings/SettingsStore.h"
#include "signin/OAuth2Providers.h"
#include "support/loopback_addresses.h"
#include "support/oauth_server.h"
#include "support/own_session_bus.h"
#include "support/run_tool.h"
#include "support/scripted_browser.h"
#include "support/test_ca.h"
#include "windows/formSettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The bus first: entering it starts the program again, and the display is started in that run.
const bool kOnOwnBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    own_session_bus::enter(own_session_bus::With::Keyring);
    return nullptr;
});
const bool onOwnDisplay = DisplayServer::startBeforeApplication<265>();

enum Security { Automatic, Tls, StartTls, None };
enum Login { Password, Microsoft, Google, Other };

const QString kServer = loopback::withPort(loopback::kSignInDisplayKey, 587);
const QString kUser = QStringLiteral("ann@example.org");
const QString kClientSecret = QStringLiteral("cs-display-7Qx2");

// The keyring's entry of a kind for the key, as secret-tool finds it; nullopt where there is none.
std::optional<QByteArray> keyringEntry(const QString& service, const QString& key)
{
    const ToolRun found = runTool(QStringLiteral("secret-tool"),
                                  {QStringLiteral("lookup"), QStringLiteral("user"), key, QStringLiteral("server"),
                                   service, QStringLiteral("type"), QStringLiteral("plaintext")});
    return found.ok ? std::optional<QByteArray>(found.output) : std::nullopt;
}

// The keyring's writes answer later: waits until the entry is there (or gone).
bool waitForEntry(const QString& service, const QString& key, bool present)
{
    return QTest::qWaitFor([&] { return keyringEntry(service, key).has_value() == present; }, 15000);
}

QByteArray bytesOf(const SecretBytes& secret)
{
    return QByteArray(secret.data(), qsizetype(secret.size()));
}

formSettings* settingsWindow()
{
    return formSettings::instance().exists() ? formSettings::instance().get() : nullptr;
}

class SettingsSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed (Debian: xvfb, xdotool)";
            }
        }
        if (!own_session_bus::skipReason().isEmpty()) {
            GTEST_SKIP() << "no keyring to test against: " << own_session_bus::skipReason().toStdString();
        }
        ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_NE(bus, nullptr) << "no session bus inside dbus-run-session";
        ASSERT_TRUE(QTest::qWaitFor(
            [bus] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); }, 10000))
            << "gnome-keyring-daemon never took org.freedesktop.secrets";
        QString why;
        ca = TestCa::shared(&why);
        if (ca != nullptr) {
            server = OAuthServerProcess::start(QString::fromLatin1(loopback::kSignInDisplayServer), 8443, *ca, &why);
        }
        if (!server) {
            GTEST_SKIP() << why.toStdString();
        }
        window = display::openComposeWindow();
        ASSERT_TRUE(display::hasKeyboard(window));
    }

    void TearDown() override { driver::closeEverything(window); }

    // Steps of the hand's script, on its thread.
    bool clickOn(const std::function<QWidget*()>& widget)
    {
        const QPoint at = hand.onGui([&] { return display::centreOf(widget()); });
        return hand.glideTo(at) && hand.click();
    }

    bool choose(FlatChoice* formSettings::*choice, int option)
    {
        const QPoint at = hand.onGui([&] {
            FlatChoice* chooser = settingsWindow()->*choice;
            return chooser->mapToGlobal(chooser->optionRect(option).center());
        });
        return hand.glideTo(at) && hand.click()
            && hand.waitUntil(QStringLiteral("option %1 to be chosen").arg(option),
                              [&] { return (settingsWindow()->*choice)->current() == option; });
    }

    bool typeInto(TextBox* formSettings::*field, const QString& text, bool secret = false)
    {
        return clickOn([&] { return driver::editorOf(settingsWindow()->*field); })
            && hand.waitUntil(QStringLiteral("the field to take the keys"),
                              [&] { return QApplication::focusWidget() == driver::editorOf(settingsWindow()->*field); })
            // Whatever the field held goes, as a person selects it all and types over it.
            && hand.key(QStringLiteral("ctrl+a")) && (secret ? hand.typeSecret(text) : hand.type(text));
    }

    bool openSettings()
    {
        return clickOn([this] { return static_cast<QWidget*>(window->cmdSettings); })
            && hand.waitUntil(QStringLiteral("the settings window to show"),
                              [] {
                                  return settingsWindow() != nullptr && settingsWindow()->windowHandle() != nullptr
                                      && settingsWindow()->windowHandle()->isExposed();
                              })
            // No window manager gives the new window the keys; a person's would.
            && (hand.onGui([] { settingsWindow()->activateWindow(); }), true)
            && hand.waitUntil(QStringLiteral("the settings window to take the keys"),
                              [] { return settingsWindow()->isActiveWindow(); });
    }

    bool clickButton(CommandButton* formSettings::*button)
    {
        return clickOn([&] { return static_cast<QWidget*>(settingsWindow()->*button); });
    }

    // Closes the box the settings window opened with a click on its OK, with its text in `text`.
    // The settings window is modal itself, so the box is gone when it is no longer the modal one.
    bool closeBox(QString* text)
    {
        if (!hand.waitUntil(QStringLiteral("a message box to open"), [] { return display::openBox() != nullptr; })) {
            return false;
        }
        const QPoint ok = hand.onGui([text] {
            QMessageBox* box = display::openBox();
            *text = box->text();
            return display::centreOf(box->buttons().constFirst());
        });
        return hand.glideTo(ok) && hand.click()
            && hand.waitUntil(QStringLiteral("the box to close after a click on OK"), [] {
                   return QApplication::activeModalWidget() == settingsWindow();
               });
    }

    bool lineSays(const QString& what)
    {
        return hand.waitUntil(QStringLiteral("the line to say ") + what,
                              [&] { return settingsWindow()->lblSignedIn->Caption() == what; });
    }

    const TestCa* ca = nullptr;
    std::unique_ptr<OAuthServerProcess> server;
    QPointer<formMain> window;
    Hand hand;
};

TEST_F(SettingsSignInTest, ChooseSaveSignInSignOutAndBackToThePassword)
{
    const QString key = Credentials::keyFor(kUser, kServer);
    const OAuth2Provider& microsoft = OAuth2Providers::of(OAuth2Provider::Kind::Microsoft);
    QString boxText;
    bool filledAndLocked = false;
    hand.perform([&] {
        static_cast<void>(
            hand.type(kServer) && hand.key(QStringLiteral("Tab")) && hand.type(kUser) && openSettings()
            && clickButton(&formSettings::cmdUseSender) && choose(&formSettings::chcLogin, Microsoft)
            && (filledAndLocked = hand.onGui([&] {
                    const formSettings* s = settingsWindow();
                    return s->txtAuthorizationUrl->Text() == microsoft.authorizationUrl.toString()
                        && s->txtTokenUrl->Text() == microsoft.tokenUrl.toString()
                        && s->txtScope->Text() == microsoft.scope && !s->txtAuthorizationUrl->Enabled()
                        && !s->txtTokenUrl->Enabled() && !s->txtScope->Enabled() && !s->txtPassword->Enabled();
                }),
                true)
            && choose(&formSettings::chcSecurity, None) && typeInto(&formSettings::txtClientId, u"ms-client-1"_qs)
            && clickButton(&formSettings::cmdSave) && closeBox(&boxText));
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_TRUE(filledAndLocked) << "Microsoft's addresses are not filled in and locked";
    EXPECT_EQ(boxText.toStdString(), SendWords::kOAuth2NeedsEncryption.toStdString());
    ASSERT_NE(settingsWindow(), nullptr) << "the refused Save closed the window";
    EXPECT_EQ(window->connectionSettings().login, ConnectionSettings::Login::Password) << "the refused Save saved";

    // Another provider, the tests' own, with a client secret: saved, then signed in with.
    hand.perform([&] {
        static_cast<void>(choose(&formSettings::chcSecurity, Automatic) && choose(&formSettings::chcLogin, Other)
                          && typeInto(&formSettings::txtClientId, QString::fromLatin1(OAuthServerProcess::kClientId))
                          && typeInto(&formSettings::txtClientSecret, kClientSecret, true)
                          && typeInto(&formSettings::txtAuthorizationUrl, server->url(u"/authorize"_qs).toString())
                          && typeInto(&formSettings::txtTokenUrl, server->url(u"/token"_qs).toString())
                          && typeInto(&formSettings::txtScope, u"mail"_qs)
                          // A person would pick the file with "…"; its dialog is not what is tested here.
                          && (hand.onGui([&] { settingsWindow()->txtCaFile->setText(ca->caFile()); }), true)
                          && clickButton(&formSettings::cmdSave)
                          && hand.waitUntil(QStringLiteral("Save to close the window"),
                                            [] { return settingsWindow() == nullptr; }));
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_EQ(window->connectionSettings().login, ConnectionSettings::Login::OtherOAuth2);
    // The sign-in's secrets are kept for the token address that issued them.
    const QString entry = Credentials::signInKey(key, window->connectionSettings());
    ASSERT_TRUE(waitForEntry(Keyring::kClientSecretService, entry, true)) << "the client secret is not in the keyring";
    EXPECT_TRUE(keyringEntry(Keyring::kClientSecretService, entry) == kClientSecret.toUtf8())
        << "the keyring holds another client secret";
    QFile file(SettingsStore::fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(kClientSecret.toUtf8())) << "the client secret is in the settings file";

    ScriptedBrowser browser(*ca);
    Credentials& credentials = window->credentials();
    const auto signIn = [&] {
        return clickButton(&formSettings::cmdSignIn) && lineSays(SendWords::signedInAs(kUser));
    };
    hand.perform([&] {
        static_cast<void>(openSettings() && lineSays(SendWords::kNotSignedIn)
                          && (hand.onGui([&] {
                                  settingsWindow()->signIn().setOpener([&](const QUrl& url) {
                                      QTimer::singleShot(0, [&, url] { browser.get(browser.get(url).location); });
                                      return true;
                                  });
                              }),
                              true)
                          && signIn());
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    ASSERT_TRUE(waitForEntry(Keyring::kRefreshTokenService, entry, true)) << "no refresh token in the keyring";
    const QByteArray refreshToken = bytesOf(credentials.refreshTokenFor(key));
    EXPECT_FALSE(refreshToken.isEmpty());
    EXPECT_TRUE(keyringEntry(Keyring::kRefreshTokenService, entry) == refreshToken)
        << "the keyring holds another refresh token than the sign-in's";

    hand.perform([&] {
        static_cast<void>(clickButton(&formSettings::cmdSignOut) && lineSays(SendWords::kNotSignedIn));
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_TRUE(waitForEntry(Keyring::kRefreshTokenService, entry, false)) << "Sign out left the refresh token";
    EXPECT_FALSE(credentials.hasRefreshToken(key));

    // Signed in again, then back to the password: Save removes the token and the client secret.
    hand.perform([&] {
        static_cast<void>(signIn() && choose(&formSettings::chcLogin, Password) && clickButton(&formSettings::cmdSave)
                          && hand.waitUntil(QStringLiteral("Save to close the window"),
                                            [] { return settingsWindow() == nullptr; }));
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_EQ(window->connectionSettings().login, ConnectionSettings::Login::Password);
    EXPECT_TRUE(waitForEntry(Keyring::kRefreshTokenService, entry, false)) << "the password login left the token";
    EXPECT_TRUE(waitForEntry(Keyring::kClientSecretService, entry, false)) << "the password login left the secret";
    EXPECT_FALSE(credentials.hasRefreshToken(key));
    EXPECT_TRUE(credentials.accessTokenFor(key).isEmpty());
    for (const QByteArray& secret : {kClientSecret.toUtf8(), refreshToken}) {
        EXPECT_FALSE(window->lblStatus->Caption().contains(QString::fromUtf8(secret)));
    }
}

} // namespace
