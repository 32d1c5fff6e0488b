// The password asked for when a send needs it and kept in the real keyring: gnome-keyring's Secret
// Service on a session bus of the program's own, aiosmtpd with TLS and a login at the other end.
// The first send asks and delivers; a new process sends without asking; a wrong stored password
// gets the refusal box, and the right one typed then delivers and replaces it.
#include "password_steps.h"
#include "support/test_paths.h"

#include "settings/SettingsStore.h"
#include "settings/keyring_calls.h"
#include "support/before_application.h"
#include "support/loopback_addresses.h"
#include "support/own_session_bus.h"
#include "support/smtp_servers.h"
#include "support/run_tool.h"
#include "support/test_ca.h"
#include "windows/formSettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace password_steps;

namespace {

// The settings live under the build folder, which a child test process started by a case keeps
// as they are (see the test main).
const QString kConfigHome = test_paths::build("/test-config/password-keyring");

const bool kOnOwnBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    own_session_bus::enter(own_session_bus::With::Keyring);
    qputenv("XDG_CONFIG_HOME", kConfigHome.toLocal8Bit());
    return nullptr;
});

const QString kUser = QStringLiteral("ann");
const QString kSender = QStringLiteral("ann@example.org");
const QString kPassword = QStringLiteral("Keyring-E2E-pw-7");
const QString kWrong = QStringLiteral("Stale-stored-pw-3");

const char* const kChildCase = "PasswordKeyringChild.DISABLED_SendsWithoutAsking";

class PasswordKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!own_session_bus::skipReason().isEmpty()) {
            GTEST_SKIP() << "no keyring to test against: " << own_session_bus::skipReason().toStdString();
        }
        const QString missing = SmtpServerProcess::unavailable(SmtpServerProcess::Kind::Aiosmtpd);
        if (!missing.isEmpty()) {
            GTEST_SKIP() << missing.toStdString();
        }
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_NE(bus, nullptr) << "no session bus inside dbus-run-session";
        ASSERT_TRUE(QTest::qWaitFor(
            [bus] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); }, 10000))
            << "gnome-keyring-daemon never took org.freedesktop.secrets";
        QDir(kConfigHome).removeRecursively();
        QDir().mkpath(kConfigHome);
        QString why;
        ca = TestCa::shared(&why);
        ASSERT_NE(ca, nullptr) << why.toStdString();
    }

    void TearDown() override
    {
        closeEverything(window);
    }

    std::unique_ptr<SmtpServerProcess> startServer(const char* address)
    {
        LoginServer login = startLoginServer(address, kUser, kPassword);
        EXPECT_TRUE(login.server) << (login.skip + login.why).toStdString();
        return std::move(login.server);
    }

    // SSL/TLS and the login, as the settings window saves them; Remember as given.
    void saveSettings(bool remember)
    {
        ConnectionSettings settings;
        settings.security = SendRequest::Security::Tls;
        settings.user = kUser;
        settings.caFile = ca->caFile();
        settings.rememberPassword = remember;
        SettingsStore().saveConnectionSettings(settings);
    }

    bool sent() const
    {
        return waitFor([this] { return window->cmdSend->Caption() == u"Send Mail"_qs; }, 30000) &&
               window->lblStatus->Caption() == u"Status : Your e-mail is successfully sent."_qs;
    }

    const TestCa* ca = nullptr;
    QPointer<formMain> window;
    Keyring keyring;
};

TEST_F(PasswordKeyring, FirstSendAsksAndANewProcessSendsWithoutAsking)
{
    auto server = startServer(loopback::kPasswordFirstSend);
    ASSERT_TRUE(server);
    saveSettings(false);
    window = openComposeWindow();
    Watch watch(window);
    const QString address = loopback::withPort(loopback::kPasswordFirstSend);
    fillIn(window, address, kSender);

    click(window->cmdSend);
    formPassword* asking = passwordWindow();
    ASSERT_NE(asking, nullptr) << "no password window; status: " << window->lblStatus->Caption().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), asking);
    EXPECT_EQ(asking->geometry().center(), window->geometry().center());
    EXPECT_EQ(asking->lblPrompt->Caption(), formPassword::promptFor(kUser, address));
    EXPECT_FALSE(asking->lblKeyring->isVisible()) << "a keyring is there";
    EXPECT_EQ(server->savedCount(), 0);
    type(asking, kPassword);
    click(asking->chkRemember);
    ASSERT_TRUE(asking->chkRemember->isChecked());
    QTest::keyClick(asking->windowHandle(), Qt::Key_Return);

    ASSERT_TRUE(sent()) << window->lblStatus->Caption().toStdString();
    ASSERT_TRUE(server->waitForMessages(1));
    EXPECT_EQ(server->info(1)[u"login"_qs].toString(), kUser);
    const QString key = Keyring::entryKey(kUser, QString::fromLatin1(loopback::kPasswordFirstSend), loopback::kPort);
    EXPECT_TRUE(keyring_calls::read(keyring, key).password == kPassword.toUtf8()) << "the keyring holds another password";
    EXPECT_TRUE(SettingsStore().connectionSettings().rememberPassword);
    closeEverything(window);

    // Same HOME, XDG folders and bus; the settings file names the server, the sender and the login.
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + kChildCase});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_FALSE(output.contains(kPassword.toUtf8())) << "the child's output holds the password";
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(server->waitForMessages(2)) << "the child's message never came";
    EXPECT_FALSE(watch.holds(kPassword)) << "a status line, tool tip or box shows the password";
}

