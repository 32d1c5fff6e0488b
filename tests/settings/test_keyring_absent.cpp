// No session bus at all (none named, none at $XDG_RUNTIME_DIR/bus): every call answers "no
// keyring" at once and nothing is written anywhere under the program's HOME and XDG folders. Also
// the entry keys, which need no keyring.
#include "support/before_application.h"
#include "settings/keyring_calls.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QTemporaryDir* g_folder = nullptr;

const QStringList kFolders = {QStringLiteral("home"), QStringLiteral("data"), QStringLiteral("config"),
                              QStringLiteral("cache"), QStringLiteral("state"), QStringLiteral("runtime")};

class Folder : public before_application::Resource
{
public:
    Folder()
    {
        g_folder = &m_dir;
    }
    ~Folder() override
    {
        g_folder = nullptr;
    }

private:
    QTemporaryDir m_dir;
};

// Before the application object: QtDBus picks its session bus once per process.
const bool kNoBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    auto folder = std::make_unique<Folder>();
    const QDir root(g_folder->path());
    for (const QString& name : kFolders) {
        root.mkpath(name);
    }
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner |
                                                                      QFileDevice::WriteOwner |
                                                                      QFileDevice::ExeOwner);
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", root.filePath(QStringLiteral("state")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toLocal8Bit());
    // No bus named, and no display through which a bus could be started on the fly.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    return folder;
});

QStringList everythingUnder(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(root).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

TEST(NoKeyring, EveryCallAnswersNoKeyringAtOnceAndWritesNothing)
{
    ASSERT_NE(g_folder, nullptr);
    Keyring keyring;
    const QString key = Keyring::entryKey(QStringLiteral("frank"), QStringLiteral("mail.example.org"), 587);

    // Not from inside the call, and well before the 5 s read limit would have answered instead.
    auto read = std::make_shared<std::optional<Keyring::Answer>>();
    keyring.read(key, [read](Keyring::Answer a, SecretBytes) { *read = a; });
    EXPECT_FALSE(read->has_value()) << "answered from inside the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return read->has_value(); }, 2000));
    EXPECT_EQ(*read, Keyring::Answer::NoKeyring);
    EXPECT_EQ(keyring_calls::store(keyring, key, "no-keyring test secret"), Keyring::Answer::NoKeyring);
    EXPECT_EQ(keyring_calls::remove(keyring, key), Keyring::Answer::NoKeyring);

    QStringList expected = kFolders;
    expected.sort();
    EXPECT_EQ(everythingUnder(g_folder->path()), expected);
}

struct KeyCase
{
    const char* user;
    const char* host;
    quint16 port;
    const char* key;
};

class EntryKey : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(EntryKey, IsUserAtHostColonPort)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(Keyring::entryKey(QString::fromUtf8(c.user), QString::fromUtf8(c.host), c.port).toStdString(), c.key);
}

INSTANTIATE_TEST_SUITE_P(Keys, EntryKey,
                         ::testing::Values(KeyCase{"alice", "mail.example.org", 587, "alice@mail.example.org:587"},
                                           // Names are case-blind; the user name is the server's business.
                                           KeyCase{"Alice", "Mail.Example.ORG", 465, "Alice@mail.example.org:465"},
                                           // A user that is itself an address keeps its @.
                                           KeyCase{"a@example.org", "127.0.0.1", 25, "a@example.org@127.0.0.1:25"},
                                           KeyCase{"bob", "2001:DB8::1", 587, "bob@[2001:db8::1]:587"},
                                           KeyCase{"bob", "[::1]", 2525, "bob@[::1]:2525"}));

} // namespace
