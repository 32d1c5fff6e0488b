// The real keyring: gnome-keyring's Secret Service on a session bus of the program's own, reached
// through Keyring, and checked from outside with secret-tool.
#include "support/before_application.h"
#include "settings/Credentials.h"
#include "settings/keyring_calls.h"
#include "support/own_session_bus.h"
#include "support/run_tool.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <gtest/gtest.h>

namespace {

const bool kOnOwnBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    own_session_bus::enter(own_session_bus::With::Keyring);
    return nullptr;
});

// Non-ASCII on purpose: the bytes must come back exactly, not re-encoded.
const QByteArray kPassword = QByteArrayLiteral("k3yr1ng-t\xc3\xa9st-\xf0\x9f\x94\x91");
const QByteArray kReplacement = QByteArrayLiteral("second keyring test secret");

ToolRun secretTool(const QStringList& arguments)
{
    return runTool(QStringLiteral("secret-tool"), arguments);
}

// What QtKeychain stores an entry under, as a person would look it up.
QStringList attributesOf(const QString& key)
{
    return {QStringLiteral("user"), key, QStringLiteral("server"), Keyring::kService, QStringLiteral("type"),
            QStringLiteral("plaintext")};
}

ToolRun lookUp(const QString& key)
{
    return secretTool(QStringList{QStringLiteral("lookup")} + attributesOf(key));
}

int entriesUnder(const QString& key)
{
    // --all prints the secrets too: counted here, never printed.
    const ToolRun search = secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} +
                                      attributesOf(key));
    return int(search.output.count("\nlabel = ")) + (search.output.startsWith("label = ") ? 1 : 0);
}

class RealKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!own_session_bus::skipReason().isEmpty()) {
            GTEST_SKIP() << "no keyring to test against: " << own_session_bus::skipReason().toStdString();
        }
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_NE(bus, nullptr) << "no session bus inside dbus-run-session";
        ASSERT_TRUE(QTest::qWaitFor(
            [bus] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); }, 10000))
            << "gnome-keyring-daemon never took org.freedesktop.secrets";
    }

    Keyring keyring;
};

TEST_F(RealKeyring, StoresReadsReplacesAndRemoves)
{
    const QString key = Keyring::entryKey(QStringLiteral("alice"), QStringLiteral("mail.example.org"), 587);

    ASSERT_EQ(keyring_calls::store(keyring, key, kPassword), Keyring::Answer::Done);
    ToolRun found = lookUp(key);
    EXPECT_TRUE(found.ok) << "secret-tool lookup finds nothing after store";
    EXPECT_TRUE(found.output == kPassword) << "secret-tool lookup finds another secret";
    keyring_calls::ReadResult read = keyring_calls::read(keyring, key);
    EXPECT_EQ(read.answer, Keyring::Answer::Done);
    EXPECT_TRUE(read.password == kPassword) << "read gives back another password";

    ASSERT_EQ(keyring_calls::store(keyring, key, kReplacement), Keyring::Answer::Done);
    read = keyring_calls::read(keyring, key);
    EXPECT_EQ(read.answer, Keyring::Answer::Done);
    EXPECT_TRUE(read.password == kReplacement) << "read after replace gives back another password";
    EXPECT_EQ(entriesUnder(key), 1) << "replacing added a second entry";

    EXPECT_EQ(keyring_calls::remove(keyring, key), Keyring::Answer::Done);
    found = lookUp(key);
    EXPECT_FALSE(found.ok) << "secret-tool lookup still finds the entry";
    EXPECT_TRUE(found.output.isEmpty()) << "secret-tool lookup still prints a secret";
    read = keyring_calls::read(keyring, key);
    EXPECT_EQ(read.answer, Keyring::Answer::NotFound);
    EXPECT_TRUE(read.password.isEmpty());
    EXPECT_EQ(keyring_calls::remove(keyring, key), Keyring::Answer::Done) << "removing nothing";
}

