#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOrganisation = QStringLiteral("Quillpost");
const QString kApplication = QStringLiteral("Quillpost");

const QString kServerKey = QStringLiteral("compose/server");
const QString kSenderKey = QStringLiteral("compose/sender");
const QString kSecurityKey = QStringLiteral("connection/security");
const QString kUserKey = QStringLiteral("connection/user");
const QString kCaFileKey = QStringLiteral("connection/caFile");
const QString kRememberKey = QStringLiteral("connection/rememberPassword");
const QString kLoginKey = QStringLiteral("connection/login");
const QString kClientIdKey = QStringLiteral("oauth2/clientId");
const QString kAuthorizationUrlKey = QStringLiteral("oauth2/authorizationUrl");
const QString kTokenUrlKey = QStringLiteral("oauth2/tokenUrl");
const QString kScopeKey = QStringLiteral("oauth2/scope");
const QString kClearLoginKey = QStringLiteral("connection/clearLoginAgreed");
const QString kTokenHostKey = QStringLiteral("connection/tokenHostAgreed");

struct SecurityName
{
    SendRequest::Security security;
    const char* name;
};

constexpr SecurityName kSecurityNames[] = {
    {SendRequest::Security::Automatic, "automatic"},
    {SendRequest::Security::Tls, "tls"},
    {SendRequest::Security::StartTls, "starttls"},
    {SendRequest::Security::None, "none"},
};

struct LoginName
{
    ConnectionSettings::Login login;
    const char* name;
};

constexpr LoginName kLoginNames[] = {
    {ConnectionSettings::Login::Password, "password"},
    {ConnectionSettings::Login::Microsoft, "microsoft"},
    {ConnectionSettings::Login::Google, "google"},
    {ConnectionSettings::Login::OtherOAuth2, "oauth2"},
};

QString loginName(ConnectionSettings::Login login)
{
    for (const LoginName& row : kLoginNames) {
        if (row.login == login) {
            return QString::fromLatin1(row.name);
        }
    }
    return QString::fromLatin1(kLoginNames[0].name);
}

// A hand-edited or newer file: the password login, which asks before anything secret goes out.
ConnectionSettings::Login loginFromName(const QString& name)
{
    for (const LoginName& row : kLoginNames) {
        if (name == QLatin1String(row.name)) {
            return row.login;
        }
    }
    return ConnectionSettings::Login::Password;
}

// Longer than any server, address, user name or path a person types: a value beyond it (a damaged
// or hostile file) is read as nothing rather than filled into a field that would choke on it, and a
// value cut short would name another server or file.
constexpr qsizetype kMaxValueChars = 4096;

// What the file may hold at most: a few values of kMaxValueChars and some words. Parsing a file of
// many megabytes would hold the start for seconds, so a larger one is not read at all, and the next
// save writes a new one in its place.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

bool isOversized(const QString& fileName)
{
    return QFileInfo(fileName).size() > kMaxFileBytes;
}

QString cappedText(const QSettings& settings, const QString& key)
{
    const QString text = settings.value(key).toString();
    return text.size() <= kMaxValueChars ? text : QString();
}

// The file names the user and the servers: only its owner may read it. It is made 0600 before
// QSettings first writes it (the file it then writes in its place keeps the mode), and set so again
// after, for a file an older version made.
void makePrivate(const QString& fileName)
{
    if (isOversized(fileName)) {
        QFile::remove(fileName);
    }
    SettingsStore::makePrivateFolder();
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

// QSettings writes a lock file and a new file beside the settings with the process's umask (0644
// by default): while it writes, whatever it creates is its owner's alone.
class PrivateFiles
{
public:
    PrivateFiles() : m_was(::umask(077)) {}
    ~PrivateFiles() { ::umask(m_was); }
    PrivateFiles(const PrivateFiles&) = delete;
    PrivateFiles& operator=(const PrivateFiles&) = delete;

private:
    mode_t m_was;
};

// A list of agreements, written only once there is something to say: a file without any stays as
// it was.
void saveAgreements(const QString& key, const QStringList& agreements)
{
    const PrivateFiles privateFiles;
    QSettings settings;
    if (agreements.isEmpty()) {
        settings.remove(key);
    } else {
        settings.setValue(key, agreements);
    }
    settings.sync();
}

} // namespace

