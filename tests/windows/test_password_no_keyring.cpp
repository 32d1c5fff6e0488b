// The password with no keyring at all (no session bus named, none at $XDG_RUNTIME_DIR/bus): the
// settings and password windows say the password lasts this run, a send works with the password
// typed, and nothing but the settings file, which holds no password, is written under the test
// folder. Cancel in the password window ends the send like Stop, before anything is connected.
#include "password_steps.h"

#include "controls/FlatChoice.h"
#include "settings/SettingsStore.h"
#include "support/before_application.h"
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"
#include "send/SendWords.h"
#include "windows/formSettings.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

using namespace password_steps;

namespace {

QTemporaryDir* g_folder = nullptr;

class Folder : public before_application::Resource
{
public:
    Folder() { g_folder = &m_dir; }
    ~Folder() override { g_folder = nullptr; }

private:
    QTemporaryDir m_dir;
};

// Before the application object: QtDBus picks its session bus once per process.
const bool kNoBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    auto folder = std::make_unique<Folder>();
    const QDir root(g_folder->path());
    const QList<std::pair<const char*, QString>> folders = {
        {"HOME", QStringLiteral("home")},          {"XDG_DATA_HOME", QStringLiteral("data")},
        {"XDG_CONFIG_HOME", QStringLiteral("config")}, {"XDG_CACHE_HOME", QStringLiteral("cache")},
        {"XDG_STATE_HOME", QStringLiteral("state")},   {"XDG_RUNTIME_DIR", QStringLiteral("runtime")}};
    for (const auto& [variable, name] : folders) {
        root.mkpath(name);
        qputenv(variable, root.filePath(name).toLocal8Bit());
    }
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    return folder;
});

const QString kUser = QStringLiteral("ann");
const QString kPassword = QStringLiteral("No-keyring-pw-5");

// Every file under the test folder, by its path inside it.
QStringList filesUnder(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(root).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

class PasswordNoKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(g_folder, nullptr);
        QDir(g_folder->filePath(QStringLiteral("config/Quillpost"))).removeRecursively();
    }

    void TearDown() override
    {
        closeEverything(window);
    }

    QPointer<formMain> window;
};

TEST_F(PasswordNoKeyring, BothWindowsSaySoTheTypedPasswordSendsAndOnlyTheSettingsAreWritten)
{
    LoginServer login = startLoginServer(loopback::kPasswordNoKeyring, kUser, kPassword);
    if (!login.skip.isEmpty()) {
        GTEST_SKIP() << login.skip.toStdString();
    }
    ASSERT_TRUE(login.server) << login.why.toStdString();
    const TestCa* ca = login.ca;
    auto& server = login.server;

    window = openComposeWindow();
    Watch watch(window);
    fillIn(window, loopback::withPort(loopback::kPasswordNoKeyring), QStringLiteral("ann@example.org"));

    // The settings window: SSL/TLS, the login and Remember, but no password.
    click(window->cmdSettings);
    ASSERT_TRUE(waitFor([] { return formSettings::instance().exists() && formSettings::instance()->isActiveWindow(); }));
    formSettings* settings = formSettings::instance().get();
    ASSERT_TRUE(waitFor([&] { return settings->lblKeyring->isVisible(); })) << "no keyring, and the window does not say so";
    EXPECT_EQ(settings->lblKeyring->Caption(), u"No keyring is available: the password is kept until Quillpost closes."_qs);
    const QPoint tls = settings->chcSecurity->mapTo(settings, settings->chcSecurity->optionRect(1).center());
    QTest::mouseMove(settings->windowHandle(), tls);
    QTest::mouseClick(settings->windowHandle(), Qt::LeftButton, {}, tls);
    typeInto(editorOf(settings->txtUser), kUser);
    typeInto(editorOf(settings->txtCaFile), ca->caFile());
    click(settings->chkRemember);
    click(settings->cmdSave);
    ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));

    click(window->cmdSend);
    formPassword* asking = passwordWindow();
    ASSERT_NE(asking, nullptr) << "no password window; status: " << window->lblStatus->Caption().toStdString();
    EXPECT_TRUE(asking->lblKeyring->isVisible());
    EXPECT_EQ(asking->lblKeyring->Caption(), SendWords::kNoKeyring);
    EXPECT_FALSE(asking->chkRemember->isEnabled()) << "Remember offered with nowhere to keep the password";
    type(asking, kPassword);
    QTest::keyClick(asking->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return window->cmdSend->Caption() == u"Send Mail"_qs; }, 30000));
    EXPECT_EQ(window->lblStatus->Caption(), SendWords::kSent);

    // Kept for the run: the next send does not ask.
    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return window->cmdSend->Caption() == u"Send Mail"_qs; }, 30000));
    EXPECT_EQ(window->lblStatus->Caption(), SendWords::kSent);
    EXPECT_TRUE(server->waitForMessages(2));
    EXPECT_FALSE(formPassword::instance().exists()) << "asked again in the same run";
    closeEverything(window);

    EXPECT_EQ(filesUnder(g_folder->path()), QStringList{u"config/Quillpost/Quillpost.conf"_qs});
    const QByteArray secret = kPassword.toUtf8();
    for (const QString& name : filesUnder(g_folder->path())) {
        QFile file(g_folder->filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains(secret) || content.contains(secret.toBase64())) << name.toStdString() << " holds the password";
    }
    EXPECT_FALSE(watch.holds(kPassword)) << "a status line, tool tip or box shows the password";
    EXPECT_TRUE(watch.boxes.isEmpty());
}

// However the password window is left without OK, the send ends as Stop ends it, before anything
// is connected, and the fields stay as typed.
TEST_F(PasswordNoKeyring, CancelEndsTheSendLikeStop)
{
    ConnectionSettings connection;
    connection.user = kUser;
    SettingsStore().saveConnectionSettings(connection);
    window = openComposeWindow();
    Watch watch(window);
    const QString server = loopback::withPort(loopback::kPasswordNoKeyring);
    fillIn(window, server, QStringLiteral("ann@example.org"));

    const std::vector<std::pair<const char*, std::function<void(formPassword*)>>> ways = {
        {"Cancel", [](formPassword* asking) { click(asking->cmdCancel); }},
        {"Escape", [](formPassword* asking) { QTest::keyClick(asking->windowHandle(), Qt::Key_Escape); }},
        {"close image", [](formPassword* asking) { click(closeImageOf(asking->FormControl1)); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        watch.shown.clear();
        click(window->cmdSend);
        formPassword* asking = passwordWindow();
        ASSERT_NE(asking, nullptr);
        type(asking, QStringLiteral("typed then dropped"));
        leave(asking);
        ASSERT_TRUE(waitFor([] { return !formPassword::instance().exists(); }));
        EXPECT_EQ(window->cmdSend->Caption(), u"Send Mail"_qs);
        EXPECT_EQ(window->lblStatus->Caption(), SendWords::kReady);
        EXPECT_TRUE(window->txtServer->isEnabled());
        EXPECT_TRUE(window->cmdSettings->isEnabled());
        EXPECT_EQ(window->txtServer->Text(), server);
        EXPECT_EQ(window->txtSubject->Text(), u"Asked once"_qs);
        EXPECT_FALSE(window->hasPassword());
        // Nothing was connected: no status line of a connection ever showed.
        for (const QString& line : watch.shown) {
            EXPECT_TRUE(line.isEmpty() || line == SendWords::kReadingKeyring || line == SendWords::kAskingPassword ||
                        line == SendWords::kReady)
                << line.toStdString();
        }
    }
}

} // namespace
