// A session bus where nobody keeps secrets, and one where the keeper never answers: the first is
// "no keyring" at once, the second counts as no entry once the read limit has passed.
#include "support/before_application.h"
#include "settings/keyring_calls.h"
#include "support/own_session_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const bool kOnOwnBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    own_session_bus::enter(own_session_bus::With::BareBus);
    return nullptr;
});

class SilentKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!own_session_bus::skipReason().isEmpty()) {
            GTEST_SKIP() << "no session bus of our own: " << own_session_bus::skipReason().toStdString();
        }
    }

    void TearDown() override
    {
        if (keeper.state() != QProcess::NotRunning) {
            keeper.kill();
            keeper.waitForFinished();
        }
    }

    Keyring keyring;
    QProcess keeper;
};

TEST_F(SilentKeyring, NobodyOnTheBusIsNoKeyringAtOnce)
{
    const QString key = Keyring::entryKey(QStringLiteral("dave"), QStringLiteral("mail.example.org"), 587);
    // Well under the read limit: the bus daemon answers, nobody waits for D-Bus's time-out.
    auto read = std::make_shared<std::optional<Keyring::Answer>>();
    keyring.read(key, [read](Keyring::Answer a, SecretBytes) { *read = a; });
    EXPECT_FALSE(read->has_value()) << "answered from inside the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return read->has_value(); }, 2000));
    EXPECT_EQ(*read, Keyring::Answer::NoKeyring);
    EXPECT_EQ(keyring_calls::store(keyring, key, "unused"), Keyring::Answer::NoKeyring);
    EXPECT_EQ(keyring_calls::remove(keyring, key), Keyring::Answer::NoKeyring);
}

TEST_F(SilentKeyring, ReadThatNeverAnswersCountsAsNoEntryAfterTheLimit)
{
    if (!own_session_bus::startSilentSecretKeeper(keeper)) {
        GTEST_SKIP() << "python3 with its dbus module (Debian python3-dbus) could not take the name";
    }
    keyring.setReadLimit(std::chrono::milliseconds(200));
    int answers = 0;
    std::optional<Keyring::Answer> answer;
    keyring.read(QStringLiteral("erin@mail.example.org:587"), [&](Keyring::Answer a, SecretBytes password) {
        ++answers;
        answer = a;
        EXPECT_TRUE(password.isEmpty());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000)) << "the read limit did not end it";
    EXPECT_EQ(answer, Keyring::Answer::NotFound);

    // The keeper leaves: the bus daemon fails the pending call, and that late answer is dropped.
    keeper.kill();
    keeper.waitForFinished();
    QTest::qWait(500);
    EXPECT_EQ(answers, 1);
}

} // namespace
