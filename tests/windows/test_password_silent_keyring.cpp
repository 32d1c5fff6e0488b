// A keyring that never answers: while the compose window waits for it the window stays live and
// Stop ends the send, and a read that has not answered within the limit counts as no password, so
// the password window asks. An answer meant for a stopped send opens nothing.
#include "password_steps.h"

#include "settings/SettingsStore.h"
#include "support/before_application.h"
#include "support/loopback_addresses.h"
#include "support/own_session_bus.h"
#include "send/SendWords.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace password_steps;

namespace {

const bool kOnOwnBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    own_session_bus::enter(own_session_bus::With::BareBus);
    return nullptr;
});

constexpr std::chrono::milliseconds kReadLimit{1000};

TEST(PasswordSilentKeyring, StopWorksDuringTheReadAndTheLimitLeadsToThePasswordWindow)
{
    if (!own_session_bus::skipReason().isEmpty()) {
        GTEST_SKIP() << "no session bus of our own: " << own_session_bus::skipReason().toStdString();
    }
    QProcess keeper;
    if (!own_session_bus::startSilentSecretKeeper(keeper)) {
        GTEST_SKIP() << "python3 with its dbus module (Debian python3-dbus) could not take the name";
    }
    ConnectionSettings connection;
    connection.user = QStringLiteral("ann");
    SettingsStore().saveConnectionSettings(connection);
    QPointer<formMain> window = openComposeWindow();
    window->keyring().setReadLimit(kReadLimit);
    fillIn(window, loopback::withPort(loopback::kPasswordSilent), QStringLiteral("ann@example.org"));

    click(window->cmdSend);
    EXPECT_EQ(window->lblStatus->Caption(), SendWords::kReadingKeyring);
    click(window->cmdSend);
    EXPECT_EQ(window->cmdSend->Caption(), u"Send Mail"_qs);
    EXPECT_EQ(window->lblStatus->Caption(), SendWords::kReady);
    EXPECT_TRUE(window->txtServer->isEnabled());
    // Well past the limit of the stopped read: its answer finds no send to ask for.
    QTest::qWait(int(kReadLimit.count()) * 2);
    EXPECT_FALSE(formPassword::instance().exists()) << "a stopped send asked for a password";

    click(window->cmdSend);
    formPassword* asking = passwordWindow();
    ASSERT_NE(asking, nullptr) << "the silent keyring never counted as none";
    EXPECT_FALSE(asking->lblKeyring->isVisible()) << "a keyring is there, if silent";
    QTest::keyClick(asking->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return window->lblStatus->Caption() == SendWords::kReady; }));
    closeEverything(window);
    keeper.kill();
    keeper.waitForFinished();
}

} // namespace
