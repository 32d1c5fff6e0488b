// The settings file: only its owner may read it, and a damaged or hostile file cannot fill a field
// with more than a person could have typed.
#include "settings/SettingsStore.h"

#include "settings/DraftStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

int modeOf(const QString& fileName)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0) {
        return -1;
    }
    return int(status.st_mode & 07777);
}

TEST(SettingsStore, FileIsWrittenForItsOwnerOnly)
{
    const QString fileName = SettingsStore::fileName();
    EXPECT_EQ(fileName, QSettings().fileName());
    ASSERT_FALSE(QFile::exists(fileName));
    SettingsStore().saveComposeFields({u"mail.example:587"_qs, u"ann@example.org"_qs});
    EXPECT_EQ(modeOf(fileName), 0600);
    EXPECT_EQ(SettingsStore().composeFields().server, u"mail.example:587"_qs);

    // A file an older version left readable to all is made private by the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(fileName).constData(), 0644), 0);
    ConnectionSettings connection;
    connection.user = u"ann"_qs;
    SettingsStore().saveConnectionSettings(connection);
    EXPECT_EQ(modeOf(fileName), 0600);
    EXPECT_EQ(SettingsStore().connectionSettings().user, u"ann"_qs);
}

// The folder names the servers and holds the drafts: whichever writer makes it first (a draft
// before any settings, or the settings), it is its owner's alone, and so is every file the settings'
// writer leaves in it (its lock file too), under the usual umask.
TEST(SettingsStore, FolderAndEverythingInItAreForTheOwnerOnly)
{
    const QString folder = QFileInfo(SettingsStore::fileName()).absolutePath();
    const mode_t was = ::umask(022);
    const auto writers = {
        +[] { DraftStore().save({u"bob@example.net"_qs, u"Hi"_qs, u"Dear Bob"_qs, {}, {}}); },
        +[] { SettingsStore().saveComposeFields({u"mail.example:587"_qs, u"ann@example.org"_qs}); },
        +[] { SettingsStore().saveClearLoginAgreements({u"ann@mail.example:25"_qs}); },
    };
    for (const auto& write : writers) {
        ASSERT_TRUE(QDir(folder).removeRecursively());
        write();
        EXPECT_EQ(modeOf(folder), 0700);
        // Then the others, into the folder the first one made.
        for (const auto& other : writers) {
            other();
        }
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_GE(files.size(), 2) << files.join(u' ').toStdString();
        for (const QString& file : files) {
            EXPECT_EQ(modeOf(folder + u'/' + file), 0600) << file.toStdString();
        }
    }
    ::umask(was);
}

// Values longer than anything a person types read as nothing; a file of many megabytes is not read
// at all (parsing it would hold the start for seconds), and the next save replaces it.
TEST(SettingsStore, OverlongValuesReadAsNothing)
{
    const QString fileName = SettingsStore::fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[compose]\nserver=" + QByteArray(5000, 's') + "\nsender=ann@example.org\n[connection]\nuser="
               + QByteArray(4097, 'u') + "\ncaFile=/etc/ssl/ca.pem\nsecurity=tls\n");
    file.close();

    const SettingsStore::ComposeFields fields = SettingsStore().composeFields();
    EXPECT_TRUE(fields.server.isEmpty());
    EXPECT_EQ(fields.sender, u"ann@example.org"_qs);
    const ConnectionSettings connection = SettingsStore().connectionSettings();
    EXPECT_TRUE(connection.user.isEmpty());
    EXPECT_EQ(connection.caFile, u"/etc/ssl/ca.pem"_qs);
    EXPECT_EQ(connection.security, SendRequest::Security::Tls);
}

TEST(SettingsStore, HugeFileIsNotRead)
{
    const QString fileName = SettingsStore::fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray huge(20 * 1024 * 1024, 'x');
    file.write("[compose]\nserver=" + huge + "\nsender=ann@example.org\n[connection]\nuser=" + huge
               + "\ncaFile=/etc/ssl/" + QByteArray(5000, 'c') + "\nsecurity=tls\n");
    file.close();

    EXPECT_EQ(SettingsStore().composeFields().server, QString());
    EXPECT_EQ(SettingsStore().connectionSettings(), ConnectionSettings());
    SettingsStore().saveComposeFields({u"mail.example"_qs, u"ann@example.org"_qs});
    EXPECT_LT(QFileInfo(fileName).size(), 1024);
    EXPECT_EQ(SettingsStore().composeFields().server, u"mail.example"_qs);
}

// The way of logging in comes back as saved; a password login writes nothing of OAuth2, and a
// way of logging in the file does not know reads as the password.
TEST(SettingsStore, WayOfLoggingInRoundTrips)
{
    ConnectionSettings other;
    other.security = SendRequest::Security::Tls;
    other.user = u"ann@example.org"_qs;
    other.login = ConnectionSettings::Login::OtherOAuth2;
    other.clientId = u"quillpost-desktop"_qs;
    other.authorizationUrl = u"https://id.example.org/authorize"_qs;
    other.tokenUrl = u"https://id.example.org/token"_qs;
    other.scope = u"smtp offline_access"_qs;
    SettingsStore().saveConnectionSettings(other);
    EXPECT_EQ(SettingsStore().connectionSettings(), other);

    ConnectionSettings password;
    password.user = u"ann@example.org"_qs;
    SettingsStore().saveConnectionSettings(password);
    EXPECT_EQ(SettingsStore().connectionSettings(), password);
    QSettings file(SettingsStore::fileName(), QSettings::IniFormat);
    EXPECT_FALSE(file.contains(u"connection/login"_qs));
    EXPECT_TRUE(file.childGroups().contains(u"connection"_qs));
    EXPECT_FALSE(file.childGroups().contains(u"oauth2"_qs));

    file.setValue(u"connection/login"_qs, u"carrier-pigeon"_qs);
    file.sync();
    EXPECT_EQ(SettingsStore().connectionSettings().login, ConnectionSettings::Login::Password);
}

} // namespace