// Run only by the case above, in a process of its own.
TEST(PasswordKeyringChild, DISABLED_SendsWithoutAsking)
{
    QPointer<formMain> window = openComposeWindow();
    ASSERT_FALSE(window->txtServer->Text().isEmpty()) << "the settings file was not kept for the child";
    fillIn(window);
    bool asked = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (formPassword::instance().exists() && formPassword::instance()->isVisible()) {
            asked = true;
            formPassword::instance()->Unload();
        }
    });
    watcher.start(10);
    click(window->cmdSend);
    EXPECT_TRUE(waitFor([&] { return window->cmdSend->Caption() == u"Send Mail"_qs; }, 30000));
    EXPECT_FALSE(asked) << "the password window asked again";
    EXPECT_EQ(window->lblStatus->Caption(), u"Status : Your e-mail is successfully sent."_qs);
    closeEverything(window);
}

TEST_F(PasswordKeyring, AWrongStoredPasswordGetsTheBoxAndTheRightOneReplacesIt)
{
    auto server = startServer(loopback::kPasswordRefused);
    ASSERT_TRUE(server);
    saveSettings(true);
    const QString key = Keyring::entryKey(kUser, QString::fromLatin1(loopback::kPasswordRefused), loopback::kPort);
    ASSERT_EQ(keyring_calls::store(keyring, key, kWrong.toUtf8()), Keyring::Answer::Done);

    window = openComposeWindow();
    Watch watch(window);
    watch.answer = QStringLiteral("Enter password");
    fillIn(window, loopback::withPort(loopback::kPasswordRefused), kSender);
    click(window->cmdSend);

    formPassword* asking = passwordWindow(30000);
    ASSERT_NE(asking, nullptr) << "no password window after the refusal; status: "
                               << window->lblStatus->Caption().toStdString();
    ASSERT_EQ(watch.boxes.size(), 1);
    EXPECT_TRUE(watch.boxes.constFirst().startsWith(u"The server refused the user name or password."_qs)) << watch.boxes.constFirst().toStdString();
    // The stored password stays until a new one is accepted.
    EXPECT_TRUE(keyring_calls::read(keyring, key).password == kWrong.toUtf8());
    EXPECT_TRUE(asking->chkRemember->isChecked()) << "Remember is set in the settings";
    type(asking, kPassword);
    click(asking->cmdOK);

    ASSERT_TRUE(sent()) << window->lblStatus->Caption().toStdString();
    ASSERT_TRUE(server->waitForMessages(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyring_calls::read(keyring, key).password == kPassword.toUtf8(); }, 5000))
        << "the stored password was not replaced";
    EXPECT_FALSE(watch.holds(kPassword) || watch.holds(kWrong)) << "a status line, tool tip or box shows a password";
}

// Save stores what is typed with Remember ticked; unticking Remember, or emptying the user name,
// removes the entry. The stored password is never shown again.
TEST_F(PasswordKeyring, SettingsSaveStoresAndRemovesTheEntry)
{
    window = openComposeWindow();
    Watch watch(window);
    const QString address = loopback::withPort(loopback::kPasswordSettings);
    typeInto(editorOf(window->txtServer), address);
    const QString key = Keyring::entryKey(kUser, QString::fromLatin1(loopback::kPasswordSettings), loopback::kPort);
    const QStringList attributes{u"user"_qs, key, u"server"_qs, u"Quillpost"_qs, u"type"_qs, u"plaintext"_qs};
    const auto stored = [&] { return keyring_calls::read(keyring, key).password; };
    const auto openSettings = [&] {
        click(window->cmdSettings);
        const bool up = waitFor([] { return formSettings::instance().exists() && formSettings::instance()->isActiveWindow(); });
        return up ? formSettings::instance().get() : nullptr;
    };
    const auto save = [](formSettings* settings) {
        click(settings->cmdSave);
        return waitFor([] { return !formSettings::instance().exists(); });
    };

    formSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    typeInto(editorOf(settings->txtUser), kUser);
    typeInto(editorOf(settings->txtPassword), kPassword);
    click(settings->chkRemember);
    ASSERT_TRUE(save(settings));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored() == kPassword.toUtf8(); }, 5000)) << "Save stored nothing";
    const ToolRun found = runTool(u"secret-tool"_qs, QStringList{u"lookup"_qs} + attributes);
    EXPECT_TRUE(found.ok && found.output == kPassword.toUtf8()) << "secret-tool does not find the entry";

    settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->txtPassword->Text().isEmpty()) << "the stored password was read back into the window";
    EXPECT_TRUE(settings->chkRemember->isChecked());
    QTest::qWait(200);
    EXPECT_FALSE(settings->lblKeyring->isVisible()) << "a keyring is there";
    click(settings->chkRemember);
    ASSERT_TRUE(save(settings));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored().isEmpty(); }, 5000)) << "unticking Remember kept the entry";

    ASSERT_EQ(keyring_calls::store(keyring, key, kPassword.toUtf8()), Keyring::Answer::Done);
    settings = openSettings();
    ASSERT_NE(settings, nullptr);
    click(settings->chkRemember);
    click(editorOf(settings->txtUser));
    for (int i = 0; i < kUser.size(); ++i) {
        QTest::keyClick(settings->windowHandle(), Qt::Key_Backspace);
    }
    ASSERT_TRUE(settings->txtUser->Text().isEmpty());
    ASSERT_TRUE(save(settings));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored().isEmpty(); }, 5000)) << "emptying the user name kept the entry";
    EXPECT_FALSE(runTool(u"secret-tool"_qs, QStringList{u"lookup"_qs} + attributes).ok);
    EXPECT_FALSE(watch.holds(kPassword));
}

} // namespace