TEST_F(RealKeyring, KeysKeepTheirOwnEntries)
{
    const QString submission = Keyring::entryKey(QStringLiteral("bob"), QStringLiteral("mail.example.org"), 587);
    const QString implicitTls = Keyring::entryKey(QStringLiteral("bob"), QStringLiteral("mail.example.org"), 465);
    ASSERT_EQ(keyring_calls::store(keyring, submission, kPassword), Keyring::Answer::Done);
    ASSERT_EQ(keyring_calls::store(keyring, implicitTls, kReplacement), Keyring::Answer::Done);

    EXPECT_TRUE(keyring_calls::read(keyring, submission).password == kPassword);
    EXPECT_TRUE(keyring_calls::read(keyring, implicitTls).password == kReplacement);
    EXPECT_EQ(keyring_calls::remove(keyring, submission), Keyring::Answer::Done);
    EXPECT_TRUE(keyring_calls::read(keyring, implicitTls).password == kReplacement) << "removed the neighbour";
    EXPECT_EQ(keyring_calls::remove(keyring, implicitTls), Keyring::Answer::Done);
}

// Text the keyring would cut (NUL) or change (invalid UTF-8) is refused, and nothing is stored.
TEST_F(RealKeyring, RefusesPasswordsTheKeyringWouldChange)
{
    const QString key = Keyring::entryKey(QStringLiteral("carol"), QStringLiteral("mail.example.org"), 587);
    for (const QByteArray& password : {QByteArray("before\0after", 12), QByteArray("latin1 \xe9t\xe9")}) {
        EXPECT_EQ(keyring_calls::store(keyring, key, password), Keyring::Answer::Failed);
        EXPECT_FALSE(lookUp(key).ok);
    }
}

// An OAuth2 login keeps its refresh token and client secret under the password's key followed by the
// token address that issued them, under services of their own, as the README names them for
// secret-tool; the access token never goes to the keyring. A new run finds the refresh token; signing
// out deletes it.
TEST_F(RealKeyring, TokensKeepEntriesOfTheirOwnUnderThePasswordsKeyAndTheTokenAddress)
{
    const QString key = Credentials::keyFor(QStringLiteral("carol@example.org"), QStringLiteral("smtp.example.org:587"));
    ConnectionSettings microsoft;
    microsoft.user = QStringLiteral("carol@example.org");
    microsoft.login = ConnectionSettings::Login::Microsoft;
    const QString entry = Credentials::signInKey(key, microsoft);
    ASSERT_EQ(entry, key + u" https://login.microsoftonline.com/common/oauth2/v2.0/token"_qs);
    const QByteArray refresh = QByteArrayLiteral("rt+keyring/test=");
    const QByteArray access = QByteArrayLiteral("at-keyring-test");
    const QByteArray clientSecret = QByteArrayLiteral("cs-keyring-test");
    const auto lookUpIn = [&entry](const QString& service) {
        return secretTool({QStringLiteral("lookup"), QStringLiteral("user"), entry, QStringLiteral("server"), service,
                           QStringLiteral("type"), QStringLiteral("plaintext")});
    };
    {
        Credentials credentials;
        credentials.useForThisRun(microsoft);
        credentials.holdTokens(key, SecretBytes(access), QDateTime::currentDateTimeUtc().addSecs(3600),
                               SecretBytes(refresh));
        credentials.setClientSecret(key, SecretBytes(clientSecret));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return lookUpIn(u"Quillpost OAuth2 refresh token"_qs).output == refresh
                    && lookUpIn(u"Quillpost OAuth2 client secret"_qs).output == clientSecret;
            },
            10000))
            << "secret-tool does not find the refresh token and the client secret under their services";
    }
    EXPECT_FALSE(lookUp(key).ok) << "a token was stored as a password";
    const ToolRun all = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("user"), entry});
    EXPECT_FALSE(all.output.contains(access)) << "the access token is in the keyring";

    Credentials nextRun;
    nextRun.useForThisRun(microsoft);
    std::optional<bool> found;
    nextRun.findRefreshToken(key, [&found](bool answer) { found = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&found] { return found.has_value(); }, 10000));
    EXPECT_TRUE(*found);
    const SecretBytes held = nextRun.refreshTokenFor(key);
    EXPECT_TRUE(QByteArrayView(held.data(), qsizetype(held.size())) == QByteArrayView(refresh));
    EXPECT_FALSE(nextRun.hasFreshAccessToken(key));

    nextRun.signOut(key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lookUpIn(u"Quillpost OAuth2 refresh token"_qs).ok; }, 10000))
        << "signing out left the refresh token in the keyring";
    EXPECT_FALSE(nextRun.hasRefreshToken(key));
    Keyring clientSecrets(Keyring::kClientSecretService, nullptr);
    EXPECT_EQ(keyring_calls::remove(clientSecrets, entry), Keyring::Answer::Done);
}

} // namespace