bool SettingsStore::makePrivateFolder()
{
    const QString folder = QFileInfo(fileName()).absolutePath();
    if (QFileInfo(folder).isDir()) {
        return true;
    }
    // The parents as the person's umask makes them; the folder itself 0700 from its first moment.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return QFileInfo(folder).isDir();
}

void SettingsStore::nameApplication()
{
    QCoreApplication::setOrganizationName(kOrganisation);
    QCoreApplication::setApplicationName(kApplication);
}

// Where QSettings keeps the file, found without QSettings: making one reads the whole file.
QString SettingsStore::fileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
        + QCoreApplication::organizationName() + u'/' + QCoreApplication::applicationName() + u".conf"_qs;
}

QString SettingsStore::securityName(SendRequest::Security security)
{
    for (const SecurityName& row : kSecurityNames) {
        if (row.security == security) {
            return QString::fromLatin1(row.name);
        }
    }
    return QString::fromLatin1(kSecurityNames[0].name);
}

SendRequest::Security SettingsStore::securityFromName(const QString& name)
{
    for (const SecurityName& row : kSecurityNames) {
        if (name == QLatin1String(row.name)) {
            return row.security;
        }
    }
    // A hand-edited or newer file: the safe default rather than a guess.
    return SendRequest::Security::Automatic;
}

SettingsStore::ComposeFields SettingsStore::composeFields() const
{
    if (isOversized(fileName())) {
        return {};
    }
    const QSettings settings;
    return {cappedText(settings, kServerKey), cappedText(settings, kSenderKey)};
}

void SettingsStore::saveComposeFields(const ComposeFields& fields)
{
    const PrivateFiles privateFiles;
    QSettings settings;
    makePrivate(settings.fileName());
    settings.setValue(kServerKey, fields.server);
    settings.setValue(kSenderKey, fields.sender);
    settings.sync();
    makePrivate(settings.fileName());
}

ConnectionSettings SettingsStore::connectionSettings() const
{
    if (isOversized(fileName())) {
        return ConnectionSettings();
    }
    const QSettings settings;
    ConnectionSettings connection;
    connection.security = securityFromName(settings.value(kSecurityKey).toString());
    connection.user = cappedText(settings, kUserKey);
    connection.caFile = cappedText(settings, kCaFileKey);
    connection.rememberPassword = settings.value(kRememberKey, false).toBool();
    connection.login = loginFromName(settings.value(kLoginKey).toString());
    connection.clientId = cappedText(settings, kClientIdKey);
    connection.authorizationUrl = cappedText(settings, kAuthorizationUrlKey);
    connection.tokenUrl = cappedText(settings, kTokenUrlKey);
    connection.scope = cappedText(settings, kScopeKey);
    return connection;
}

void SettingsStore::saveConnectionSettings(const ConnectionSettings& connection)
{
    const PrivateFiles privateFiles;
    QSettings settings;
    makePrivate(settings.fileName());
    settings.setValue(kSecurityKey, securityName(connection.security));
    settings.setValue(kUserKey, connection.user);
    settings.setValue(kCaFileKey, connection.caFile);
    settings.setValue(kRememberKey, connection.rememberPassword);
    // A password login writes nothing of OAuth2, so its file stays what it always was.
    const auto setOrRemove = [&settings](const QString& key, const QString& value) {
        if (value.isEmpty()) {
            settings.remove(key);
        } else {
            settings.setValue(key, value);
        }
    };
    setOrRemove(kLoginKey, connection.usesOAuth2() ? loginName(connection.login) : QString());
    setOrRemove(kClientIdKey, connection.clientId);
    setOrRemove(kAuthorizationUrlKey, connection.authorizationUrl);
    setOrRemove(kTokenUrlKey, connection.tokenUrl);
    setOrRemove(kScopeKey, connection.scope);
    settings.sync();
    makePrivate(settings.fileName());
}

QStringList SettingsStore::tokenHostAgreements() const
{
    return QSettings().value(kTokenHostKey).toStringList();
}

void SettingsStore::saveTokenHostAgreements(const QStringList& pairs)
{
    saveAgreements(kTokenHostKey, pairs);
}

QStringList SettingsStore::clearLoginAgreements() const
{
    return QSettings().value(kClearLoginKey).toStringList();
}

void SettingsStore::saveClearLoginAgreements(const QStringList& keys)
{
    saveAgreements(kClearLoginKey, keys);
}
